// The seven process-wide handler registries and their slot layouts.
#pragma once

#include "registry/handler_registry.h"

namespace quenz::pdf {

namespace filter_slot {
// Each enumerator indexes a record's function table. Whoever reads a slot through fn names the
// function type itself, so that type has to agree with the callback stored there.
enum : size_t {
    is_support,
    make,
    free,
    encode,
    encode_update,
    encode_final,
    decode,
    decode_update,
    decode_final,
    // Has to stay last: enumerators count from 0, so it equals the number of slots above it, here
    // 9, and is the size given to filter_registry.
    count
};
}
namespace cipher_slot {
// These convert to size_t without a cast, so a slot of the wrong registry still compiles:
// is_support is 0 among the filters but 2 here.
enum : size_t {
    make,
    free,
    is_support,
    verify_user,
    verify_owner,
    encrypt_init,
    encrypt_update,
    encrypt_final,
    free_encrypt_context,
    encrypt,
    decrypt_init,
    decrypt_update,
    decrypt_final,
    free_decrypt_context,
    decrypt,
    count
};
}
namespace random_slot {
enum : size_t { generate, count };
}
namespace verify_slot {
enum : size_t { is_support, verify, count };
}
namespace image_slot {
enum : size_t { is_support, to_pdf_stream, count };
}
namespace search_slot {
// This is not the call order. In the built-in handler, next answers QUENZ_PDF_E_NOT_FOUND until
// init has run, and result has a rectangle only after next found a match; init clears it again.
enum : size_t { new_context, free_context, init, next, result, count };
}
namespace font_slot {
// The content interpreter selects a record whose is_support answers nonzero for the font, then
// holds that record while get_text_info runs.
enum : size_t { is_support, get_text_info, count };
}

using filter_registry = handler_registry<filter_slot::count>;
using cipher_registry = handler_registry<cipher_slot::count>;
using random_registry = handler_registry<random_slot::count>;
using verify_registry = handler_registry<verify_slot::count>;
using image_registry = handler_registry<image_slot::count>;
using search_registry = handler_registry<search_slot::count>;
using font_registry = handler_registry<font_slot::count>;

using filter_record = filter_registry::record;

// The accessors return references to registries that load_registries creates and unload_registries
// takes down, so use them only between the two.
filter_registry& stream_filter_handlers() noexcept;
cipher_registry& cipher_handlers() noexcept;
random_registry& random_handlers() noexcept;
verify_registry& verify_signature_handlers() noexcept;
image_registry& image_handlers() noexcept;
search_registry& search_text_handlers() noexcept;
font_registry& search_text_font_handlers() noexcept;

// Creating the registries and registering the built-in handlers, and the
// reverse; run by the library's load-time constructor and destructor.
void load_registries() noexcept;
// Being noexcept, it must deal with failures inside: an exception that left it would end the
// process through std::terminate.
void unload_registries() noexcept;

}  // namespace quenz::pdf

// Built-in stream filters, registered at load (hidden, not exported).
extern "C" int QuenzPdfRegesterFlateDecode(uint32_t* id);
extern "C" int QuenzPdfRegesterASCIIHexDecode(uint32_t* id);
// The built-in password cipher handler and random source.
extern "C" int QuenzPdfRegesterStandardPasswordCipherHandler(uint32_t* id);
extern "C" int QuenzPdfRegesterDefaultRandom(uint32_t* id);

namespace quenz::pdf {

// Behind the exported functions of the same names (src/api/).
int register_stream_filter_handler(
    int front, void* userData, QuenzPdfStreamFilterIsSupportFunc isSupport,
    QuenzPdfNewStreamFilterFunc newFilter, QuenzPdfFreeStreamFilterFunc freeFilter,
    QuenzPdfStreamFilterCodeFunc encode, QuenzPdfStreamFilterUpdateFunc encodeUpdate,
    QuenzPdfStreamFilterFinalFunc encodeFinal, QuenzPdfStreamFilterCodeFunc decode,
    QuenzPdfStreamFilterUpdateFunc decodeUpdate, QuenzPdfStreamFilterFinalFunc decodeFinal, uint32_t* id);
int register_stream_filter_handler_by_dll(int front, const char* libraryPath, uint32_t* id);
// The id alone does not tell which registry it came from, so pass it to the unregister function of
// the same kind of handler.
int unregister_stream_filter_handler(uint32_t id);
// The callbacks follow the order of cipher_slot. The encrypt and decrypt callbacks share their
// types pair by pair, as do the two password checks, so swapped arguments still compile.
int register_cipher_handler(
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
int register_cipher_handler_by_dll(int front, const char* libraryPath, uint32_t* id);
int unregister_cipher_handler(uint32_t id);
// Takes no support callback and no front, unlike the filter, cipher, signature, image and font
// registrations.
int register_random_handler(void* userData, QuenzPdfGenerateRandomFunc generate, uint32_t* id);
int register_random_handler_by_dll(const char* libraryPath, uint32_t* id);
int unregister_random_handler(uint32_t id);
int register_verify_signature_handler(int front, void* userData,
                                      QuenzPdfVerifySignatureIsSupportFunc isSupport,
                                      QuenzPdfVerifySignatureFunc verify, uint32_t* id);
int register_verify_signature_handler_by_dll(int front, const char* libraryPath, uint32_t* id);
int unregister_verify_signature_handler(uint32_t id);
int register_image_handler(int front, void* userData, QuenzPdfImageIsSupportFunc isSupport,
                           QuenzPdfImageToPdfStreamFunc toPdfStream, uint32_t* id);
int register_image_handler_by_dll(int front, const char* libraryPath, uint32_t* id);
int unregister_image_handler(uint32_t id);
// What newContext returns is the context handed to the other four callbacks. The built-in handler
// keeps its state there and registers with a null userData.
int register_search_text_handler(void* userData, QuenzPdfNewSearchTextContextFunc newContext,
                                 QuenzPdfFreeSearchTextContextFunc freeContext,
                                 QuenzPdfSearchTextInitFunc init, QuenzPdfSearchNextTextFunc next,
                                 QuenzPdfGetSearchResultFunc result, uint32_t* id);
int register_search_text_handler_by_dll(const char* libraryPath, uint32_t* id);
int unregister_search_text_handler(uint32_t id);
// AddText frees the arrays and texts getTextInfo hands out with free_memory, so they must come
// from the matching allocator. Each per-code count must be nonzero and their sum must equal the
// code point count: counts 1 and 2 need 3 code points. Widths are thousandths of the font size, so
// 500 at size 12 advances 6 units before scaling and spacing.
int register_search_text_font_handler(int front, void* userData,
                                      QuenzPdfSearchTextFontIsSupportFunc isSupport,
                                      QuenzPdfSearchTextFontGetTextInfoFunc getTextInfo, uint32_t* id);
int register_search_text_font_handler_by_dll(int front, const char* libraryPath, uint32_t* id);
int unregister_search_text_font_handler(uint32_t id);

}  // namespace quenz::pdf
