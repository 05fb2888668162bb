// AES: key schedules, blocks and CBC runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

namespace quenz::pdf {

// Declares AES at three levels: a key schedule, single 16-byte blocks, and CBC runs over longer
// data. aes_context_init has to fill a context before the block calls can read it; they take it
// const, so one schedule serves many blocks. CBC contexts are made separately for encrypting and
// decrypting and go back through aescbc_free. Each direction has a one-shot call with 64-bit
// lengths and an update and final pair with 32-bit ones.
int aes_context_init(QuenzPdfAES_st* context, const uint8_t* key, uint32_t keyLength);
int aes_encrypt(const QuenzPdfAES_st* context, const uint8_t input[16], uint8_t output[16]);
int aes_decrypt(const QuenzPdfAES_st* context, const uint8_t input[16], uint8_t output[16]);
QuenzPdfAESCBC_st* aescbc_encrypt_new(const uint8_t* key, uint32_t keyLength);
QuenzPdfAESCBC_st* aescbc_decrypt_new(const uint8_t* key, uint32_t keyLength);
int aescbc_free(QuenzPdfAESCBC_st* context);
int aescbc_encrypt(QuenzPdfAESCBC_st* context, const uint8_t* data, uint64_t length, uint8_t** out,
                   uint64_t* outLength);
int aescbc_decrypt(QuenzPdfAESCBC_st* context, const uint8_t* data, uint64_t length, uint8_t** out,
                   uint64_t* outLength);
int aescbc_decrypt_update(QuenzPdfAESCBC_st* context, const uint8_t* data, uint32_t length, uint8_t** out,
                          uint32_t* outLength);
int aescbc_decrypt_final(QuenzPdfAESCBC_st* context, uint8_t** out, uint32_t* outLength);
int aescbc_encrypt_update(QuenzPdfAESCBC_st* context, const uint8_t* data, uint32_t length, uint8_t** out,
                          uint32_t* outLength);
int aescbc_encrypt_final(QuenzPdfAESCBC_st* context, uint8_t** out, uint32_t* outLength);

}  // namespace quenz::pdf
