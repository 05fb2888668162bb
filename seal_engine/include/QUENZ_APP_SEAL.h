/*
 * Seal engine (libquenz_app_seal): seals PDF documents with electronic seals
 * and verifies their signatures.
 *
 * RESULT CODES
 *   Functions that return neither a handle nor a text return an int code:
 *      1 success                         -13 signing failed
 *      0 failure                         -14 verification failed
 *     -1 invalid handle                  -15 no signature field to verify
 *     -2 invalid argument                -16 signature field not built
 *     -3 out of memory; a document       -17 (same text as -16)
 *        stream could not be built       -18 AcroForm not built
 *     -4 unsupported algorithm           -19 AcroForm not readable
 *     -5 out of range                    -20 page, page size or page
 *     -6 already exists (a field that        dictionary not readable
 *        already holds a signature)      -21 bad certificate encoding
 *     -7 does not exist (no such field)  -22 seal structure not valid
 *     -8 environment not initialised     -23 signer certificate not listed
 *     -9 document type not supported         in the seal structure
 *    -10 buffer too small                -24 (same text as -23); also: no
 *    -11 not implemented                     seal data when sealing
 *    -12 invalid file data
 *   QuenzAppSealGetErrorMessage gives the (Chinese, UTF-8) text of a code.
 *   Every function except GetVersion, GetLastError, GetErrorMessage and
 *   EnvInitialize records its code as the calling thread's last error; a
 *   function that returns a handle records 1 on success, and on failure
 *   returns NULL and records the reason. A thread's last error is 1 before
 *   its first call.
 *
 * WHO FREES WHAT
 *   Handles are released by their own Free function (FreeSign, FreeVerify,
 *   FreeField). A field handle stays valid after its verify handle is
 *   released. Buffers returned by the field getters are released with
 *   QuenzAppSealFreeMemory. Texts of GetVersion and GetErrorMessage are
 *   constant. Records passed in (documents, seals) belong to the caller: a
 *   seal's bytes and a file path are copied when they are set; the bytes of
 *   a memory document are read when the document is used, so they must stay
 *   valid and unchanged until the sealing call returns.
 *
 * SECRETS
 *   PIN and password parameters are never written to the log. The engine
 *   keeps a PIN only in memory that it wipes when the PIN is replaced, after
 *   each seal (whether it worked or not) and when the handle is released.
 *
 * OUTPUT FILES
 *   A seal is written to a new file beside the output document and renamed
 *   over it only when the seal succeeded, so a failed seal leaves an
 *   existing output file as it was. The output may name the input file.
 *
 * THREADS
 *   Any thread may call any function. Calls on one handle are serialised by
 *   the handle's own lock; distinct handles work in parallel. A handle must
 *   not be released while another thread is inside a call on it.
 */
#ifndef QUENZ_APP_SEAL_H
#define QUENZ_APP_SEAL_H

#include <stdint.h>

#if defined(__GNUC__)
#define QUENZ_APP_SEAL_API __attribute__((visibility("default")))
#else
#define QUENZ_APP_SEAL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define QUENZ_APP_SEAL_OK 1
#define QUENZ_APP_SEAL_FAIL 0
#define QUENZ_APP_SEAL_ERR_HANDLE (-1)
#define QUENZ_APP_SEAL_ERR_ARGUMENT (-2)
#define QUENZ_APP_SEAL_ERR_MEMORY (-3)
#define QUENZ_APP_SEAL_ERR_ALGORITHM (-4)
#define QUENZ_APP_SEAL_ERR_RANGE (-5)
#define QUENZ_APP_SEAL_ERR_EXISTS (-6)
#define QUENZ_APP_SEAL_ERR_NOT_FOUND (-7)
#define QUENZ_APP_SEAL_ERR_NO_ENVIRONMENT (-8)
#define QUENZ_APP_SEAL_ERR_DOC_TYPE (-9)
#define QUENZ_APP_SEAL_ERR_BUFFER_TOO_SMALL (-10)
#define QUENZ_APP_SEAL_ERR_NOT_IMPLEMENTED (-11)
#define QUENZ_APP_SEAL_ERR_FILE_DATA (-12)
#define QUENZ_APP_SEAL_ERR_SIGN (-13)
#define QUENZ_APP_SEAL_ERR_VERIFY (-14)
#define QUENZ_APP_SEAL_ERR_NO_FIELD (-15)
#define QUENZ_APP_SEAL_ERR_NEW_FIELD (-16)
#define QUENZ_APP_SEAL_ERR_NEW_FIELD_2 (-17)
#define QUENZ_APP_SEAL_ERR_NEW_ACROFORM (-18)
#define QUENZ_APP_SEAL_ERR_GET_ACROFORM (-19)
#define QUENZ_APP_SEAL_ERR_PAGE (-20)
#define QUENZ_APP_SEAL_ERR_CERTIFICATE (-21)
#define QUENZ_APP_SEAL_ERR_SEAL_VERIFY (-22)
#define QUENZ_APP_SEAL_ERR_SIGNER_NOT_IN_SEAL (-23)
#define QUENZ_APP_SEAL_ERR_SIGNER_NOT_IN_SEAL_2 (-24)

/* Document types of QuenzAppSealNewSign and QuenzAppSealNewVerify. */
#define QUENZ_APP_SEAL_DOC_PDF 0

/* Document record types. */
#define QUENZ_APP_SEAL_IO_FILE 0
#define QUENZ_APP_SEAL_IO_MEMORY 1

/* Seal record types. */
#define QUENZ_APP_SEAL_STAMP_SES 0     /* a seal structure (GM/T 0031 electronic seal) */
#define QUENZ_APP_SEAL_STAMP_PICTURE 1 /* a plain picture (24-bit BMP or GIF) */

/* A document: a file named by its path, or bytes in memory.
 *   type  QUENZ_APP_SEAL_IO_FILE (0): data holds the path (UTF-8 bytes, no
 *         terminating zero needed; a zero byte inside ends the path early),
 *         size its length in bytes, below 512. Any other value: data holds
 *         the document bytes and size their count.
 * The sign setters refuse a record without data or with size 0. */
typedef struct QUENZ_APP_SEAL_IO_st {
    int32_t type;
    uint64_t size;
    const void* data;
} QUENZ_APP_SEAL_IO_st;

/* A seal: type QUENZ_APP_SEAL_STAMP_SES or QUENZ_APP_SEAL_STAMP_PICTURE,
 * and its bytes. Type and bytes are copied by QuenzAppSealSignSetStamp. */
typedef struct QUENZ_APP_SEAL_STAMP_st {
    int32_t type;
    uint64_t size;
    const void* data;
} QUENZ_APP_SEAL_STAMP_st;

typedef struct QUENZ_APP_SEAL_SIGN_st QUENZ_APP_SEAL_SIGN_st;
typedef struct QUENZ_APP_SEAL_VERIFY_st QUENZ_APP_SEAL_VERIFY_st;
typedef struct QUENZ_APP_SEAL_FIELD_st QUENZ_APP_SEAL_FIELD_st;

/* ---- General functions ------------------------------------------------- */

/* "1.0.0.4". */
QUENZ_APP_SEAL_API const char* QuenzAppSealGetVersion(void);
/* The calling thread's last result code. */
QUENZ_APP_SEAL_API int QuenzAppSealGetLastError(void);
/* The message of a code; "未知错误" for a code not in the table. Never NULL. */
QUENZ_APP_SEAL_API const char* QuenzAppSealGetErrorMessage(int errcode);
/* Releases a buffer returned by a field getter: 1; NULL gives -2. */
QUENZ_APP_SEAL_API int QuenzAppSealFreeMemory(void* mem);

/* The engine keeps no environment: EnvInitialize returns NULL (callers keep
 * it and may hand it to EnvUninitialize); the two others answer -11. */
QUENZ_APP_SEAL_API void* QuenzAppSealEnvInitialize(const void* config);
QUENZ_APP_SEAL_API int QuenzAppSealEnvGetConfiguration(void* env, void* config);
QUENZ_APP_SEAL_API int QuenzAppSealEnvUninitialize(void* env);

/* ---- Sealing ------------------------------------------------------------
 * New sign handle, then the setters in any order, then one seal function:
 *   QuenzAppSealNewSign(0), SetInputDocument, SetOutputDocument,
 *   SetSignCertificate (with the PIN when the key device needs one),
 *   SetSignPages or AddSignPage, SetFieldSize, SetStamp, SealPosition,
 *   FreeSign.
 * A setter that fails keeps the earlier setting. */

/* -9 for a type other than QUENZ_APP_SEAL_DOC_PDF; -3 out of memory. */
QUENZ_APP_SEAL_API QUENZ_APP_SEAL_SIGN_st* QuenzAppSealNewSign(int document_type);
QUENZ_APP_SEAL_API int QuenzAppSealFreeSign(QUENZ_APP_SEAL_SIGN_st* handle);

/* The document to seal. -2 for a NULL record, a record without data or
 * with size 0, or a path of 512 bytes or more. An encrypted input is
 * opened when the empty user password opens it; `password` is kept and not
 * used. */
QUENZ_APP_SEAL_API int QuenzAppSealSignSetInputDocument(QUENZ_APP_SEAL_SIGN_st* handle,
                                                        const QUENZ_APP_SEAL_IO_st* src,
                                                        const char* password);
/* Where the sealed document goes: a file record (checks as for the input).
 * A memory record is accepted here, and the seal functions then answer -12.
 * The output file receives the input's bytes followed by the seal as an
 * incremental update. */
QUENZ_APP_SEAL_API int QuenzAppSealSignSetOutputDocument(QUENZ_APP_SEAL_SIGN_st* handle,
                                                         const QUENZ_APP_SEAL_IO_st* dest);
/* 1 to 52, else -4. Kept, not used: the signature algorithm follows from the
 * certificate's key (SM2 with SM3, or RSA with SHA-256). */
QUENZ_APP_SEAL_API int QuenzAppSealSignSetSignAlgorithm(QUENZ_APP_SEAL_SIGN_st* handle, int sign_algo);
/* The signer certificate (DER, PEM or base64 text) and the PIN of the key
 * device holding its key; a NULL password keeps the PIN set before. The PIN
 * serves the next seal only: it is wiped when that seal ends. The
 * certificate is decoded when sealing (-21 when it does not decode). */
QUENZ_APP_SEAL_API int QuenzAppSealSignSetSignCertificate(QUENZ_APP_SEAL_SIGN_st* handle,
                                                          const unsigned char* certificate_blob,
                                                          unsigned int certificate_blob_size,
                                                          const char* password);
/* Kept, not used (no time stamp is requested). hash_algo 0x1000, 0x2000, ...
 * 0xD000; url required. */
QUENZ_APP_SEAL_API int QuenzAppSealSignSetTSAUrl(QUENZ_APP_SEAL_SIGN_st* handle, const char* url,
                                                 const char* user, const char* password, int hash_algo);
/* Kept, not used. */
QUENZ_APP_SEAL_API int QuenzAppSealSignSetVisible(QUENZ_APP_SEAL_SIGN_st* handle, int visible);
/* Adds a 1-based page to the sign pages (not twice); 0 gives -2. The seal
 * goes on the first page of the list. */
QUENZ_APP_SEAL_API int QuenzAppSealSignAddSignPage(QUENZ_APP_SEAL_SIGN_st* handle, int page);
/* Adds the pages start_page to end_page; 0 for either gives -2. */
QUENZ_APP_SEAL_API int QuenzAppSealSignSetSignPages(QUENZ_APP_SEAL_SIGN_st* handle, int start_page,
                                                    int end_page);
/* The seal's size in page units (points); both must be non-zero (-2).
 * Without it a seal structure gives its picture's size; a picture seal
 * needs it (sealing at a position answers -2 otherwise). */
QUENZ_APP_SEAL_API int QuenzAppSealSignSetFieldSize(QUENZ_APP_SEAL_SIGN_st* handle, unsigned int width,
                                                    unsigned int height);
/* Kept, not used. */
QUENZ_APP_SEAL_API int QuenzAppSealSignSetReason(QUENZ_APP_SEAL_SIGN_st* handle, const char* reason,
                                                 unsigned int reason_length);
QUENZ_APP_SEAL_API int QuenzAppSealSignSetLocation(QUENZ_APP_SEAL_SIGN_st* handle, const char* location,
                                                   unsigned int location_length);
/* The seal; -2 for a NULL record, no bytes, or a type other than 0 and 1. */
QUENZ_APP_SEAL_API int QuenzAppSealSignSetStamp(QUENZ_APP_SEAL_SIGN_st* handle,
                                                const QUENZ_APP_SEAL_STAMP_st* stamp);
/* Accepted for compatibility and ignored: the engine always signs with its
 * own callback. A NULL callback gives -2. */
QUENZ_APP_SEAL_API int QuenzAppSealSignSetSignCallback(QUENZ_APP_SEAL_SIGN_st* handle, const void* callback,
                                                       const void* context);

/* Seals in a new signature field whose top-left corner is (x, y) in page
 * units from the top-left corner of the first sign page as it is displayed
 * (a rotated page as turned for display). The field is named by field_name
 * (UTF-8) when it is given with a non-zero length, else
 * "Signature_YYYYMMDDhhmmss" (local time; "_1", "_2", ... appended when the
 * document already has a field of that name). A given name that the
 * document already uses gives -6. A field that would not cover any of the
 * part of the page a viewer shows (its CropBox, else its MediaBox) gives -2
 * and writes nothing; one that covers part of it is sealed as placed.
 * Other answers: the codes of the table. */
QUENZ_APP_SEAL_API int QuenzAppSealSignSealPosition(QUENZ_APP_SEAL_SIGN_st* handle, int x, int y,
                                                    const char* field_name, unsigned int field_name_length);
/* Seals the existing, unsigned signature field of that name: -7 when there
 * is none, -6 when it already holds a signature. */
QUENZ_APP_SEAL_API int QuenzAppSealSignSealField(QUENZ_APP_SEAL_SIGN_st* handle, const char* field_name,
                                                 unsigned int field_name_length);
/* Not implemented: -11 (after -1 and -2 checks). */
QUENZ_APP_SEAL_API int QuenzAppSealSignSealKeyword(QUENZ_APP_SEAL_SIGN_st* handle, const char* keyword,
                                                   unsigned int keyword_length, int keyword_index,
                                                   int offset_x, int offset_y);
QUENZ_APP_SEAL_API int QuenzAppSealSignSealAcrossPage(QUENZ_APP_SEAL_SIGN_st* handle, int x, int y);

/* ---- Verifying ------------------------------------------------------------
 * New verify handle, the document, then all signatures at once or each
 * field through its own handle:
 *   QuenzAppSealNewVerify(0), VerifySetInputDocument, VerifyAllSignatures
 *   or VerifyGetFieldCount and VerifyGetField with the field functions,
 *   FreeField, FreeVerify.
 * The fields are the signature fields the AcroForm lists, in its order, or,
 * when it lists none, the signature widgets page by page. A field verifies
 * only when its signature signs a whole revision and every later revision
 * only adds signatures (and Info, Metadata or validation data). The Free
 * functions answer -1 for NULL. */

/* -9 for a type other than QUENZ_APP_SEAL_DOC_PDF; -3 out of memory. */
QUENZ_APP_SEAL_API QUENZ_APP_SEAL_VERIFY_st* QuenzAppSealNewVerify(int document_type);
QUENZ_APP_SEAL_API int QuenzAppSealFreeVerify(QUENZ_APP_SEAL_VERIFY_st* handle);
/* The document to verify (a file path, or bytes in memory that are copied),
 * parsed at once: -2 for a NULL record or one that gives a size without
 * data; -12 when the file cannot be read or the bytes are not a PDF (bytes
 * behind the last "%%EOF" included); -14 when the verification handler
 * library cannot be registered. `password` is kept and not used. Field
 * handles given out before keep their own document. */
QUENZ_APP_SEAL_API int QuenzAppSealVerifySetInputDocument(QUENZ_APP_SEAL_VERIFY_st* handle,
                                                          const QUENZ_APP_SEAL_IO_st* src,
                                                          const char* password);
/* Verifies the fields in list order and stops at the first that does not
 * verify, answering as QuenzAppSealFieldVerifySignature does for it; -15
 * when there is no field; -2 for a level outside 0 to 4. */
QUENZ_APP_SEAL_API int QuenzAppSealVerifyAllSignatures(QUENZ_APP_SEAL_VERIFY_st* handle, int level);
QUENZ_APP_SEAL_API int QuenzAppSealVerifyGetFieldCount(QUENZ_APP_SEAL_VERIFY_st* handle, int* count);
/* A field handle for the 0-based index; NULL with the last error -5 for an
 * index past the last field. The handle shares the field and its document:
 * it stays usable after FreeVerify and after another document is set. */
QUENZ_APP_SEAL_API QUENZ_APP_SEAL_FIELD_st* QuenzAppSealVerifyGetField(QUENZ_APP_SEAL_VERIFY_st* handle,
                                                                       unsigned int index);

/* ---- Signature fields ----------------------------------------------------- */

QUENZ_APP_SEAL_API int QuenzAppSealFreeField(QUENZ_APP_SEAL_FIELD_st* handle);
QUENZ_APP_SEAL_API int QuenzAppSealFieldIsSigned(QUENZ_APP_SEAL_FIELD_st* handle, int* is_signed);
/* 1 valid (or unsigned); -14 the signature does not verify (the document
 * was changed after it, or it is forged); -4 it cannot be checked (an
 * algorithm or form the verification handler does not know), which says
 * nothing of whether it is valid; -2 for a level outside 0 to 4. */
QUENZ_APP_SEAL_API int QuenzAppSealFieldVerifySignature(QUENZ_APP_SEAL_FIELD_st* handle, int level);
/* The signing time is "YYYYMMDDhhmmssZ": the signer's signingTime, else the
 * time of a time stamp, else the signature dictionary's M; empty when none
 * is known. Signer name, certificate and signing time come from the
 * field's verification: empty until the field verified. Page, position and
 * size answer -20 for a field on no page. Text and byte getters: a new
 * buffer (value plus a zero byte), released with QuenzAppSealFreeMemory,
 * and the value's length; an empty value gives NULL and 0, except the
 * signing time, which is then a buffer holding only the zero byte. Reason
 * and location are not read from the signature: always empty. A getter that
 * fails leaves its outputs untouched. */
QUENZ_APP_SEAL_API int QuenzAppSealFieldGetFieldName(QUENZ_APP_SEAL_FIELD_st* handle, char** output,
                                                     unsigned int* output_size);
QUENZ_APP_SEAL_API int QuenzAppSealFieldGetSignerName(QUENZ_APP_SEAL_FIELD_st* handle, char** output,
                                                      unsigned int* output_size);
QUENZ_APP_SEAL_API int QuenzAppSealFieldGetSignCertificate(QUENZ_APP_SEAL_FIELD_st* handle,
                                                           unsigned char** output, unsigned int* output_size);
QUENZ_APP_SEAL_API int QuenzAppSealFieldGetSignDate(QUENZ_APP_SEAL_FIELD_st* handle, const char* format,
                                                    char** output, unsigned int* output_size);
QUENZ_APP_SEAL_API int QuenzAppSealFieldGetPosition(QUENZ_APP_SEAL_FIELD_st* handle, int* x, int* y);
QUENZ_APP_SEAL_API int QuenzAppSealFieldGetSize(QUENZ_APP_SEAL_FIELD_st* handle, int* width, int* height);
QUENZ_APP_SEAL_API int QuenzAppSealFieldGetPageNumber(QUENZ_APP_SEAL_FIELD_st* handle, int* output);
QUENZ_APP_SEAL_API int QuenzAppSealFieldGetReason(QUENZ_APP_SEAL_FIELD_st* handle, char** output,
                                                  unsigned int* output_size);
QUENZ_APP_SEAL_API int QuenzAppSealFieldGetLocation(QUENZ_APP_SEAL_FIELD_st* handle, char** output,
                                                    unsigned int* output_size);

/* Not implemented: each answers -11 whatever it is given. */
QUENZ_APP_SEAL_API int QuenzAppSealFieldGetVerifyResultInfo(QUENZ_APP_SEAL_FIELD_st* handle, void* result);
QUENZ_APP_SEAL_API int QuenzAppSealFieldGetVerifyResultAttribute(QUENZ_APP_SEAL_FIELD_st* handle, int id,
                                                                 void* value);
QUENZ_APP_SEAL_API int VoliSignSealFieldHasTimeStamp(QUENZ_APP_SEAL_FIELD_st* handle, int* has_timestamp);
QUENZ_APP_SEAL_API int QuenzAppSealFieldIsTimeStampValid(QUENZ_APP_SEAL_FIELD_st* handle, int* valid);
QUENZ_APP_SEAL_API int QuenzAppSealFieldGetTimeStampDate(QUENZ_APP_SEAL_FIELD_st* handle, const char* format,
                                                         char** output, unsigned int* output_size);
QUENZ_APP_SEAL_API int QuenzAppSealFieldHasRevokeInfo(QUENZ_APP_SEAL_FIELD_st* handle, int* has_revoke_info);
QUENZ_APP_SEAL_API int QuenzAppSealFieldGetRevokeStatus(QUENZ_APP_SEAL_FIELD_st* handle, int* status);

#ifdef __cplusplus
}
#endif

#endif /* QUENZ_APP_SEAL_H */
