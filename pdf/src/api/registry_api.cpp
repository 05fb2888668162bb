// The exported registry functions: argument checks, then one call inside.
#include "core/edge.h"
#include "registry/registries.h"

using namespace quenz::pdf;

extern "C" {

// Encode and decode share one set of function types: encode and decode have the same type, as do
// the two updates and the two finals. Swapping a pair still compiles, so the argument order has to
// be checked by eye when this list changes.
int QuenzPdfRegisterStreamFilterHandler(
    int front, void* userData, QuenzPdfStreamFilterIsSupportFunc isSupport,
    QuenzPdfNewStreamFilterFunc newFilter, QuenzPdfFreeStreamFilterFunc freeFilter,
    QuenzPdfStreamFilterCodeFunc encode, QuenzPdfStreamFilterUpdateFunc encodeUpdate,
    QuenzPdfStreamFilterFinalFunc encodeFinal, QuenzPdfStreamFilterCodeFunc decode,
    QuenzPdfStreamFilterUpdateFunc decodeUpdate, QuenzPdfStreamFilterFinalFunc decodeFinal, uint32_t* id) {
    return pdf_c_edge([&] {
        // The callbacks are passed by position in the order of the exported signature. None is
        // tested for null here, and userData is handed over without being looked at.
        return register_stream_filter_handler(front, userData, isSupport, newFilter, freeFilter, encode,
                                              encodeUpdate, encodeFinal, decode, decodeUpdate, decodeFinal,
                                              id);
    });
}

// This takes a library path in place of userData and the callbacks; front and id keep the roles
// they have in the direct registration.
int QuenzPdfRegisterStreamFilterHandlerByDll(int front, const char* libraryPath, uint32_t* id) {
    return pdf_c_edge([&] { return register_stream_filter_handler_by_dll(front, libraryPath, id); });
}

// The id is passed by value and goes to the stream filter registry alone. Every kind of handler in
// this API has its own unregister function, so callers must remember which kind an id was issued
// for.
int QuenzPdfUnregisterStreamFilterHandler(uint32_t id) {
    return pdf_c_edge([&] { return unregister_stream_filter_handler(id); });
}

// The encrypt and decrypt halves use the same five function types in the same order, and the user
// and owner password checks share one type. The compiler therefore cannot notice if two of them
// are exchanged.
int QuenzPdfRegisterCipherHandler(
    int front, void* userData, QuenzPdfNewCipherHandlerFunc newHandler,
    QuenzPdfFreeCipherHandlerFunc freeHandler, QuenzPdfCipherHandlerIsSupportFunc isSupport,
    QuenzPdfCipherHandlerVerifyPasswordFunc verifyUserPassword,
    QuenzPdfCipherHandlerVerifyPasswordFunc verifyOwnerPassword,
    QuenzPdfCipherHandlerCryptInitFunc encryptInit, QuenzPdfCipherHandlerCryptUpdateFunc encryptUpdate,
    QuenzPdfCipherHandlerCryptFinalFunc encryptFinal, QuenzPdfCipherHandlerFreeContextFunc freeEncryptContext,
    QuenzPdfCipherHandlerCryptFunc encrypt, QuenzPdfCipherHandlerCryptInitFunc decryptInit,
    QuenzPdfCipherHandlerCryptUpdateFunc decryptUpdate, QuenzPdfCipherHandlerCryptFinalFunc decryptFinal,
    QuenzPdfCipherHandlerFreeContextFunc freeDecryptContext, QuenzPdfCipherHandlerCryptFunc decrypt,
    uint32_t* id) {
    return pdf_c_edge([&] {
        // Keep this order in step with the signature above: five callbacks for encryption come
        // first, then the matching five for decryption. Within each half the order is init,
        // update, final, free context, and the one-call form.
        return register_cipher_handler(front, userData, newHandler, freeHandler, isSupport,
                                       verifyUserPassword, verifyOwnerPassword, encryptInit, encryptUpdate,
                                       encryptFinal, freeEncryptContext, encrypt, decryptInit, decryptUpdate,
                                       decryptFinal, freeDecryptContext, decrypt, id);
    });
}

// The path is forwarded as given, without a test for null or empty text at this level.
int QuenzPdfRegisterCipherHandlerByDll(int front, const char* libraryPath, uint32_t* id) {
    return pdf_c_edge([&] { return register_cipher_handler_by_dll(front, libraryPath, id); });
}

int QuenzPdfUnregisterCipherHandler(uint32_t id) {
    return pdf_c_edge([&] { return unregister_cipher_handler(id); });
}

// Registration of a random handler has no front argument and no isSupport callback, unlike that of
// filters, ciphers, signatures and images. One generate function and its userData are all that is
// handed over.
int QuenzPdfRegisterRandomHandler(void* userData, QuenzPdfGenerateRandomFunc generate, uint32_t* id) {
    return pdf_c_edge([&] { return register_random_handler(userData, generate, id); });
}

// As in the direct form, there is no front argument, so the path comes first here. Code copied
// from one of the other library variants needs that argument removed.
int QuenzPdfRegisterRandomHandlerByDll(const char* libraryPath, uint32_t* id) {
    return pdf_c_edge([&] { return register_random_handler_by_dll(libraryPath, id); });
}

int QuenzPdfUnregisterRandomHandler(uint32_t id) {
    return pdf_c_edge([&] { return unregister_random_handler(id); });
}

// isSupport and verify have different types, so exchanging them is normally caught when compiling,
// unlike the paired callbacks of the cipher registration.
int QuenzPdfRegisterVerifySignatureHandler(int front, void* userData,
                                           QuenzPdfVerifySignatureIsSupportFunc isSupport,
                                           QuenzPdfVerifySignatureFunc verify, uint32_t* id) {
    return pdf_c_edge(
        [&] { return register_verify_signature_handler(front, userData, isSupport, verify, id); });
}

int QuenzPdfRegisterVerifySignatureHandlerByDll(int front, const char* libraryPath, uint32_t* id) {
    return pdf_c_edge([&] { return register_verify_signature_handler_by_dll(front, libraryPath, id); });
}

int QuenzPdfUnregisterVerifySignatureHandler(uint32_t id) {
    return pdf_c_edge([&] { return unregister_verify_signature_handler(id); });
}

// The handler consists of two callbacks, isSupport and toPdfStream, which receive no test here.
// The id pointer is also passed on untested.
int QuenzPdfRegisterImageHandler(int front, void* userData, QuenzPdfImageIsSupportFunc isSupport,
                                 QuenzPdfImageToPdfStreamFunc toPdfStream, uint32_t* id) {
    return pdf_c_edge([&] { return register_image_handler(front, userData, isSupport, toPdfStream, id); });
}

int QuenzPdfRegisterImageHandlerByDll(int front, const char* libraryPath, uint32_t* id) {
    return pdf_c_edge([&] { return register_image_handler_by_dll(front, libraryPath, id); });
}

int QuenzPdfUnregisterImageHandler(uint32_t id) {
    return pdf_c_edge([&] { return unregister_image_handler(id); });
}

// Here the handler is a set of five callbacks around a context: one makes it, one frees it, and
// init, next and result make up the search between. There is no front argument and no isSupport
// callback.
int QuenzPdfRegisterSearchTextHandler(void* userData, QuenzPdfNewSearchTextContextFunc newContext,
                                      QuenzPdfFreeSearchTextContextFunc freeContext,
                                      QuenzPdfSearchTextInitFunc init, QuenzPdfSearchNextTextFunc next,
                                      QuenzPdfGetSearchResultFunc result, uint32_t* id) {
    return pdf_c_edge([&] {
        return register_search_text_handler(userData, newContext, freeContext, init, next, result, id);
    });
}

int QuenzPdfRegisterSearchTextHandlerByDll(const char* libraryPath, uint32_t* id) {
    return pdf_c_edge([&] { return register_search_text_handler_by_dll(libraryPath, id); });
}

int QuenzPdfUnregisterSearchTextHandler(uint32_t id) {
    return pdf_c_edge([&] { return unregister_search_text_handler(id); });
}

// This registry is separate from the one for text search handlers, despite the similar names. It
// takes front and isSupport, which the other does not, and is undone by
// QuenzPdfUnregisterSearchTextFontHandler.
int QuenzPdfRegisterSearchTextFontHandler(int front, void* userData,
                                          QuenzPdfSearchTextFontIsSupportFunc isSupport,
                                          QuenzPdfSearchTextFontGetTextInfoFunc getTextInfo, uint32_t* id) {
    return pdf_c_edge(
        [&] { return register_search_text_font_handler(front, userData, isSupport, getTextInfo, id); });
}

int QuenzPdfRegisterSearchTextFontHandlerByDll(int front, const char* libraryPath, uint32_t* id) {
    return pdf_c_edge([&] { return register_search_text_font_handler_by_dll(front, libraryPath, id); });
}

// Forwards to the font registry; an id from QuenzPdfRegisterSearchTextHandler belongs to
// QuenzPdfUnregisterSearchTextHandler instead.
int QuenzPdfUnregisterSearchTextFontHandler(uint32_t id) {
    return pdf_c_edge([&] { return unregister_search_text_font_handler(id); });
}

}  // extern "C"
