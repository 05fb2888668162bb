// The exported crypto functions: argument checks, then one call inside.
#include "core/edge.h"
#include "crypto/aes.h"
#include "crypto/cipher_dispatch.h"
#include "crypto/random.h"
#include "crypto/rc4_md5.h"

using namespace quenz::pdf;

extern "C" {

// Gives C callers plain functions over the PDF cipher handler, AES, RC4, MD5 and the random
// source. Bodies are lambdas run by pdf_c_edge, or by pdf_c_edge_ptr when the result is a pointer,
// so a status code or a pointer is what crosses the C boundary. State lives in handles: a New or
// Init call sets one up, and later calls pass it back until it is freed. Long data can go through
// Update calls followed by Final, while the one-shot calls take the whole buffer at once.
int QuenzPdfFileCheckStandardSecurityRight(QuenzPdfFile_st* file, uint32_t rights) {
    return pdf_c_edge([&] { return file_check_standard_security_right(file, rights); });
}

int QuenzPdfNewCipherHandler(QuenzPdfFile_st* document, QuenzPdfObject_st* encryptDictionary,
                             QuenzPdfCipherHandler_st** handler) {
    return pdf_c_edge([&] { return new_cipher_handler(document, encryptDictionary, handler); });
}

int QuenzPdfFreeCipherHandler(QuenzPdfCipherHandler_st* handler) {
    return pdf_c_edge([&] { return free_cipher_handler(handler); });
}

// The password is bytes plus a length, and nothing here rejects a length of 0, which matters
// because PDF files are often encrypted with an empty user password.
int QuenzPdfCipherHandlerVerifyUserPassword(QuenzPdfCipherHandler_st* handler, const void* password,
                                            uint32_t length) {
    return pdf_c_edge([&] { return cipher_handler_verify_user_password(handler, password, length); });
}

int QuenzPdfCipherHandlerVerifyOwnerPassword(QuenzPdfCipherHandler_st* handler, const void* password,
                                             uint32_t length) {
    return pdf_c_edge([&] { return cipher_handler_verify_owner_password(handler, password, length); });
}

// number and generation must be those of the object that holds the data: PDF's RC4 and 128-bit AES
// schemes mix both into the key, so bytes of object 12 0 decrypted as 13 0 come out as garbage.
// Lengths are 64 bits because the whole input goes in one call.
int QuenzPdfCipherHandlerDecrypt(QuenzPdfCipherHandler_st* handler, QuenzPdfObject_st* cryptFilter,
                                 uint32_t streamFlag, uint64_t number, uint32_t generation,
                                 const uint8_t* data, uint64_t length, uint8_t** out, uint64_t* outLength) {
    return pdf_c_edge([&] {
        return cipher_handler_decrypt(handler, cryptFilter, streamFlag, number, generation, data, length, out,
                                      outLength);
    });
}

int QuenzPdfCipherHandlerEncrypt(QuenzPdfCipherHandler_st* handler, QuenzPdfObject_st* cryptFilter,
                                 uint32_t streamFlag, uint64_t number, uint32_t generation,
                                 const uint8_t* data, uint64_t length, uint8_t** out, uint64_t* outLength) {
    return pdf_c_edge([&] {
        return cipher_handler_encrypt(handler, cryptFilter, streamFlag, number, generation, data, length, out,
                                      outLength);
    });
}

// Binds handler, crypt filter and object numbers into context once, which is why Update and Final
// take the context alone. Run Init, then Update on the chunks in order, then Final, and release
// the context with QuenzPdfCipherHandlerFreeDecryptHandle; QuenzPdfFreeCipherHandler takes another
// type.
int QuenzPdfCipherHandlerDecryptInit(QuenzPdfCipherHandler_st* handler, QuenzPdfObject_st* cryptFilter,
                                     uint32_t streamFlag, uint64_t number, uint32_t generation,
                                     QuenzPdfCipherDecryptContext_st** context) {
    return pdf_c_edge([&] {
        return cipher_handler_decrypt_init(handler, cryptFilter, streamFlag, number, generation, context);
    });
}

int QuenzPdfCipherHandlerDecryptUpdate(QuenzPdfCipherDecryptContext_st* context, const uint8_t* data,
                                       uint32_t length, uint8_t** out, uint32_t* outLength) {
    return pdf_c_edge([&] { return cipher_handler_decrypt_update(context, data, length, out, outLength); });
}

int QuenzPdfCipherHandlerDecryptFinal(QuenzPdfCipherDecryptContext_st* context, uint8_t** out,
                                      uint32_t* outLength) {
    return pdf_c_edge([&] { return cipher_handler_decrypt_final(context, out, outLength); });
}

int QuenzPdfCipherHandlerFreeDecryptHandle(QuenzPdfCipherDecryptContext_st* context) {
    return pdf_c_edge([&] { return cipher_handler_free_decrypt_handle(context); });
}

// With a pointer as the result, null is the sign of failure and no status code explains it. The
// returned type is the one the QuenzPdfStreamFilter functions accept.
QuenzPdfStreamFilter_st* QuenzPdfNewCipherHandlerStreamFilter(uint32_t mode, QuenzPdfFile_st* document,
                                                              QuenzPdfObject_st* stream, uint64_t number,
                                                              uint32_t generation) {
    return pdf_c_edge_ptr(
        [&] { return new_cipher_handler_stream_filter(mode, document, stream, number, generation); });
}

// The caller supplies the storage for context, unlike the New calls below, so there is no matching
// Free. Init must succeed before the context is used on a block.
int QuenzPdfAESInit(QuenzPdfAES_st* context, const uint8_t* key, uint32_t keyLength) {
    return pdf_c_edge([&] { return aes_context_init(context, key, keyLength); });
}

int QuenzPdfAESEncrypt(const QuenzPdfAES_st* context, const uint8_t input[16], uint8_t output[16]) {
    return pdf_c_edge([&] { return aes_encrypt(context, input, output); });
}

int QuenzPdfAESDecrypt(const QuenzPdfAES_st* context, const uint8_t input[16], uint8_t output[16]) {
    return pdf_c_edge([&] { return aes_decrypt(context, input, output); });
}

// The direction is fixed by which New call made the context, but both return QuenzPdfAESCBC_st, so
// the compiler does not notice a decrypt context passed to an encrypt function.
QuenzPdfAESCBC_st* QuenzPdfAESCBCEncryptNew(const uint8_t* key, uint32_t keyLength) {
    return pdf_c_edge_ptr([&] { return aescbc_encrypt_new(key, keyLength); });
}

QuenzPdfAESCBC_st* QuenzPdfAESCBCDecryptNew(const uint8_t* key, uint32_t keyLength) {
    return pdf_c_edge_ptr([&] { return aescbc_decrypt_new(key, keyLength); });
}

int QuenzPdfAESCBCFree(QuenzPdfAESCBC_st* context) {
    return pdf_c_edge([&] { return aescbc_free(context); });
}

int QuenzPdfAESCBCEncrypt(QuenzPdfAESCBC_st* context, const uint8_t* data, uint64_t length, uint8_t** out,
                          uint64_t* outLength) {
    return pdf_c_edge([&] { return aescbc_encrypt(context, data, length, out, outLength); });
}

int QuenzPdfAESCBCDecrypt(QuenzPdfAESCBC_st* context, const uint8_t* data, uint64_t length, uint8_t** out,
                          uint64_t* outLength) {
    return pdf_c_edge([&] { return aescbc_decrypt(context, data, length, out, outLength); });
}

int QuenzPdfAESCBCDecryptUpdate(QuenzPdfAESCBC_st* context, const uint8_t* data, uint32_t length,
                                uint8_t** out, uint32_t* outLength) {
    return pdf_c_edge([&] { return aescbc_decrypt_update(context, data, length, out, outLength); });
}

int QuenzPdfAESCBCDecryptFinal(QuenzPdfAESCBC_st* context, uint8_t** out, uint32_t* outLength) {
    return pdf_c_edge([&] { return aescbc_decrypt_final(context, out, outLength); });
}

int QuenzPdfAESCBCEncryptUpdate(QuenzPdfAESCBC_st* context, const uint8_t* data, uint32_t length,
                                uint8_t** out, uint32_t* outLength) {
    return pdf_c_edge([&]() -> int {
        // Null data is accepted only with length 0: null with length 0 goes on to
        // aescbc_encrypt_update, null with length 5 returns QUENZ_PDF_E_ARGUMENT.
        if (!context || (!data && length) || !out || !outLength) return QUENZ_PDF_E_ARGUMENT;
        return aescbc_encrypt_update(context, data, length, out, outLength);
    });
}

int QuenzPdfAESCBCEncryptFinal(QuenzPdfAESCBC_st* context, uint8_t** out, uint32_t* outLength) {
    return pdf_c_edge([&]() -> int {
        if (!context || !out || !outLength) return QUENZ_PDF_E_ARGUMENT;
        return aescbc_encrypt_final(context, out, outLength);
    });
}

QuenzPdfRC4_st* QuenzPdfNewRC4(const uint8_t* key, int keyLength) {
    return pdf_c_edge_ptr([&] { return new_rc4(key, keyLength); });
}

// RC4 XORs with a keystream, so the same call also decrypts and output needs length bytes. The
// state moves on: 10 bytes and then 20 give the same result as 30 at once, so an independent
// message needs a new state.
int QuenzPdfRC4Encrypt(QuenzPdfRC4_st* state, const uint8_t* input, uint32_t length, uint8_t* output) {
    return pdf_c_edge([&] { return rc4_encrypt(state, input, length, output); });
}

int QuenzPdfFreeRC4(QuenzPdfRC4_st* state) {
    return pdf_c_edge([&] { return free_rc4(state); });
}

QuenzPdfMD5_st* QuenzPdfNewMD5() {
    return pdf_c_edge_ptr([&] { return new_md5(); });
}

int QuenzPdfFreeMD5(QuenzPdfMD5_st* context) {
    return pdf_c_edge([&] { return free_md5(context); });
}

int QuenzPdfMD5Update(QuenzPdfMD5_st* context, const void* data, uint32_t length) {
    return pdf_c_edge([&] { return md5_update(context, data, length); });
}

// MD5 yields 16 bytes, and the [16] is a plain pointer to the compiler, so the caller must provide
// that room.
int QuenzPdfMD5Finish(QuenzPdfMD5_st* context, uint8_t digest[16]) {
    return pdf_c_edge([&] { return md5_finish(context, digest); });
}

int QuenzPdfMD5(const void* data, uint32_t length, uint8_t digest[16]) {
    return pdf_c_edge([&] { return md5_digest(data, length, digest); });
}

// count comes before buffer, the reverse of the data and length order used by the calls above.
int QuenzPdfGenerateRandom(uint32_t count, void* buffer) {
    return pdf_c_edge([&] { return generate_random(count, buffer); });
}

}  // extern "C"
