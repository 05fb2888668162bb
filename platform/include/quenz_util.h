/*
 * libquenz_util: the platform's utility library (our stand-in).
 *
 * Results: functions that make an object return it, or NULL on failure
 * (bad arguments, invalid text, memory exhausted); other functions return 1
 * on success and 0 on failure unless stated otherwise. No function throws.
 *
 * Memory: every buffer and text handed out by this library (and by the
 * cryptographic library) comes from quenz_malloc and is released with
 * quenz_free. Objects are released with their own free function; every free
 * function accepts NULL. Text outputs are NUL-terminated; the reported
 * length does not count the terminator.
 *
 * Threads: functions may be called from any thread; one object is used by
 * one thread at a time, except locks and atomic counters, which exist to be
 * shared.
 *
 * Clock: time values come from the system clock unless a test fixed "now"
 * through QUENZ_STUB_NOW=YYYYMMDDhhmmssZ or QuenzStubSetNow()
 * (quenz_stub_control.h).
 */
#ifndef QUENZ_UTIL_H
#define QUENZ_UTIL_H

#include <stddef.h>
#include <wchar.h>

#if defined(__GNUC__)
#define QUENZ_UTIL_API __attribute__((visibility("default")))
#else
#define QUENZ_UTIL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- memory ------------------------------------------------------------- */

/* size bytes (a 0-byte request still gives a distinct, freeable pointer), or
 * NULL. file and line name the caller, for diagnostics. */
QUENZ_UTIL_API void* quenz_malloc(size_t size, const char* file, int line);
QUENZ_UTIL_API void quenz_free(void* p);

/* ---- Unicode strings ------------------------------------------------------
 * A QUENZ_USTRING holds a sequence of Unicode code points. Byte lengths are
 * int; a negative length means "up to the terminating NUL". Invalid input
 * (malformed UTF-8, bytes the named charset does not map, non-ASCII bytes
 * for newascii) gives NULL; nothing is replaced silently. */
typedef struct QUENZ_USTRING_st QUENZ_USTRING;

QUENZ_UTIL_API QUENZ_USTRING* quenz_ustring_newascii(const char* text, int length);
QUENZ_UTIL_API QUENZ_USTRING* quenz_ustring_newutf8(const char* bytes, int length);
/* charset as iconv names it: "gb2312", "GBK", "GB18030", "UTF-8", "ASCII"... */
QUENZ_UTIL_API QUENZ_USTRING* quenz_ustring_newmbs(const char* charset, const char* bytes, int length);
/* A NUL-terminated wide text (wchar_t is UTF-32 here). */
QUENZ_UTIL_API QUENZ_USTRING* quenz_ustring_newwcs(const wchar_t* text);
QUENZ_UTIL_API QUENZ_USTRING* quenz_ustring_dup(const QUENZ_USTRING* s);
/* A new string: a followed by b. */
QUENZ_UTIL_API QUENZ_USTRING* quenz_ustring_cat(const QUENZ_USTRING* a, const QUENZ_USTRING* b);
/* A new string of count characters from start (count < 0: to the end);
 * NULL when start is outside [0, character count] or the range runs past
 * the end. */
QUENZ_UTIL_API QUENZ_USTRING* quenz_ustring_substring(const QUENZ_USTRING* s, int start, int count);
/* Number of characters; -1 for NULL. */
QUENZ_UTIL_API int quenz_ustring_getcharcount(const QUENZ_USTRING* s);
/* A new NUL-terminated wide text, freed with quenz_free. */
QUENZ_UTIL_API wchar_t* quenz_ustring_towcs(const QUENZ_USTRING* s);
/* The text in charset: *out gets NUL-terminated bytes freed with quenz_free,
 * *out_length (may be NULL) their count. 0 when a character cannot be
 * represented in the charset or the charset is unknown. */
QUENZ_UTIL_API int quenz_ustring_tombs(const QUENZ_USTRING* s, const char* charset, char** out,
                                       int* out_length);
QUENZ_UTIL_API int quenz_ustring_toutf8(const QUENZ_USTRING* s, char** out, int* out_length);
/* The ASCII form of an internationalised host name (IDNA 2008,
 * non-transitional); 1 when the text has one. Output as for tombs. */
QUENZ_UTIL_API int quenz_ustring_idn_toascii(const QUENZ_USTRING* s, char** out, int* out_length);
/* The charset name used when none is given: "UTF-8". Static text. */
QUENZ_UTIL_API const char* quenz_ustring_getdefaultcharset(void);
QUENZ_UTIL_API void quenz_ustring_free(QUENZ_USTRING* s);

/* ---- time values --------------------------------------------------------
 * A point in time, UTC, with nanoseconds. Calendar fields are UTC; month is
 * 1-12. Getters answer -1 for NULL. */
typedef struct QUENZ_Time_st QUENZ_TIME;

/* Now, on the stand-ins' clock; NULL on failure. */
QUENZ_UTIL_API QUENZ_TIME* quenz_time_nowutctime(void);
QUENZ_UTIL_API int quenz_time_getyear(const QUENZ_TIME* t);
QUENZ_UTIL_API int quenz_time_getmonth(const QUENZ_TIME* t);
QUENZ_UTIL_API int quenz_time_getday(const QUENZ_TIME* t);
QUENZ_UTIL_API int quenz_time_gethour(const QUENZ_TIME* t);
QUENZ_UTIL_API int quenz_time_getminute(const QUENZ_TIME* t);
QUENZ_UTIL_API int quenz_time_getsecond(const QUENZ_TIME* t);
QUENZ_UTIL_API int quenz_time_getns(const QUENZ_TIME* t);
QUENZ_UTIL_API QUENZ_TIME* quenz_time_dup(const QUENZ_TIME* t);
QUENZ_UTIL_API void quenz_time_free(QUENZ_TIME* t);

/* ---- array lists ---------------------------------------------------------
 * An ordered list of item pointers that owns its items: the list's free
 * routine (may be NULL: items are not freed) releases each at list free. */
typedef struct QUENZ_ARRAYLIST_st QUENZ_ARRAYLIST;

QUENZ_UTIL_API QUENZ_ARRAYLIST* quenz_arraylist_new(void (*item_free)(void* item));
/* Appends item (ownership passes to the list on success). */
QUENZ_UTIL_API int quenz_arraylist_pushback(QUENZ_ARRAYLIST* list, void* item);
/* Number of items; -1 for NULL. */
QUENZ_UTIL_API int quenz_arraylist_count(const QUENZ_ARRAYLIST* list);
/* The item at index, still owned by the list; NULL out of range. */
QUENZ_UTIL_API void* quenz_arraylist_getitemref(const QUENZ_ARRAYLIST* list, int index);
QUENZ_UTIL_API void quenz_arraylist_free(QUENZ_ARRAYLIST* list);

/* ---- memory streams ------------------------------------------------------
 * A growable byte buffer with a read position (writes append at the end). */
typedef struct QUENZ_STREAM_st QUENZ_STREAM;

#define QUENZ_STREAM_CTRL_REWIND 1 /* read position back to 0; argument unused */
#define QUENZ_STREAM_CTRL_LENGTH 2 /* argument: size_t*, receives the byte count */

/* initial: capacity to reserve (a hint). */
QUENZ_UTIL_API QUENZ_STREAM* quenz_stream_new_mem(size_t initial);
/* Appends all length bytes; 1, or 0 (nothing appended). */
QUENZ_UTIL_API int quenz_stream_writen(QUENZ_STREAM* s, const void* data, size_t length);
/* Appends the unread bytes of src and consumes them; 1 or 0. */
QUENZ_UTIL_API int quenz_stream_writefromstream(QUENZ_STREAM* dest, QUENZ_STREAM* src);
/* Reads up to size bytes from the read position: the count (0 at the end),
 * -1 for bad arguments. */
QUENZ_UTIL_API long quenz_stream_read(QUENZ_STREAM* s, void* buffer, size_t size);
/* QUENZ_STREAM_CTRL_*: 1, or 0 for an unknown command or bad argument. */
QUENZ_UTIL_API int quenz_stream_ctrl(QUENZ_STREAM* s, int command, void* argument);
/* Takes the whole content out: *out gets a quenz_malloc buffer (never NULL,
 * NUL-terminated for convenience), *out_length (may be NULL) the byte count;
 * the stream is left empty. */
QUENZ_UTIL_API int quenz_memstreamdeatch(QUENZ_STREAM* s, unsigned char** out, size_t* out_length);
QUENZ_UTIL_API void quenz_stream_free(QUENZ_STREAM* s);

/* ---- locks and atomic counters ------------------------------------------
 * A lock is a plain (non-recursive) mutex: the thread that holds it must
 * not lock it again. */
typedef struct QUENZ_LOCK_st QUENZ_LOCK;

QUENZ_UTIL_API QUENZ_LOCK* quenz_lock_new(void);
/* 1 when locked; 0 for NULL. */
QUENZ_UTIL_API int quenz_lock_lock(QUENZ_LOCK* lock);
QUENZ_UTIL_API int quenz_lock_unlock(QUENZ_LOCK* lock);
QUENZ_UTIL_API void quenz_lock_free(QUENZ_LOCK* lock);
/* Adds 1 to *value atomically; the new value. */
QUENZ_UTIL_API int quenz_atomic_inc(int* value);
/* Subtracts 1 from *value atomically; non-zero when it reached 0. */
QUENZ_UTIL_API int quenz_atomic_dec_and_test(int* value);

/* ---- base64 --------------------------------------------------------------- */

#define QUENZ_BASE64_URL_SAFE 1   /* "-" and "_" in place of "+" and "/" */
#define QUENZ_BASE64_NO_PADDING 2 /* no "=" at the end */
#define QUENZ_BASE64_ONE_LINE 4   /* no line breaks (else "\n" every 64 characters) */

/* *out gets the NUL-terminated text (quenz_free), *out_length (may be NULL)
 * its length. An empty input gives an empty text. */
QUENZ_UTIL_API int quenz_base64encode(const void* data, size_t length, int flags, char** out,
                                      size_t* out_length);

/* ---- certificate objects ---------------------------------------------------
 * QUENZ_CERT_st is the certificate object that the cryptographic library
 * (quenz_crypto.h) also hands out and accepts: either library's functions
 * take it, and either release function (quenz_cert_free,
 * QuenzPKICertFreeCert) frees it. References are counted; quenz_cert_dup
 * gives another one. */
typedef struct QUENZ_CERT_st QUENZ_CERT_st;
typedef struct QUENZ_CERT_EXTS_st QUENZ_CERT_EXTS;
typedef struct QUENZ_CERT_EXT_st QUENZ_CERT_EXT;
typedef struct QUENZ_BITSET_st QUENZ_BITSET;

/* Bytes handed out by the library, released with quenz_data_blob_free
 * (which frees data too). */
typedef struct QUENZ_DATA_BLOB_st {
    unsigned char* data;
    size_t length;
} QUENZ_DATA_BLOB;

/* A certificate from length bytes: one DER certificate (bytes after it are
 * refused), PEM, or base64 text of the DER, as QuenzPKICertNewCert reads
 * them; flags must be 0. NULL for anything else. */
QUENZ_UTIL_API QUENZ_CERT_st* quenz_cert_new(const void* bytes, int length, int flags);
/* Another reference to the same certificate; NULL for NULL. */
QUENZ_UTIL_API QUENZ_CERT_st* quenz_cert_dup(QUENZ_CERT_st* cert);
/* 0 when both are the same certificate (equal DER), else non-zero (also
 * when either is NULL). */
QUENZ_UTIL_API int quenz_cert_cmp(const QUENZ_CERT_st* a, const QUENZ_CERT_st* b);
/* The DER encoding; NULL on failure. */
QUENZ_UTIL_API QUENZ_DATA_BLOB* quenz_cert_encode(const QUENZ_CERT_st* cert);
QUENZ_UTIL_API void quenz_data_blob_free(QUENZ_DATA_BLOB* blob);
QUENZ_UTIL_API void quenz_cert_free(QUENZ_CERT_st* cert);

/* The certificate's extensions, copied into a list of their own that stays
 * valid after the certificate is freed; a certificate without extensions
 * gives an empty list. NULL on failure. */
QUENZ_UTIL_API QUENZ_CERT_EXTS* quenz_cert_getexts(const QUENZ_CERT_st* cert);
/* Number of extensions; -1 for NULL. */
QUENZ_UTIL_API int quenz_cert_exts_getitemcount(const QUENZ_CERT_EXTS* exts);
/* A new copy of extension index (caller frees it with quenz_cert_ext_free);
 * NULL out of range. */
QUENZ_UTIL_API QUENZ_CERT_EXT* quenz_cert_exts_getitem(const QUENZ_CERT_EXTS* exts, int index);
QUENZ_UTIL_API void quenz_cert_exts_free(QUENZ_CERT_EXTS* exts);
/* The extension's OID as dotted text ("2.5.29.15"), owned by the extension
 * object; NULL for NULL. */
QUENZ_UTIL_API const char* quenz_cert_ext_getextid(const QUENZ_CERT_EXT* ext);
/* The extension value decoded as a DER BIT STRING (key usage is one); NULL
 * when the value is not a bit string. */
QUENZ_UTIL_API QUENZ_BITSET* quenz_cert_ext_tobitstring(const QUENZ_CERT_EXT* ext);
QUENZ_UTIL_API void quenz_cert_ext_free(QUENZ_CERT_EXT* ext);
/* 1 when bit n is set, ASN.1 numbering (bit 0 is the most significant bit
 * of the first byte: digitalSignature in key usage, bit 1
 * nonRepudiation); 0 when clear, beyond the string, or for NULL. */
QUENZ_UTIL_API int quenz_bitset_isset(const QUENZ_BITSET* bits, int n);
QUENZ_UTIL_API void quenz_bitset_free(QUENZ_BITSET* bits);

/* Prepares the library's list of private keys for TLS use; call once per
 * process before TLS. Answers 1 (this stand-in keeps no such list: keys are
 * found through the cryptographic library when needed). */
QUENZ_UTIL_API int quenz_privkey_list_init(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QUENZ_UTIL_H */
