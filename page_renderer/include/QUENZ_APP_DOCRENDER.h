/*
 * Page renderer: loads a PDF held in memory and renders page regions into
 * 32-bit BMP images.
 *
 * RESULT CODES
 *   Functions that return neither a handle nor a text return an int code:
 *      1 success                          -4 image format not supported
 *      0 failure (PDFium refused the      -6 environment not initialised
 *        load or render, no such page)    -7 document type not supported
 *     -1 null handle                      -8 document type not implemented
 *     -2 invalid argument                 -10 the image could not be encoded
 *     -3 out of memory
 *    -11 the page takes too long to load  -13 the page needs more memory
 *    -12 the page takes too long to draw      than the renderer allows
 *                                         -14 the renderer's worker ended
 *   QuenzAppDocRenderGetErrorMessage gives the text of a code; the log
 *   names the page ("page 2 takes too long to load").
 *   Every function except EnvInit, GetVersion, GetErrorMessage and
 *   GetLastError records its code as the calling thread's last error; a
 *   function that returns a handle returns NULL on failure and the reason is
 *   in QuenzAppDocRenderGetLastError(). A fresh thread's last error is 1.
 *
 * WHO FREES WHAT
 *   Handles are released by their own Free function: FreeDoc, FreePage,
 *   FreeBitMap. Pages must be released before their document; an image holds
 *   its own pixels and may outlive its page and document. Buffers returned by
 *   this library (BitMapGetBuffer's image, EnvGetConfig's directory) are
 *   released with QuenzAppDocRenderFreeMemory, never with free() or delete.
 *   The texts of GetVersion and GetErrorMessage are constant.
 *
 * ENVIRONMENT
 *   QuenzAppDocRenderEnvInit starts the renderer (its log) and
 *   QuenzAppDocRenderEnvUnInit releases it. Both are counted: every EnvInit
 *   needs one EnvUnInit, and the last EnvUnInit stops the log. Documents
 *   are loaded only while the environment is initialised; loaded ones stay
 *   usable after its release, until they are freed.
 *
 * WORKERS
 *   PDFium never runs in the caller's process: each loaded document has a
 *   worker process, the program quenz-docrender-worker installed beside
 *   this library (found from the library's own file, never from PATH). It
 *   gets the document in a sealed memory file and the password over a
 *   socket, loads the document once and answers the document's calls:
 *   its pages' loading (with their form fields) and drawing, the pixels
 *   drawn into shared memory that the image maps. Every step a call asks
 *   of the worker has a CPU budget (HOW LONG A CALL TAKES); the worker
 *   has an address-space limit beside the document and the pixels:
 *     loading a document or a page    3 s of CPU
 *                                     (QUENZ_APP_DOCRENDER_LOAD_CPU_MS)
 *     drawing a page                  10 s of CPU
 *                                     (QUENZ_APP_DOCRENDER_DRAW_CPU_MS)
 *     address space                   2 GiB
 *                                     (QUENZ_APP_DOCRENDER_ADDRESS_SPACE_MB)
 *   The variables are for tests: budgets in milliseconds from 50 to
 *   600000, the address space in MiB from 64 to 1048576; other values
 *   leave the defaults. Finding a page far down a long page list takes
 *   its worker time of its own: a page's loading gets a 30,000th of its
 *   budget more for every page the worker has yet to walk past to find
 *   it, up to ten budgets (the last page of 300,000 loads). A call that
 *   runs out, or whose worker dies, ends the worker and fails with -11,
 *   -12, -13 or -14 (LoadDoc with 0). So does an answer of the worker no
 *   document can give (a page count beyond 80 a byte of the document,
 *   what its bytes can decode to at the most; a rotation other than 0 to
 *   3, a page side beyond 1,080,000,000 points or not a number), with
 *   -14: the worker ran hostile content, and is believed no further. The
 *   document stays usable: its next call starts a new worker on the same
 *   bytes, and a page that ran out of its CPU budget or of memory fails
 *   at once from then on. A call whose worker got too little CPU to run
 *   out of it (it was stopped, or the machine gave it none) fails with
 *   -14 and is not held against the page. A crash in PDFium never ends
 *   the caller's process.
 *   The workers are the caller's child processes, started from a thread
 *   of the library's own (it ends when the library is unloaded): the
 *   caller may ignore SIGCHLD or reap its children itself, and the library
 *   never signals a process that is not its worker (it signals and reaps
 *   its workers through pidfds; where a seccomp filter or the kernel
 *   refuses those calls, by pid, but only while no one has reaped the
 *   worker). A worker the library cannot signal at all (a host that
 *   dropped its privileges after starting it) ends by itself once its
 *   socket is closed, or at its own CPU limit; one that has not ended
 *   11 s on is let go, with a line in the log, and reaped once it ends.
 *   A worker ends with the caller's process, and gets none of
 *   its descriptors: its standard input is its socket, its standard
 *   output and error /dev/null. It cannot be dumped, nor read or traced
 *   by other processes of the user: it holds the document and the
 *   password.
 *
 * HOW LONG A CALL TAKES
 *   A step of the worker ends when it answers; when its CPU time reaches
 *   its budget B; or at its wall-clock backstop, 4 B + 5 s, unless the
 *   worker still got a hundredth of a core over the last second (a
 *   machine loaded far beyond its cores, not a stopped worker): it then
 *   runs on until B runs out, up to four backstops, 16 B + 20 s. The
 *   last two end the worker, which takes 11 s at the most. With the
 *   default budgets a step takes at most:
 *     loading the document              (B 3 s)            79 s
 *     loading a page          (B 3 s, up to 30 s: above)   79 s, up to 511 s
 *     drawing a page                    (B 10 s)           191 s
 *     closing a page                    (B 3 s)            79 s
 *   LoadDoc loads the document, and again without its form when the form
 *   runs out. GetPage loads the page; GetBitMap draws it, after loading it
 *   again where its worker was ended since. Either first loads the
 *   document in a new worker where the last one was ended. FreePage closes
 *   the page in its worker. No other function asks the worker for a step:
 *   FreeDoc ends it (11 s at the most). A call waits besides for a call of another thread on
 *   the same document to end, and a host that is stopped adds the time it
 *   was stopped: a CPU budget that runs out meanwhile is still the page's.
 *
 * DESCRIPTORS, FORKS AND UNLOADING
 *   Every descriptor the library holds is above 2 and closed on exec,
 *   whatever the host had open: a host that closed its standard streams
 *   may dup2() or freopen() onto 0 to 2 as it likes, and no program it
 *   starts gets one. The library closes only descriptors it opened. A
 *   loaded document holds three (its memory file, its worker's socket and
 *   pidfd), two more while a worker starts, and a drawing one for its
 *   pixels (the files of the last two drawings are kept for the next).
 *   Where the process has none left, LoadDoc fails with 0, GetPage and
 *   GetBitMap with -14 where a worker must be started, and GetBitMap with
 *   -3 for its pixels.
 *   A child of a host that forks inherits its documents, pages and
 *   images. Its first call on an inherited document starts a worker of
 *   its own; nothing it does reaches the parent's worker or changes the
 *   parent's images, and freeing what it inherited never waits for a call
 *   the parent's threads were making at the fork.
 *   Unloading the library (dlclose) with documents still loaded ends their
 *   workers and closes every descriptor the library holds; their handles
 *   go with the library.
 *
 * CANCELLATION
 *   A thread cancelled (pthread_cancel) during a call ends as the call
 *   returns, the call complete: no function of the library is a
 *   cancellation point inside, and a thread of asynchronous cancellation
 *   is cancelled as a deferred one. A handle the call made is freed first.
 *
 * THREADS
 *   Any thread may call any function. Calls on different documents run in
 *   parallel, each in its document's worker; calls on one document and its
 *   pages take turns.
 */
#ifndef QUENZ_APP_DOCRENDER_H
#define QUENZ_APP_DOCRENDER_H

#include <stdint.h>

#if defined(__GNUC__)
#define QUENZ_APP_DOCRENDER_API __attribute__((visibility("default")))
#else
#define QUENZ_APP_DOCRENDER_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define QUENZ_APP_DOCRENDER_OK 1
#define QUENZ_APP_DOCRENDER_FAIL 0
#define QUENZ_APP_DOCRENDER_ERR_HANDLE (-1)
#define QUENZ_APP_DOCRENDER_ERR_ARGUMENT (-2)
#define QUENZ_APP_DOCRENDER_ERR_MEMORY (-3)
#define QUENZ_APP_DOCRENDER_ERR_UNSUPPORTED (-4)
#define QUENZ_APP_DOCRENDER_ERR_RANGE (-5)
#define QUENZ_APP_DOCRENDER_ERR_NO_ENVIRONMENT (-6)
#define QUENZ_APP_DOCRENDER_ERR_DOC_TYPE (-7)
#define QUENZ_APP_DOCRENDER_ERR_NOT_IMPLEMENTED (-8)
#define QUENZ_APP_DOCRENDER_ERR_BUFFER_TOO_SMALL (-9)
#define QUENZ_APP_DOCRENDER_ERR_IMAGE (-10)
#define QUENZ_APP_DOCRENDER_ERR_PAGE_LOAD_TIME (-11)
#define QUENZ_APP_DOCRENDER_ERR_PAGE_DRAW_TIME (-12)
#define QUENZ_APP_DOCRENDER_ERR_PAGE_MEMORY (-13)
#define QUENZ_APP_DOCRENDER_ERR_WORKER_ENDED (-14)

/* Document types of QuenzAppDocRenderNewDoc. */
#define QUENZ_APP_DOCRENDER_DOC_PDF 0

/* Image formats of QuenzAppDocRenderBitMapGetBuffer. */
#define QUENZ_APP_DOCRENDER_FORMAT_BMP 1

typedef struct QUENZ_APP_DOCRENDER_ENV_st QUENZ_APP_DOCRENDER_ENV_st;
typedef struct QUENZ_APP_DOCRENDER_DOC_st QUENZ_APP_DOCRENDER_DOC_st;
typedef struct QUENZ_APP_DOCRENDER_PAGE_st QUENZ_APP_DOCRENDER_PAGE_st;
typedef struct QUENZ_APP_DOCRENDER_BITMAP_st QUENZ_APP_DOCRENDER_BITMAP_st;

/* Optional settings of QuenzAppDocRenderEnvInit.
 *   log_level: 0 verbose, 1 debug, 2 error, 3 fatal; other values keep the
 *     current level.
 *   log_directory / log_directory_length: the log directory, not necessarily
 *     NUL-terminated; a length of 0 or less keeps the current directory
 *     (default "/var/log/QUENZ_APP_DOCRENDER/").
 * Filled by QuenzAppDocRenderEnvGetConfig, whose log_directory is a new
 * NUL-terminated text released with QuenzAppDocRenderFreeMemory. */
typedef struct QUENZ_APP_DOCRENDER_ENV_CONFIG_st {
    int32_t log_level;
    int32_t log_directory_length;
    char* log_directory;
} QUENZ_APP_DOCRENDER_ENV_CONFIG_st;

/* Environment ---------------------------------------------------------- */

/* Starts (or restarts) the renderer's log with the settings of `config`
 * (may be NULL). Never NULL; sets no last error. */
QUENZ_APP_DOCRENDER_API QUENZ_APP_DOCRENDER_ENV_st* QuenzAppDocRenderEnvInit(
    const QUENZ_APP_DOCRENDER_ENV_CONFIG_st* config);

/* -1 env NULL; -2 config NULL; -3 no memory; 1 with the level and, when a
 * directory is set, a new copy of it. */
QUENZ_APP_DOCRENDER_API int QuenzAppDocRenderEnvGetConfig(QUENZ_APP_DOCRENDER_ENV_st* env,
                                                          QUENZ_APP_DOCRENDER_ENV_CONFIG_st* config);

/* Releases one EnvInit: -1 env NULL; -6 more releases than EnvInit calls;
 * else 1. */
QUENZ_APP_DOCRENDER_API int QuenzAppDocRenderEnvUnInit(QUENZ_APP_DOCRENDER_ENV_st* env);

/* Library information -------------------------------------------------- */

/* "1.0.0.0". */
QUENZ_APP_DOCRENDER_API const char* QuenzAppDocRenderGetVersion(void);
/* The text of a result code ("未知错误" for a code outside the table). */
QUENZ_APP_DOCRENDER_API const char* QuenzAppDocRenderGetErrorMessage(int errcode);
/* The calling thread's last result code. */
QUENZ_APP_DOCRENDER_API int QuenzAppDocRenderGetLastError(void);
/* Releases a buffer of this library: -2 mem NULL; else 1. */
QUENZ_APP_DOCRENDER_API int QuenzAppDocRenderFreeMemory(void* mem);

/* Documents ------------------------------------------------------------ */

/* A new, empty document of `document_type` (0: PDF). NULL with -7 for an
 * unknown type, -8 for type 1 (known, not implemented), -3 no memory. */
QUENZ_APP_DOCRENDER_API QUENZ_APP_DOCRENDER_DOC_st* QuenzAppDocRenderNewDoc(int document_type);
/* Ends the document's worker. -1 handle NULL; else 1. */
QUENZ_APP_DOCRENDER_API int QuenzAppDocRenderFreeDoc(QUENZ_APP_DOCRENDER_DOC_st* handle);
/* Loads the document from `length` bytes (copied; the caller keeps its
 * buffer) in a new worker (WORKERS above). `password` may be NULL and is
 * never logged. A document whose loading runs out of its budget is
 * refused (0); one whose form runs out is loaded without its form fields
 * (the log says why).
 * -1 handle NULL; -2 bytes NULL or length 0; -6 environment not initialised;
 * 0 PDFium refused the bytes or the password, its loading ran out of its
 * budget or memory, its worker ended or could not be started (the program
 * is missing), or the document is already loaded or being loaded by
 * another thread (a failed load may be retried, e.g. with another
 * password); 1. */
QUENZ_APP_DOCRENDER_API int QuenzAppDocRenderLoadDoc(QUENZ_APP_DOCRENDER_DOC_st* handle,
                                                     const unsigned char* bytes, unsigned long length,
                                                     const char* password);
/* -1; -2 count NULL; 1 with the page count (0 until loaded). */
QUENZ_APP_DOCRENDER_API int QuenzAppDocRenderGetPageCount(QUENZ_APP_DOCRENDER_DOC_st* handle, int* count);

/* Pages ---------------------------------------------------------------- */

/* A new page object for the 0-based `index`, loaded with its form fields
 * in the document's worker; every call makes a new one.
 * NULL with -1 (handle NULL), -2 (index negative), 0 (no such page, or
 * PDFium cannot load it), -11 (its loading ran out of its budget, now or
 * before), -13 (its loading needs more memory than the worker may have)
 * or -14 (the worker ended, or none could be started; the next call
 * starts another). */
QUENZ_APP_DOCRENDER_API QUENZ_APP_DOCRENDER_PAGE_st* QuenzAppDocRenderGetPage(
    QUENZ_APP_DOCRENDER_DOC_st* handle, int index);
/* -1 handle NULL; else 1. */
QUENZ_APP_DOCRENDER_API int QuenzAppDocRenderFreePage(QUENZ_APP_DOCRENDER_PAGE_st* handle);
/* Each: -1 handle NULL; -2 output NULL; 1 with the value. Width and height
 * are in PDF points truncated towards zero, as displayed (a page rotated by
 * a quarter turn reports them swapped); rotation is in clockwise quarter
 * turns, 0 to 3. */
QUENZ_APP_DOCRENDER_API int QuenzAppDocRenderPageGetIndex(QUENZ_APP_DOCRENDER_PAGE_st* handle, int* index);
QUENZ_APP_DOCRENDER_API int QuenzAppDocRenderPageGetWidth(QUENZ_APP_DOCRENDER_PAGE_st* handle, int* width);
QUENZ_APP_DOCRENDER_API int QuenzAppDocRenderPageGetHeight(QUENZ_APP_DOCRENDER_PAGE_st* handle, int* height);
QUENZ_APP_DOCRENDER_API int QuenzAppDocRenderPageGetRotation(QUENZ_APP_DOCRENDER_PAGE_st* handle,
                                                             int* rotation);

/* Images --------------------------------------------------------------- */

/* Renders the page, with its annotations and form fields, scaled to
 * width x height pixels with its top-left corner at (xPos, yPos) of an
 * image of width x height pixels filled with `color` (0xAARRGGBB).
 * `alpha` 0 gives an opaque image, any other value one with alpha.
 * NULL with -1 (handle NULL), -2 (negative position, size 0 or less), 0
 * (PDFium failed, or the image would exceed the size a BMP may hold), -3
 * (no memory, or no descriptor, for the image's pixels), -12 (the drawing
 * ran out of its budget, now or before), -11 (the page had to be loaded
 * again in a new worker and ran out), -13 (it needs more memory than the
 * worker may have) or -14 (the worker ended, or none could be started;
 * the next call starts another). */
QUENZ_APP_DOCRENDER_API QUENZ_APP_DOCRENDER_BITMAP_st* QuenzAppDocRenderGetBitMap(
    QUENZ_APP_DOCRENDER_PAGE_st* handle, int xPos, int yPos, int width, int height, int alpha,
    unsigned long color);
/* -1 handle NULL; else 1. */
QUENZ_APP_DOCRENDER_API int QuenzAppDocRenderFreeBitMap(QUENZ_APP_DOCRENDER_BITMAP_st* handle);
/* The encoded image in a new buffer (release with FreeMemory). Format 1 is
 * a BMP file: 32 bits per pixel, rows top to bottom (negative height).
 * -1; -2 buffer or size NULL; -4 format not 1 or 2; -10 nothing to encode
 * in that format (format 2 always); -3 no memory; 1. */
QUENZ_APP_DOCRENDER_API int QuenzAppDocRenderBitMapGetBuffer(QUENZ_APP_DOCRENDER_BITMAP_st* handle,
                                                             int format, unsigned char** buffer,
                                                             unsigned long* size);

#ifdef __cplusplus
}
#endif

#endif /* QUENZ_APP_DOCRENDER_H */
