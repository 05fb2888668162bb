// The seven process-wide handler registries and their slot layouts.
#pragma once

#include "registry/handler_registry.h"

namespace quenz::pdf {

namespace filter_slot {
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
    count
};
}
namespace cipher_slot {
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
enum : size_t { new_context, free_context, init, next, result, count };
}
namespace font_slot {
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
void unload_registries() noexcept;

}  // namespace quenz::pdf

// Built-in stream filters, registered at load (hidden, not exported).
extern "C" int QuenzPdfRegesterFlateDecode(uint32_t* id);
extern "C" int QuenzPdfRegesterASCIIHexDecode(uint32_t* id);
// The built-in password cipher handler and random source.
extern "C" int QuenzPdfRegesterStandardPasswordCipherHandler(uint32_t* id);
extern "C" int QuenzPdfRegesterDefaultRandom(uint32_t* id);
