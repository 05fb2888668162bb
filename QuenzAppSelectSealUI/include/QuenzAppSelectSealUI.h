/*
 * Seal chooser dialog (libquenzappselectsealui): a modal dialog in which
 * the user picks one signing certificate of the key devices and one of the
 * seals kept on that certificate's device; the caller then reads the chosen
 * seal's type, size, picture and bytes, and the certificate.
 *
 * CALLING ORDER
 *   handle = QuenzAppSelectSealUIGetWindowHandle(parent);
 *   code = QuenzAppSelectSealUIShowWindow(handle);   blocks until closed
 *   when code is 1: the getters, in any order; each buffer is copied and
 *   released with QuenzAppSelectSealUIFreeMemory;
 *   QuenzAppSelectSealUICloseWindowHandle(handle) on every path.
 *   Every getter looks the current certificate row and seal tile up again;
 *   nothing is cached between calls. A closed dialog may be shown again.
 *
 * RESULT CODES
 *   Every function but GetWindowHandle, GetErrorMessage and GetLastError
 *   returns an int code:
 *      1 success; the dialog closed by OK on a certificate that is valid now
 *      0 failure: the call came from a thread other than the Qt
 *        application's, or no Qt application can be had (no display, or
 *        the host's application is no QApplication)
 *     -1 invalid handle (NULL, or not a live dialog of this library)
 *     -2 invalid argument (a NULL output pointer)
 *     -3 out of memory
 *     -7 not supported (BindCert, BindDevice)
 *     -8 the dialog was cancelled (cancel, close button, Escape, or closed
 *        by the window manager)
 *     -9 no certificate row was selected, or the certificate's device holds
 *        no seal (the seal getters), or no row (the certificate getter)
 *    -10 OK was pressed on a certificate outside its validity period
 *   QuenzAppSelectSealUIGetErrorMessage gives the constant Chinese (UTF-8)
 *   text of a code ("未知错误" for a code without one).
 *   Each function that answers a code records it as the calling thread's
 *   last error, except CloseWindowHandle(NULL), which leaves it; a
 *   thread's last error is 1 before its first call.
 *
 * WHO FREES WHAT
 *   A window handle is released with QuenzAppSelectSealUICloseWindowHandle.
 *   Every byte buffer a getter hands out is a new array of length + 1 bytes
 *   ending in a zero byte (the length does not count it), or NULL with
 *   length 0 when there are no bytes; it is released with
 *   QuenzAppSelectSealUIFreeMemory and nothing else. Texts of
 *   GetErrorMessage are constant.
 *
 * THREADS AND THE QT APPLICATION
 *   Call every function from the thread of the process's Qt application.
 *   When the host has a QApplication the dialog runs its own modal loop.
 *   When the host has none, the first GetWindowHandle makes one (in the
 *   calling thread, which must then make every later call); it lives until
 *   the process ends, and ShowWindow runs its event loop while the dialog
 *   is shown. Before making it the library checks that a platform can
 *   start (QT_QPA_PLATFORM offscreen or minimal, an X display that accepts
 *   a connection, or a Wayland session): without one GetWindowHandle
 *   answers NULL with last error 0 instead of ending the process.
 *   The library stays loaded until the process ends, so a Qt application
 *   it made is never unmapped under its host.
 */
#ifndef QUENZ_APP_SELECT_SEAL_UI_H
#define QUENZ_APP_SELECT_SEAL_UI_H

#if defined(__GNUC__)
#define QUENZ_APP_SELECT_SEAL_UI_API __attribute__((visibility("default")))
#else
#define QUENZ_APP_SELECT_SEAL_UI_API
#endif

#ifdef __cplusplus
class QWidget;
extern "C" {
#else
typedef struct QWidget QWidget;
#endif

#define QUENZ_SELECT_SEAL_OK 1
#define QUENZ_SELECT_SEAL_FAIL 0
#define QUENZ_SELECT_SEAL_ERR_HANDLE (-1)
#define QUENZ_SELECT_SEAL_ERR_ARGUMENT (-2)
#define QUENZ_SELECT_SEAL_ERR_MEMORY (-3)
#define QUENZ_SELECT_SEAL_ERR_RANGE (-4)
#define QUENZ_SELECT_SEAL_ERR_NOT_IMPLEMENTED (-5)
#define QUENZ_SELECT_SEAL_ERR_BUFFER (-6)
#define QUENZ_SELECT_SEAL_ERR_NOT_SUPPORTED (-7)
#define QUENZ_SELECT_SEAL_CANCELLED (-8)
#define QUENZ_SELECT_SEAL_ERR_NO_SEAL (-9)
#define QUENZ_SELECT_SEAL_ERR_CERT_VALIDITY (-10)

/* Seal types of GetType. */
#define QUENZ_SELECT_SEAL_TYPE_SES 0     /* a seal structure after GM/T 0031 */
#define QUENZ_SELECT_SEAL_TYPE_PICTURE 1 /* a plain picture */

/* A new dialog, built at once: it lists the signing certificates of every
 * key device and the seals of the first certificate's device. `parent`
 * (may be NULL: the application's active window, if any, is taken) owns
 * the dialog as Qt parent; a dialog deleted with its parent leaves a
 * handle that answers -1. NULL with last error 0 when no Qt application
 * can be had (no display, or the host's application is no QApplication)
 * or the call is not in the Qt application's thread. */
QUENZ_APP_SELECT_SEAL_UI_API void* QuenzAppSelectSealUIGetWindowHandle(QWidget* parent);

/* Not supported: read nothing, answer -7. */
QUENZ_APP_SELECT_SEAL_UI_API int QuenzAppSelectSealUIBindCert(void* handle, const unsigned char* data,
                                                              int length);
QUENZ_APP_SELECT_SEAL_UI_API int QuenzAppSelectSealUIBindDevice(void* handle, const unsigned char* data,
                                                                int length);

/* Shows the dialog centred on the desktop, modal, and returns when it is
 * closed: the dialog's code (1, -8, -9 or -10); -1 for an invalid handle. */
QUENZ_APP_SELECT_SEAL_UI_API int QuenzAppSelectSealUIShowWindow(void* handle);

/* Closes the dialog when it is shown and destroys it: 1 (last error 1);
 * -1 for an invalid handle (NULL leaves the last error as it was). */
QUENZ_APP_SELECT_SEAL_UI_API int QuenzAppSelectSealUICloseWindowHandle(void* handle);

QUENZ_APP_SELECT_SEAL_UI_API const char* QuenzAppSelectSealUIGetErrorMessage(int code);
QUENZ_APP_SELECT_SEAL_UI_API int QuenzAppSelectSealUIGetLastError(void);

/* Releases a buffer of a getter: 1; -2 for NULL. */
QUENZ_APP_SELECT_SEAL_UI_API int QuenzAppSelectSealUIFreeMemory(void* mem);

/* The selected seal's type (QUENZ_SELECT_SEAL_TYPE_*), width and height in
 * points: 1; -1 invalid handle; -2 NULL output; -9 no seal selected
 * (output untouched). */
QUENZ_APP_SELECT_SEAL_UI_API int QuenzAppSelectSealUIGetType(void* handle, int* type);
QUENZ_APP_SELECT_SEAL_UI_API int QuenzAppSelectSealUIGetWidth(void* handle, int* width);
QUENZ_APP_SELECT_SEAL_UI_API int QuenzAppSelectSealUIGetHeight(void* handle, int* height);

/* The selected seal's bytes as the seal image store keeps them, and its
 * picture (for a seal structure the picture inside it), in new buffers:
 * 1; -1; -2 NULL `data` or `length`; -9 no seal selected (outputs
 * untouched); -3 out of memory. */
QUENZ_APP_SELECT_SEAL_UI_API int QuenzAppSelectSealUIGetStampEncode(void* handle, unsigned char** data,
                                                                    int* length);
QUENZ_APP_SELECT_SEAL_UI_API int QuenzAppSelectSealUIGetPictureEncode(void* handle, unsigned char** data,
                                                                      int* length);

/* The selected certificate in the cryptographic library's encoding 3 (one
 * line of base64 of the DER, the encoding the seal engine takes): 1; -1;
 * -2; -9 no certificate row selected (outputs untouched); -3. */
QUENZ_APP_SELECT_SEAL_UI_API int QuenzAppSelectSealUIGetCertificate(void* handle, unsigned char** data,
                                                                    int* length);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif
