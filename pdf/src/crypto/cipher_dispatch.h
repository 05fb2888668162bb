// The document ciphers through the registered cipher handlers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

namespace quenz::pdf {

// Declares the calls that lead from an encryption dictionary to ciphered or plain data through a
// cipher handler. A handler is made first and then given a user or owner password; the standard
// handler refuses to cipher until one has been accepted. Whole buffers go through a single encrypt
// or decrypt call, while data arriving in parts needs a decrypt context that is made by init, fed
// by update, ended by final and then freed.
int new_cipher_handler(QuenzPdfFile_st* doc, QuenzPdfObject_st* encryptDictionary,
                       QuenzPdfCipherHandler_st** handler);
int free_cipher_handler(QuenzPdfCipherHandler_st* handler);
int cipher_handler_verify_user_password(QuenzPdfCipherHandler_st* handler, const void* password,
                                        uint32_t length);
int cipher_handler_verify_owner_password(QuenzPdfCipherHandler_st* handler, const void* password,
                                         uint32_t length);
// In the standard handler a non-null cryptFilter overrides the document's own method; without one,
// a nonzero streamFlag picks the stream method and zero the string method.
int cipher_handler_decrypt(QuenzPdfCipherHandler_st* handler, QuenzPdfObject_st* cryptFilter,
                           uint32_t streamFlag, uint64_t number, uint32_t generation, const uint8_t* data,
                           uint64_t length, uint8_t** out, uint64_t* outLength);
int cipher_handler_encrypt(QuenzPdfCipherHandler_st* handler, QuenzPdfObject_st* cryptFilter,
                           uint32_t streamFlag, uint64_t number, uint32_t generation, const uint8_t* data,
                           uint64_t length, uint8_t** out, uint64_t* outLength);
int cipher_handler_decrypt_init(QuenzPdfCipherHandler_st* handler, QuenzPdfObject_st* cryptFilter,
                                uint32_t streamFlag, uint64_t number, uint32_t generation,
                                QuenzPdfCipherDecryptContext_st** context);
int cipher_handler_decrypt_update(QuenzPdfCipherDecryptContext_st* context, const uint8_t* data,
                                  uint32_t length, uint8_t** out, uint32_t* outLength);
// The standard handler's final step leaves its context allocated, so the free call is still needed
// afterwards.
int cipher_handler_decrypt_final(QuenzPdfCipherDecryptContext_st* context, uint8_t** out,
                                 uint32_t* outLength);
int cipher_handler_free_decrypt_handle(QuenzPdfCipherDecryptContext_st* context);
QuenzPdfStreamFilter_st* new_cipher_handler_stream_filter(uint32_t mode, QuenzPdfFile_st* doc,
                                                          QuenzPdfObject_st* stream, uint64_t number,
                                                          uint32_t generation);
int file_check_standard_security_right(QuenzPdfFile_st* file, uint32_t rights);

}  // namespace quenz::pdf
