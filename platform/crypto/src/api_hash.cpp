// Digests and random bytes.
#include <openssl/rand.h>

#include "api_export.h"
#include "digests.h"
#include "edge.h"
#include "handles.h"

using namespace quenz::pki;

namespace {

// Computes digests, in steps through a handle or in a single call, and fills buffers with random
// bytes. Both functions that create a handle end in new_hash, which starts an OpenSSL digest
// context and gives it to the handle. After that come any number of updates and one final, which
// sets finished; from then on both update and final answer OUT_OF_ORDER. The handle owns the
// context until QuenzPKICryptoFreeHash, which is needed even after the final. The one-call hash
// and the random bytes keep no state here.
QUENZ_PKI_HASH_HANDLE_st* new_hash(int alg) {
    const EVP_MD* md = digest_for_id(alg);
    if (md == nullptr) fail(QUENZ_PKI_ERR_UNSUPPORTED);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (ctx == nullptr) fail(QUENZ_PKI_ERR_NO_MEMORY);
    if (EVP_DigestInit_ex(ctx, md, nullptr) != 1) {
        // ctx is a plain pointer and fail does not return, so it has to be freed first on each
        // failing path.
        EVP_MD_CTX_free(ctx);
        fail(QUENZ_PKI_ERR_FAILURE);
    }
    // The nothrow form returns null instead of throwing, which leaves the chance to free ctx; an
    // exception from here would leak it.
    auto* h = new (std::nothrow) QUENZ_PKI_HASH_HANDLE_st;
    if (h == nullptr) {
        EVP_MD_CTX_free(ctx);
        fail(QUENZ_PKI_ERR_NO_MEMORY);
    }
    h->ctx = ctx;
    return h;
}

}  // namespace

QUENZ_PKI_HASH_HANDLE_st* QuenzPKICryptoNewHash(QUENZ_PKI_DEVICE_HANDLE_st* device, int alg) {
    return handle_call(__func__, [&] {
        // Digests are computed in software whatever the device; a handle
        // that is given must still be a device.
        if (device != nullptr) live(device);
        return new_hash(alg);
    });
}

QUENZ_PKI_HASH_HANDLE_st* QuenzPKICryptoGetHashHandle(int alg) {
    return handle_call(__func__, [&] { return new_hash(alg); });
}

int QuenzPKICryptoHashUpdate(QUENZ_PKI_HASH_HANDLE_st* hash, const void* data, unsigned int length) {
    return int_call(__func__, [&] {
        QUENZ_PKI_HASH_HANDLE_st& h = live(hash);
        // A null pointer is accepted with length 0. Such an update changes nothing, but it still
        // fails once the hash is finished.
        if (data == nullptr && length > 0) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        if (h.finished) fail(QUENZ_PKI_ERR_OUT_OF_ORDER);
        if (length > 0 && EVP_DigestUpdate(h.ctx, data, length) != 1) fail(QUENZ_PKI_ERR_FAILURE);
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICryptoHashFinal(QUENZ_PKI_HASH_HANDLE_st* hash, unsigned char** digest, unsigned int* length) {
    preset(digest, length);
    return int_call(__func__, [&] {
        QUENZ_PKI_HASH_HANDLE_st& h = live(hash);
        if (digest == nullptr || length == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        if (h.finished) fail(QUENZ_PKI_ERR_OUT_OF_ORDER);
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        if (EVP_DigestFinal_ex(h.ctx, md, &n) != 1) fail(QUENZ_PKI_ERR_FAILURE);
        // Set as soon as OpenSSL has closed the context and before the digest is handed out. If
        // put_bytes then fails, a second final is still refused, since the context cannot be
        // finalised twice.
        h.finished = true;
        put_bytes(digest, length, md, n);
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICryptoFreeHash(QUENZ_PKI_HASH_HANDLE_st* hash) {
    // Does not look at finished, so a hash can be dropped halfway.
    return free_handle(__func__, hash, [](QUENZ_PKI_HASH_HANDLE_st& h) { EVP_MD_CTX_free(h.ctx); });
}

int QuenzPKICryptoHash(int alg, const void* data, unsigned int length, unsigned char** digest,
                       unsigned int* digest_length) {
    preset(digest, digest_length);
    return int_call(__func__, [&] {
        const EVP_MD* md = digest_for_id(alg);
        if (md == nullptr) fail(QUENZ_PKI_ERR_UNSUPPORTED);
        if ((data == nullptr && length > 0) || digest == nullptr || digest_length == nullptr)
            fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        static const unsigned char empty = 0;
        // Empty input may come with a null pointer. The address of a static byte then stands in
        // for it, and with length 0 that byte is not read. The result is the ordinary digest of an
        // empty message.
        if (EVP_Digest(data != nullptr ? data : &empty, length, out, &n, md, nullptr) != 1)
            fail(QUENZ_PKI_ERR_FAILURE);
        put_bytes(digest, digest_length, out, n);
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICryptoGenerateRandom(QUENZ_PKI_DEVICE_HANDLE_st* device, unsigned int length,
                                 unsigned char* buffer) {
    return int_call(__func__, [&] {
        if (device != nullptr) live(device);
        // RAND_bytes takes an int, so 0x7fffffff (2147483647) is the largest length allowed;
        // 0x80000000 would not fit in the cast below. Length 0 succeeds, even without a buffer.
        if ((buffer == nullptr && length > 0) || length > 0x7fffffffu) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        if (length > 0 && RAND_bytes(buffer, static_cast<int>(length)) != 1) fail(QUENZ_PKI_ERR_FAILURE);
        return QUENZ_PKI_OK;
    });
}
