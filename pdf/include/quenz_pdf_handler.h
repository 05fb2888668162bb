/*
 * libQuenzPdf for handler writers: the seven handler registries, filter
 * chains, and the locks and counters handlers may share with the library.
 *
 * A handler is a set of plain callbacks plus one opaque user-data pointer.
 * It is registered directly (the caller passes the callbacks) or from a
 * shared library given by file name, whose callbacks are looked up by the
 * symbol names listed with each registry below. The path of a handler
 * library always comes from the caller; a bare file name is found by the
 * system loader's search rules. A handler registered from a library gets the
 * library's handle record as user data.
 *
 * Results follow quenz_pdf.h: 0 or a negative code. Every output buffer a
 * callback hands to the library is allocated with QuenzPdfMalloc, and the
 * library frees it with QuenzPdfFreeMemory (and the reverse).
 *
 * Threads: any thread may register, unregister and dispatch. Each registry
 * has its own recursive lock, held while its storage is read or changed and
 * while is-support (for ciphers also new-instance) callbacks are probed;
 * the working callbacks run without it. A handler removed while a call
 * still uses it stays alive (and its library loaded) until that call ends.
 * Callbacks must not let C++ exceptions escape.
 */
#ifndef QUENZ_PDF_HANDLER_H
#define QUENZ_PDF_HANDLER_H

#include "quenz_pdf.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QuenzPdfMutex_st QuenzPdfMutex_st;
typedef struct QuenzPdfStreamFilter_st QuenzPdfStreamFilter_st; /* a filter chain */

/* ---- Locks and counters -------------------------------------------------- */
/* A recursive mutex; NULL when it cannot be made. */
QUENZ_PDF_API QuenzPdfMutex_st* QuenzPdfNewMutex(void);
QUENZ_PDF_API int QuenzPdfMutexLock(QuenzPdfMutex_st* mutex);   /* -2, -36 */
QUENZ_PDF_API int QuenzPdfMutexUnlock(QuenzPdfMutex_st* mutex); /* -2, -37 */
QUENZ_PDF_API int QuenzPdfFreeMutex(QuenzPdfMutex_st* mutex);   /* NULL accepted */
/* Atomic +1 / -1 returning the value before; Set exchanges. */
QUENZ_PDF_API uint32_t QuenzPdfAtomicAdd(uint32_t* word);
QUENZ_PDF_API uint32_t QuenzPdfAtomicDec(uint32_t* word);
QUENZ_PDF_API void QuenzPdfAtomicSet(uint32_t* word, uint32_t value);

/* ---- Stream filters ------------------------------------------------------
 * Library symbols: StreamFilterIsSupport, NewStreamFilter, FreeStreamFilter,
 * StreamFilterEncode, StreamFilterEncodeUpdate, StreamFilterEncodeFinal,
 * StreamFilterDecode, StreamFilterDecodeUpdate, StreamFilterDecodeFinal.
 * The first three are required. mode: 0 decoding, 1 encoding. The one-shot
 * callbacks take the whole data; a handler without them gets the data in
 * pieces of at most 1 MiB through the update callbacks, then the final one.
 * Outputs are new library memory (at least one byte even when empty). */
#define QUENZ_PDF_FILTER_DECODE 0u
#define QUENZ_PDF_FILTER_ENCODE 1u

typedef int (*QuenzPdfStreamFilterIsSupportFunc)(void* userData, uint32_t mode, const char* filterName,
                                                 QuenzPdfFile_st* document, QuenzPdfObject_st* decodeParms);
typedef void* (*QuenzPdfNewStreamFilterFunc)(void* userData, uint32_t mode, const char* filterName,
                                             QuenzPdfFile_st* document, QuenzPdfObject_st* decodeParms);
typedef int (*QuenzPdfFreeStreamFilterFunc)(void* instance);
typedef int (*QuenzPdfStreamFilterCodeFunc)(void* instance, const uint8_t* data, uint64_t length,
                                            uint8_t** out, uint64_t* outLength);
typedef int (*QuenzPdfStreamFilterUpdateFunc)(void* instance, const uint8_t* data, uint32_t length,
                                              uint8_t** out, uint32_t* outLength);
typedef int (*QuenzPdfStreamFilterFinalFunc)(void* instance, uint8_t** out, uint32_t* outLength);

/* front != 0 puts the handler first. *id receives the handler's id. */
QUENZ_PDF_API int QuenzPdfRegisterStreamFilterHandler(
    int front, void* userData, QuenzPdfStreamFilterIsSupportFunc isSupport,
    QuenzPdfNewStreamFilterFunc newFilter, QuenzPdfFreeStreamFilterFunc freeFilter,
    QuenzPdfStreamFilterCodeFunc encode, QuenzPdfStreamFilterUpdateFunc encodeUpdate,
    QuenzPdfStreamFilterFinalFunc encodeFinal, QuenzPdfStreamFilterCodeFunc decode,
    QuenzPdfStreamFilterUpdateFunc decodeUpdate, QuenzPdfStreamFilterFinalFunc decodeFinal, uint32_t* id);
/* -56 when the library cannot be loaded, -57 when it lacks a required
 * symbol (it is unloaded again). Registering one file twice loads it twice. */
QUENZ_PDF_API int QuenzPdfRegisterStreamFilterHandlerByDll(int front, const char* libraryPath, uint32_t* id);
QUENZ_PDF_API int QuenzPdfUnregisterStreamFilterHandler(uint32_t id); /* -26 for an unknown id */

/* Filter chains of a stream object: decryption (when the document encrypts
 * the stream) and the Filter entries, in the order that undoes (mode 0) or
 * makes (mode 1) the stored data. skipEncryption != 0 leaves encryption out. */
QUENZ_PDF_API int QuenzPdfNewStreamFilter(uint32_t mode, int skipEncryption, QuenzPdfFile_st* document,
                                          QuenzPdfObject_st* stream, QuenzPdfStreamFilter_st** chain);
QUENZ_PDF_API int QuenzPdfFreeStreamFilter(QuenzPdfStreamFilter_st* chain); /* NULL accepted */
QUENZ_PDF_API int QuenzPdfStreamFilterDecode(QuenzPdfStreamFilter_st* chain, const uint8_t* data,
                                             uint64_t length, uint8_t** out, uint64_t* outLength);
QUENZ_PDF_API int QuenzPdfStreamFilterEncode(QuenzPdfStreamFilter_st* chain, const uint8_t* data,
                                             uint64_t length, uint8_t** out, uint64_t* outLength);
QUENZ_PDF_API int QuenzPdfStreamFilterDecodeUpdate(QuenzPdfStreamFilter_st* chain, const uint8_t* data,
                                                   uint32_t length, uint8_t** out, uint32_t* outLength);
QUENZ_PDF_API int QuenzPdfStreamFilterDecodeFinal(QuenzPdfStreamFilter_st* chain, uint8_t** out,
                                                  uint32_t* outLength);

/* ---- Cipher (security) handlers -------------------------------------------
 * Library symbols, in this order: NewCipherHandler, FreeCipherHandler,
 * CipherHandlerIsSupport, CipherHandlerVerifyUserPassword,
 * CipherHandlerVerifyOwnerPassword, CipherHandlerEncryptInit,
 * CipherHandlerEncryptUpdate, CipherHandlerEncryptFinal,
 * CipherHandlerFreeEncryptContext, CipherHandlerEncrypt,
 * CipherHandlerDecryptInit, CipherHandlerDecryptUpdate,
 * CipherHandlerDecryptFinal, CipherHandlerFreeDecryptContext,
 * CipherHandlerDecrypt. The first three are required. streamFlag is 1 for a
 * stream's data, 0 for a string's; cryptFilter overrides the method. */
typedef void* (*QuenzPdfNewCipherHandlerFunc)(void* userData, QuenzPdfFile_st* document,
                                              QuenzPdfObject_st* encryptDictionary);
typedef int (*QuenzPdfFreeCipherHandlerFunc)(void* userData, void* instance);
typedef int (*QuenzPdfCipherHandlerIsSupportFunc)(void* instance);
typedef int (*QuenzPdfCipherHandlerVerifyPasswordFunc)(void* instance, const void* password, uint32_t length);
typedef int (*QuenzPdfCipherHandlerCryptInitFunc)(void* instance, QuenzPdfObject_st* cryptFilter,
                                                  uint32_t streamFlag, uint64_t number, uint32_t generation,
                                                  void** context);
typedef int (*QuenzPdfCipherHandlerCryptUpdateFunc)(void* context, const uint8_t* data, uint32_t length,
                                                    uint8_t** out, uint32_t* outLength);
typedef int (*QuenzPdfCipherHandlerCryptFinalFunc)(void* context, uint8_t** out, uint32_t* outLength);
typedef int (*QuenzPdfCipherHandlerFreeContextFunc)(void* context);
typedef int (*QuenzPdfCipherHandlerCryptFunc)(void* instance, QuenzPdfObject_st* cryptFilter,
                                              uint32_t streamFlag, uint64_t number, uint32_t generation,
                                              const uint8_t* data, uint64_t length, uint8_t** out,
                                              uint64_t* outLength);

QUENZ_PDF_API int QuenzPdfRegisterCipherHandler(
    int front, void* userData, QuenzPdfNewCipherHandlerFunc newHandler,
    QuenzPdfFreeCipherHandlerFunc freeHandler, QuenzPdfCipherHandlerIsSupportFunc isSupport,
    QuenzPdfCipherHandlerVerifyPasswordFunc verifyUserPassword,
    QuenzPdfCipherHandlerVerifyPasswordFunc verifyOwnerPassword,
    QuenzPdfCipherHandlerCryptInitFunc encryptInit, QuenzPdfCipherHandlerCryptUpdateFunc encryptUpdate,
    QuenzPdfCipherHandlerCryptFinalFunc encryptFinal, QuenzPdfCipherHandlerFreeContextFunc freeEncryptContext,
    QuenzPdfCipherHandlerCryptFunc encrypt, QuenzPdfCipherHandlerCryptInitFunc decryptInit,
    QuenzPdfCipherHandlerCryptUpdateFunc decryptUpdate, QuenzPdfCipherHandlerCryptFinalFunc decryptFinal,
    QuenzPdfCipherHandlerFreeContextFunc freeDecryptContext, QuenzPdfCipherHandlerCryptFunc decrypt,
    uint32_t* id);
QUENZ_PDF_API int QuenzPdfRegisterCipherHandlerByDll(int front, const char* libraryPath, uint32_t* id);
QUENZ_PDF_API int QuenzPdfUnregisterCipherHandler(uint32_t id);

/* Dispatch to the document's cipher handler (the handler chosen for an
 * Encrypt dictionary; reference-counted, so a stream decode in progress
 * keeps the handler it started with). */
typedef struct QuenzPdfCipherHandler_st QuenzPdfCipherHandler_st;
typedef struct QuenzPdfCipherDecryptContext_st QuenzPdfCipherDecryptContext_st;

/* The first registered handler whose new-instance callback gives an instance
 * that its is-support callback accepts; -62 when none does. */
QUENZ_PDF_API int QuenzPdfNewCipherHandler(QuenzPdfFile_st* document, QuenzPdfObject_st* encryptDictionary,
                                           QuenzPdfCipherHandler_st** handler);
/* Releases one reference (NULL accepted); 0. */
QUENZ_PDF_API int QuenzPdfFreeCipherHandler(QuenzPdfCipherHandler_st* handler);
/* 0 for a right password; -59 / -60 when the handler cannot check it. */
QUENZ_PDF_API int QuenzPdfCipherHandlerVerifyUserPassword(QuenzPdfCipherHandler_st* handler,
                                                          const void* password, uint32_t length);
QUENZ_PDF_API int QuenzPdfCipherHandlerVerifyOwnerPassword(QuenzPdfCipherHandler_st* handler,
                                                           const void* password, uint32_t length);
/* One piece of a string's (streamFlag 0) or stream's (1) data of object
 * number/generation; cryptFilter (or NULL) overrides the method. Outputs are
 * library memory. Decrypt: -61 without a way to decrypt; Encrypt: -159. */
QUENZ_PDF_API int QuenzPdfCipherHandlerDecrypt(QuenzPdfCipherHandler_st* handler,
                                               QuenzPdfObject_st* cryptFilter, uint32_t streamFlag,
                                               uint64_t number, uint32_t generation, const uint8_t* data,
                                               uint64_t length, uint8_t** out, uint64_t* outLength);
QUENZ_PDF_API int QuenzPdfCipherHandlerEncrypt(QuenzPdfCipherHandler_st* handler,
                                               QuenzPdfObject_st* cryptFilter, uint32_t streamFlag,
                                               uint64_t number, uint32_t generation, const uint8_t* data,
                                               uint64_t length, uint8_t** out, uint64_t* outLength);
/* Streaming decryption: Init, Update for each piece, Final, then free. */
QUENZ_PDF_API int QuenzPdfCipherHandlerDecryptInit(QuenzPdfCipherHandler_st* handler,
                                                   QuenzPdfObject_st* cryptFilter, uint32_t streamFlag,
                                                   uint64_t number, uint32_t generation,
                                                   QuenzPdfCipherDecryptContext_st** context);
QUENZ_PDF_API int QuenzPdfCipherHandlerDecryptUpdate(QuenzPdfCipherDecryptContext_st* context,
                                                     const uint8_t* data, uint32_t length, uint8_t** out,
                                                     uint32_t* outLength);
QUENZ_PDF_API int QuenzPdfCipherHandlerDecryptFinal(QuenzPdfCipherDecryptContext_st* context, uint8_t** out,
                                                    uint32_t* outLength);
QUENZ_PDF_API int QuenzPdfCipherHandlerFreeDecryptHandle(QuenzPdfCipherDecryptContext_st* context);
/* The decryption (mode 0) or encryption (mode 1) stage of a stream's filter
 * chain, keyed by number/generation; NULL when the document has no cipher
 * handler or memory runs out. */
QUENZ_PDF_API QuenzPdfStreamFilter_st* QuenzPdfNewCipherHandlerStreamFilter(uint32_t mode,
                                                                            QuenzPdfFile_st* document,
                                                                            QuenzPdfObject_st* stream,
                                                                            uint64_t number,
                                                                            uint32_t generation);

/* ---- Cryptographic primitives ----------------------------------------------
 * AES (FIPS 197) and AES-CBC as PDF encryption uses it (the IV in front of
 * the data, PKCS#7 padding), RC4 and MD5 (RFC 1321). Key lengths are in
 * bytes. Outputs of the CBC functions are library memory (at least one byte).
 * Contexts are wiped when freed; they take no locks. */
typedef struct QuenzPdfAES_st QuenzPdfAES_st; /* defined below: callers may hold one */
typedef struct QuenzPdfAESCBC_st QuenzPdfAESCBC_st;
typedef struct QuenzPdfRC4_st QuenzPdfRC4_st;
typedef struct QuenzPdfMD5_st QuenzPdfMD5_st;

struct QuenzPdfAES_st {
    uint32_t encryptKeys[60];
    uint32_t decryptKeys[60];
    uint32_t rounds;
};

/* -2 for a NULL context or key, or a key length other than 16, 24 or 32. */
QUENZ_PDF_API int QuenzPdfAESInit(QuenzPdfAES_st* context, const uint8_t* key, uint32_t keyLength);
/* One 16-byte block. -2 for NULL arguments. */
QUENZ_PDF_API int QuenzPdfAESEncrypt(const QuenzPdfAES_st* context, const uint8_t input[16],
                                     uint8_t output[16]);
QUENZ_PDF_API int QuenzPdfAESDecrypt(const QuenzPdfAES_st* context, const uint8_t input[16],
                                     uint8_t output[16]);
/* An encryption context with a fresh random IV; NULL on failure. */
QUENZ_PDF_API QuenzPdfAESCBC_st* QuenzPdfAESCBCEncryptNew(const uint8_t* key, uint32_t keyLength);
/* A decryption context that takes the IV from the front of the data. */
QUENZ_PDF_API QuenzPdfAESCBC_st* QuenzPdfAESCBCDecryptNew(const uint8_t* key, uint32_t keyLength);
QUENZ_PDF_API int QuenzPdfAESCBCFree(QuenzPdfAESCBC_st* context);
/* IV + CBC(data + PKCS#7 padding): length rounded down to 16, plus 32. */
QUENZ_PDF_API int QuenzPdfAESCBCEncrypt(QuenzPdfAESCBC_st* context, const uint8_t* data, uint64_t length,
                                        uint8_t** out, uint64_t* outLength);
/* -70 for a length below 32 or not a multiple of 16, or bad padding. */
QUENZ_PDF_API int QuenzPdfAESCBCDecrypt(QuenzPdfAESCBC_st* context, const uint8_t* data, uint64_t length,
                                        uint8_t** out, uint64_t* outLength);
/* Streaming decryption: the last whole block waits until Final, which
 * removes the padding (-70 when malformed or incomplete). */
QUENZ_PDF_API int QuenzPdfAESCBCDecryptUpdate(QuenzPdfAESCBC_st* context, const uint8_t* data,
                                              uint32_t length, uint8_t** out, uint32_t* outLength);
QUENZ_PDF_API int QuenzPdfAESCBCDecryptFinal(QuenzPdfAESCBC_st* context, uint8_t** out, uint32_t* outLength);
/* Streaming encryption: the first output begins with the IV; Final pads. */
QUENZ_PDF_API int QuenzPdfAESCBCEncryptUpdate(QuenzPdfAESCBC_st* context, const uint8_t* data,
                                              uint32_t length, uint8_t** out, uint32_t* outLength);
QUENZ_PDF_API int QuenzPdfAESCBCEncryptFinal(QuenzPdfAESCBC_st* context, uint8_t** out, uint32_t* outLength);

/* NULL for a NULL key or a length outside 1..256. */
QUENZ_PDF_API QuenzPdfRC4_st* QuenzPdfNewRC4(const uint8_t* key, int keyLength);
/* XORs the keystream into output (input and output may be the same). */
QUENZ_PDF_API int QuenzPdfRC4Encrypt(QuenzPdfRC4_st* state, const uint8_t* input, uint32_t length,
                                     uint8_t* output);
QUENZ_PDF_API int QuenzPdfFreeRC4(QuenzPdfRC4_st* state);

QUENZ_PDF_API QuenzPdfMD5_st* QuenzPdfNewMD5(void);
QUENZ_PDF_API int QuenzPdfFreeMD5(QuenzPdfMD5_st* context);
/* -2 for a NULL context or NULL data (also with length 0). */
QUENZ_PDF_API int QuenzPdfMD5Update(QuenzPdfMD5_st* context, const void* data, uint32_t length);
/* The digest so far; the context is not reset. */
QUENZ_PDF_API int QuenzPdfMD5Finish(QuenzPdfMD5_st* context, uint8_t digest[16]);
QUENZ_PDF_API int QuenzPdfMD5(const void* data, uint32_t length, uint8_t digest[16]);

/* ---- Random-number generators ----------------------------------------------
 * Library symbol: GenerateRandom. The most recently registered one is used;
 * the built-in one reads /dev/urandom. */
typedef int (*QuenzPdfGenerateRandomFunc)(void* userData, uint32_t count, void* buffer);

QUENZ_PDF_API int QuenzPdfRegisterRandomHandler(void* userData, QuenzPdfGenerateRandomFunc generate,
                                                uint32_t* id);
QUENZ_PDF_API int QuenzPdfRegisterRandomHandlerByDll(const char* libraryPath, uint32_t* id);
QUENZ_PDF_API int QuenzPdfUnregisterRandomHandler(uint32_t id);
/* count random bytes from the current handler: -2 for a NULL buffer, -73
 * without a handler; a count of 0 returns 0 at once. */
QUENZ_PDF_API int QuenzPdfGenerateRandom(uint32_t count, void* buffer);

/* ---- Signature verification -------------------------------------------------
 * Library symbols: VerifySignatureIsSupport, VerifySignature (both required).
 * VerifySignature answers 0 for a valid signature, else a negative code; it
 * reads the byte ranges from signedBytes (a stream over the whole document)
 * and stores the signer certificate, a signing-time kind and text, and on
 * failure an error text, each allocated with QuenzPdfMalloc. */
typedef int (*QuenzPdfVerifySignatureIsSupportFunc)(void* userData, QuenzPdfFile_st* document,
                                                    QuenzPdfSignatureField_st* field, uint32_t level,
                                                    const char* subFilter);
typedef int (*QuenzPdfVerifySignatureFunc)(void* userData, QuenzPdfFile_st* document,
                                           QuenzPdfSignatureField_st* field, uint32_t level,
                                           const char* subFilter, QuenzPdfInputStream_st* signedBytes,
                                           const uint64_t* byteRange, uint32_t byteRangeCount,
                                           const uint8_t* signature, uint32_t signatureLength,
                                           uint8_t** certificate, uint32_t* certificateLength,
                                           int* signingTimeKind, char** signingTime, char** errorText);

QUENZ_PDF_API int QuenzPdfRegisterVerifySignatureHandler(int front, void* userData,
                                                         QuenzPdfVerifySignatureIsSupportFunc isSupport,
                                                         QuenzPdfVerifySignatureFunc verify, uint32_t* id);
QUENZ_PDF_API int QuenzPdfRegisterVerifySignatureHandlerByDll(int front, const char* libraryPath,
                                                              uint32_t* id);
QUENZ_PDF_API int QuenzPdfUnregisterVerifySignatureHandler(uint32_t id);

/* ---- Images ----------------------------------------------------------------
 * Library symbols: BitmapIsSupport, Bitmap2PdfStream (both required). Each
 * callback positions the picture stream itself. */
typedef int (*QuenzPdfImageIsSupportFunc)(void* userData, QuenzPdfInputStream_st* picture);
typedef int (*QuenzPdfImageToPdfStreamFunc)(void* userData, QuenzPdfFile_st* document,
                                            QuenzPdfInputStream_st* picture, QuenzPdfObject_st** image);

QUENZ_PDF_API int QuenzPdfRegisterImageHandler(int front, void* userData,
                                               QuenzPdfImageIsSupportFunc isSupport,
                                               QuenzPdfImageToPdfStreamFunc toPdfStream, uint32_t* id);
QUENZ_PDF_API int QuenzPdfRegisterImageHandlerByDll(int front, const char* libraryPath, uint32_t* id);
QUENZ_PDF_API int QuenzPdfUnregisterImageHandler(uint32_t id);

/* ---- Text search -------------------------------------------------------------
 * Library symbols: NewSearchTextIteratorContext, FreeSearchTextIteratorContext,
 * SearchTextInit, SearchNextText, GetSearchResult (all required). The most
 * recently registered one is used. */
typedef void* (*QuenzPdfNewSearchTextContextFunc)(void* userData, const char* keyword, uint32_t flags);
typedef int (*QuenzPdfFreeSearchTextContextFunc)(void* context);
typedef int (*QuenzPdfSearchTextInitFunc)(void* context, QuenzPdfFile_st* document, QuenzPdfPage_st* page,
                                          QuenzPdfObject_st* contentStream);
typedef int (*QuenzPdfSearchNextTextFunc)(void* context, QuenzPdfFile_st* document);
typedef int (*QuenzPdfGetSearchResultFunc)(void* context, QuenzPdfPage_st** page, char** x1, char** y1,
                                           char** x2, char** y2);

QUENZ_PDF_API int QuenzPdfRegisterSearchTextHandler(void* userData,
                                                    QuenzPdfNewSearchTextContextFunc newContext,
                                                    QuenzPdfFreeSearchTextContextFunc freeContext,
                                                    QuenzPdfSearchTextInitFunc init,
                                                    QuenzPdfSearchNextTextFunc next,
                                                    QuenzPdfGetSearchResultFunc result, uint32_t* id);
QUENZ_PDF_API int QuenzPdfRegisterSearchTextHandlerByDll(const char* libraryPath, uint32_t* id);
QUENZ_PDF_API int QuenzPdfUnregisterSearchTextHandler(uint32_t id);

/* ---- Search-text fonts ----------------------------------------------------------
 * Library symbols: SearchTextFontIsSupport, SearchTextFontGetTextInfo (both
 * required). 0xFFFFFFFF in codePoints stands for a code without Unicode. */
typedef int (*QuenzPdfSearchTextFontIsSupportFunc)(void* userData, QuenzPdfFile_st* document,
                                                   QuenzPdfObject_st* font);
typedef int (*QuenzPdfSearchTextFontGetTextInfoFunc)(void* userData, QuenzPdfFile_st* document,
                                                     QuenzPdfObject_st* font, const uint8_t* bytes,
                                                     uint32_t length, uint32_t** codePoints,
                                                     uint32_t* codePointCount, uint32_t** widths,
                                                     uint32_t** perCodeCounts, uint32_t* codeCount,
                                                     char** bboxLowerLeftX, char** bboxLowerLeftY,
                                                     char** bboxUpperRightX, char** bboxUpperRightY);

QUENZ_PDF_API int QuenzPdfRegisterSearchTextFontHandler(int front, void* userData,
                                                        QuenzPdfSearchTextFontIsSupportFunc isSupport,
                                                        QuenzPdfSearchTextFontGetTextInfoFunc getTextInfo,
                                                        uint32_t* id);
QUENZ_PDF_API int QuenzPdfRegisterSearchTextFontHandlerByDll(int front, const char* libraryPath,
                                                             uint32_t* id);
QUENZ_PDF_API int QuenzPdfUnregisterSearchTextFontHandler(uint32_t id);

#ifdef __cplusplus
}
#endif

#endif /* QUENZ_PDF_HANDLER_H */
