// RC4 and MD5.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

namespace quenz::pdf {

// Declares RC4 and MD5 over contexts that the caller makes, feeds in order and frees, plus
// md5_digest, which does the whole MD5 sequence for data held in one piece.
QuenzPdfRC4_st* new_rc4(const uint8_t* key, int keyLength);
int rc4_encrypt(QuenzPdfRC4_st* state, const uint8_t* input, uint32_t length, uint8_t* output);
int free_rc4(QuenzPdfRC4_st* state);
QuenzPdfMD5_st* new_md5();
int free_md5(QuenzPdfMD5_st* context);
int md5_update(QuenzPdfMD5_st* context, const void* data, uint32_t length);
int md5_finish(QuenzPdfMD5_st* context, uint8_t digest[16]);
int md5_digest(const void* data, uint32_t length, uint8_t digest[16]);

}  // namespace quenz::pdf
