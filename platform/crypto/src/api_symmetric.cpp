// MACs, ciphers and password-based key derivation, computed in software
// whatever device is named:
//   MAC 0x80000      HMAC-SHA-256 (32-byte value; its parameter is not used)
//   cipher 0x2800000 AES-256-CBC, 32-byte key, 16-byte IV
//   cipher 0x4c00000 SM4-CBC, 16-byte key, 16-byte IV
//   padding 2        PKCS#7 (the default); 0 or 1 none
//   KDF 2            PBKDF2-HMAC with the parameter record's digest
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/kdf.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "api_export.h"
#include "digests.h"
#include "edge.h"
#include "handles.h"

// State of one MAC computation. The handle owns ctx, but has no destructor to free it;
// QuenzPKICryptoFreeMac does that. finished is set once a value has been computed and blocks
// further updates and finals.
struct QUENZ_PKI_MAC_HANDLE_st {
    static constexpr uint32_t kMagic = 0x514d4143;  // "QMAC"
    uint32_t magic = kMagic;
    EVP_MAC_CTX* ctx = nullptr;
    bool finished = false;
};

// State of one encryption or decryption. ctx needs an explicit free, as in the MAC handle. encrypt
// is kept so that a failing final step can pick the error code for its direction.
struct QUENZ_PKI_CIPHER_HANDLE_st {
    static constexpr uint32_t kMagic = 0x51434950;  // "QCIP"
    uint32_t magic = kMagic;
    EVP_CIPHER_CTX* ctx = nullptr;
    bool encrypt = true;
    bool started = false;  // padding is fixed at the first update
    bool finished = false;
};

using namespace quenz::pki;

namespace {

// Clears OpenSSL's error queue, then throws through fail. Being noreturn, it can end a branch
// without a return statement after it.
[[noreturn]] void openssl_failed(int code = QUENZ_PKI_ERR_FAILURE) {
    ERR_clear_error();
    fail(code);
}

// Maps the library's hash numbers to the names OpenSSL looks digests up by. An unknown number
// gives null, which QuenzPKIKDF reports as unsupported.
const char* digest_name(int alg) {
    switch (alg) {
        case QUENZ_PKI_HASH_SHA1:
            return "SHA1";
        case QUENZ_PKI_HASH_SHA256:
            return "SHA256";
        case QUENZ_PKI_HASH_SM3:
            return "SM3";
        default:
            return nullptr;
    }
}

// Common constructor behind both cipher functions. The checks run from algorithm to direction,
// pointers and key length, so an unknown algorithm is reported even when the key is wrong too. No
// IV length is passed: iv must point to 16 readable bytes.
QUENZ_PKI_CIPHER_HANDLE_st* new_cipher(int encrypt, int alg, const unsigned char* key,
                                       unsigned int key_length, const void* iv) {
    const EVP_CIPHER* cipher = nullptr;
    unsigned int needed = 0;
    switch (alg) {
        case QUENZ_PKI_CIPHER_AES256_CBC:
            cipher = EVP_aes_256_cbc();
            needed = 32;
            break;
        case QUENZ_PKI_CIPHER_SM4_CBC:
            cipher = EVP_sm4_cbc();
            needed = 16;
            break;
        default:
            fail(QUENZ_PKI_ERR_UNSUPPORTED);
    }
    if (encrypt != 0 && encrypt != 1) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
    if (key == nullptr || iv == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
    // The length must match exactly: a 16-byte key for AES-256 is refused with LENGTH_MISMATCH,
    // not extended.
    if (key_length != needed) fail(QUENZ_PKI_ERR_LENGTH_MISMATCH);
    auto h = std::make_unique<QUENZ_PKI_CIPHER_HANDLE_st>();
    h->ctx = EVP_CIPHER_CTX_new();
    h->encrypt = encrypt == 1;
    if (h->ctx == nullptr) fail(QUENZ_PKI_ERR_NO_MEMORY);
    if (EVP_CipherInit_ex(h->ctx, cipher, nullptr, key, static_cast<const unsigned char*>(iv), encrypt) !=
        1) {
        // The unique_ptr deletes only the handle structure, which has no destructor for ctx, so
        // the context is freed by hand before the throw.
        EVP_CIPHER_CTX_free(h->ctx);
        openssl_failed();
    }
    return h.release();
}

// Gate for padding, update and final: once a cipher is finished they are refused. Freeing does not
// pass through here, so finished ciphers can still be freed.
QUENZ_PKI_CIPHER_HANDLE_st& cipher_of(QUENZ_PKI_CIPHER_HANDLE_st* c) {
    QUENZ_PKI_CIPHER_HANDLE_st& h = live(c);
    if (h.finished) fail(QUENZ_PKI_ERR_OUT_OF_ORDER);
    return h;
}

}  // namespace

// ---- key derivation ------------------------------------------------------------

int QuenzPKIKDF(int alg, const QUENZ_PKI_KDF_PARAM_st* param, const void* password,
                unsigned int password_length, unsigned int key_length, unsigned char* key) {
    return int_call(__func__, [&] {
        if (alg != QUENZ_PKI_KDF_PBKDF2) fail(QUENZ_PKI_ERR_UNSUPPORTED);
        // An empty password or salt is allowed, even with a null pointer, as long as its length is
        // 0. Zero iterations and a zero key length are refused.
        if (param == nullptr || key == nullptr || key_length == 0 ||
            (password == nullptr && password_length > 0) || (param->salt == nullptr && param->salt_len > 0) ||
            param->iterations == 0)
            fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        const char* digest = digest_name(param->hash_alg);
        if (digest == nullptr) fail(QUENZ_PKI_ERR_UNSUPPORTED);
        EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "PBKDF2", nullptr);
        EVP_KDF_CTX* ctx = kdf != nullptr ? EVP_KDF_CTX_new(kdf) : nullptr;
        // The context holds its own reference to the algorithm, so the fetched object can be
        // dropped at once, whether or not the context was created.
        EVP_KDF_free(kdf);
        if (ctx == nullptr) openssl_failed(QUENZ_PKI_ERR_NO_MEMORY);
        static const unsigned char empty = 0;
        // The parameter array stores the address of this variable, not its value, so it must stay
        // alive until EVP_KDF_derive returns.
        uint64_t iterations = param->iterations;
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD,
                                              const_cast<void*>(password != nullptr ? password : &empty),
                                              password_length),
            OSSL_PARAM_construct_octet_string(
                OSSL_KDF_PARAM_SALT,
                const_cast<unsigned char*>(param->salt != nullptr ? param->salt : &empty), param->salt_len),
            OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_ITER, &iterations),
            OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(digest), 0),
            OSSL_PARAM_construct_end(),
        };
        // Writes straight into the caller's buffer, which must hold key_length bytes. The length
        // need not be a multiple of the digest size: 48 bytes with SHA-256 take one full 32-byte
        // block and the first 16 bytes of a second.
        const int rc = EVP_KDF_derive(ctx, key, key_length, params);
        EVP_KDF_CTX_free(ctx);
        if (rc != 1) openssl_failed();
        return QUENZ_PKI_OK;
    });
}

// ---- MAC ---------------------------------------------------------------------

QUENZ_PKI_MAC_HANDLE_st* QuenzPKICryptoGetMacHandle(int alg, const unsigned char* key,
                                                    unsigned int key_length,
                                                    const void* /*param: an IV, meaningless for HMAC*/) {
    return handle_call(__func__, [&] {
        if (alg != QUENZ_PKI_MAC_HMAC_SHA256) fail(QUENZ_PKI_ERR_UNSUPPORTED);
        if (key == nullptr || key_length == 0) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        EVP_MAC_CTX* ctx = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
        // The context keeps its own reference to the algorithm, so this one is released straight
        // away; freeing null does nothing.
        EVP_MAC_free(mac);
        if (ctx == nullptr) openssl_failed(QUENZ_PKI_ERR_NO_MEMORY);
        // HMAC has no default digest, so it is named here, before the key is processed. A length
        // of 0 tells OpenSSL to measure the string itself.
        OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
            OSSL_PARAM_construct_end(),
        };
        if (EVP_MAC_init(ctx, key, key_length, params) != 1) {
            EVP_MAC_CTX_free(ctx);
            openssl_failed();
        }
        // The non-throwing form of new is used so that ctx can be freed before the error is
        // raised; nothing else owns it yet.
        auto* h = new (std::nothrow) QUENZ_PKI_MAC_HANDLE_st;
        if (h == nullptr) {
            EVP_MAC_CTX_free(ctx);
            fail(QUENZ_PKI_ERR_NO_MEMORY);
        }
        h->ctx = ctx;
        return h;
    });
}

int QuenzPKICryptoMacUpdate(QUENZ_PKI_MAC_HANDLE_st* mac, const void* data, unsigned int length) {
    return int_call(__func__, [&] {
        QUENZ_PKI_MAC_HANDLE_st& h = live(mac);
        if (data == nullptr && length > 0) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        if (h.finished) fail(QUENZ_PKI_ERR_OUT_OF_ORDER);
        // Zero-length input succeeds without calling OpenSSL, so a null pointer with length 0 is
        // accepted.
        if (length > 0 && EVP_MAC_update(h.ctx, static_cast<const unsigned char*>(data), length) != 1)
            openssl_failed();
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICryptoMacFinal(QUENZ_PKI_MAC_HANDLE_st* mac, unsigned char** value, unsigned int* length) {
    preset(value, length);
    return int_call(__func__, [&] {
        QUENZ_PKI_MAC_HANDLE_st& h = live(mac);
        if (value == nullptr || length == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        if (h.finished) fail(QUENZ_PKI_ERR_OUT_OF_ORDER);
        // Sized for OpenSSL's largest digest, 64 bytes; HMAC-SHA-256 fills 32 of them and n
        // carries that count.
        unsigned char out[EVP_MAX_MD_SIZE];
        size_t n = 0;
        if (EVP_MAC_final(h.ctx, out, &n, sizeof out) != 1) openssl_failed();
        // Set before the value is copied out: the context is used up by now, so even if the copy
        // fails a second final must be refused.
        h.finished = true;
        put_bytes(value, length, out, n);
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICryptoFreeMac(QUENZ_PKI_MAC_HANDLE_st* mac) {
    // The callback releases the OpenSSL context, which the handle structure would not free by
    // itself.
    return free_handle(__func__, mac, [](QUENZ_PKI_MAC_HANDLE_st& h) { EVP_MAC_CTX_free(h.ctx); });
}

// ---- ciphers -------------------------------------------------------------------

QUENZ_PKI_CIPHER_HANDLE_st* QuenzPKICryptoGetCipherHandle(int encrypt, int alg, const unsigned char* key,
                                                          unsigned int key_length, const void* param) {
    return handle_call(__func__, [&] { return new_cipher(encrypt, alg, key, key_length, param); });
}

QUENZ_PKI_CIPHER_HANDLE_st* QuenzPKICryptoNewCipher(QUENZ_PKI_DEVICE_HANDLE_st* device, int encrypt, int alg,
                                                    const unsigned char* key, unsigned int key_length,
                                                    const unsigned char* iv) {
    return handle_call(__func__, [&] {
        // The device handle is checked but its result is not used, so a stale handle is refused
        // while null is accepted.
        if (device != nullptr) live(device);  // any device computes in software
        return new_cipher(encrypt, alg, key, key_length, iv);
    });
}

int QuenzPKICryptoCipherSetPadding(QUENZ_PKI_CIPHER_HANDLE_st* cipher, int mode) {
    return int_call(__func__, [&] {
        QUENZ_PKI_CIPHER_HANDLE_st& h = cipher_of(cipher);
        // Padding decides whether decryption must hold back its last block, so it cannot change
        // once data has gone in.
        if (h.started) fail(QUENZ_PKI_ERR_OUT_OF_ORDER);
        if (mode != QUENZ_PKI_PADDING_PKCS7 && mode != 0 && mode != 1) fail(QUENZ_PKI_ERR_UNSUPPORTED);
        // The library's numbers differ from OpenSSL's switch: mode 2 turns padding on, while mode
        // 1, like mode 0, turns it off. Passing the mode straight through would get mode 1 wrong.
        EVP_CIPHER_CTX_set_padding(h.ctx, mode == QUENZ_PKI_PADDING_PKCS7 ? 1 : 0);
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICryptoCipherUpdate(QUENZ_PKI_CIPHER_HANDLE_st* cipher, const void* in, unsigned int length,
                               unsigned char** out, unsigned int* out_length) {
    preset(out, out_length);
    return int_call(__func__, [&] {
        QUENZ_PKI_CIPHER_HANDLE_st& h = cipher_of(cipher);
        // OpenSSL takes and returns int lengths. The margin of 64 leaves room for output that is
        // longer than the input by held-back bytes.
        if ((in == nullptr && length > 0) || out == nullptr || out_length == nullptr || length > INT_MAX - 64)
            fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        // Set after the argument checks, so a refused call still leaves the padding open to
        // change. A valid zero-length update does fix it.
        h.started = true;
        // Output can exceed the input, because bytes held from earlier calls come out too. With 15
        // bytes waiting, 17 more complete two blocks and give 32 bytes, hence the extra block of
        // room.
        std::vector<unsigned char> buffer(static_cast<size_t>(length) + EVP_MAX_BLOCK_LENGTH);
        int n = 0;
        if (length > 0 && EVP_CipherUpdate(h.ctx, buffer.data(), &n, static_cast<const unsigned char*>(in),
                                           static_cast<int>(length)) != 1)
            openssl_failed();
        // The piece may be empty: encrypting 10 bytes first yields nothing, as CBC emits whole
        // blocks. Callers must append the pieces in order.
        put_bytes(out, out_length, buffer.data(), static_cast<size_t>(n));
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICryptoCipherFinal(QUENZ_PKI_CIPHER_HANDLE_st* cipher, unsigned char** out,
                              unsigned int* out_length) {
    preset(out, out_length);
    return int_call(__func__, [&] {
        QUENZ_PKI_CIPHER_HANDLE_st& h = cipher_of(cipher);
        if (out == nullptr || out_length == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        unsigned char buffer[EVP_MAX_BLOCK_LENGTH];
        int n = 0;
        // Set before the attempt, so a failed final ends the cipher as well and no further call
        // can continue from a broken state.
        h.finished = true;
        // Without padding the data must fill whole blocks; decrypting, a
        // wrong key or damaged data shows as bad padding.
        if (EVP_CipherFinal_ex(h.ctx, buffer, &n) != 1)
            openssl_failed(h.encrypt ? QUENZ_PKI_ERR_LENGTH_MISMATCH : QUENZ_PKI_ERR_MALFORMED);
        put_bytes(out, out_length, buffer, static_cast<size_t>(n));
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICryptoFreeCipher(QUENZ_PKI_CIPHER_HANDLE_st* cipher) {
    return free_handle(__func__, cipher, [](QUENZ_PKI_CIPHER_HANDLE_st& h) { EVP_CIPHER_CTX_free(h.ctx); });
}
