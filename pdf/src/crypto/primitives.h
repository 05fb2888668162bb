// The library's own AES (FIPS 197) with the CBC layer of PDF encryption,
// RC4 and MD5 (RFC 1321). Plain functions over contexts in library memory;
// no locks. Contexts are wiped before they are freed.
#pragma once

#include <cstdint>

#include "core/allocator.h"
#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

struct QuenzPdfAESCBC_st {
    QuenzPdfAES_st aes;
    uint8_t chain[16];     // the IV at first, then the last ciphertext block
    uint32_t iv_received;  // decryption: IV bytes seen so far (16 once complete)
    uint8_t pending[16];   // streaming: bytes waiting for a whole block
    uint32_t pending_count;
    uint32_t iv_sent;  // streaming encryption: the IV has gone out
};

struct QuenzPdfRC4_st {
    uint8_t s[256];
    uint8_t i;
    uint8_t j;
};

struct QuenzPdfMD5_st {
    uint32_t state[4];
    uint8_t block[128];
    uint32_t block_length;
    uint64_t bit_length;
};

namespace quenz::pdf {

// Overwrites memory in a way the compiler may not drop.
void wipe(void* p, uint64_t n) noexcept;

// Wipes a context in library memory and frees it; NULL is fine.
template <class T>
int free_wiped(T* context) noexcept {
    if (!context) return QUENZ_PDF_OK;
    wipe(context, sizeof *context);
    lib_free(context);
    return QUENZ_PDF_OK;
}

}  // namespace quenz::pdf
