// The document's cipher handler: an instance of a registered cipher handler
// for one Encrypt dictionary, reference-counted so that a password check
// replacing the document's handler never frees one still in use by a
// stream decode or a decryption context.
#pragma once

#include <cstdint>

#include "registry/registries.h"

struct QuenzPdfCipherHandler_st {
    uint32_t refs;
    quenz::pdf::cipher_registry::record* record;  // counted
    void* instance;
};

struct QuenzPdfCipherDecryptContext_st {
    QuenzPdfCipherHandler_st* handler;  // counted
    void* context;
};

namespace quenz::pdf {

using cipher_handler = QuenzPdfCipherHandler_st;

cipher_handler* cipher_dup(cipher_handler* h) noexcept;
void cipher_release(cipher_handler* h) noexcept;

}  // namespace quenz::pdf
