// Private-key operations for TLS client authentication: signing a digest
// the TLS stack computed, and RSA decryption.
#include <openssl/err.h>
#include <openssl/rsa.h>

#include <vector>

#include "api_export.h"
#include "edge.h"
#include "gm_sm2.h"
#include "handles.h"

using namespace quenz::pki;
namespace qp = quenz::platform;

namespace {

// Signs digests and decrypts RSA data with the private key behind a key pair handle. Both calls
// preset their outputs, check the arguments, fetch the key and then let its type decide what is
// allowed. The OpenSSL work is done in two rounds, first asking for the size and then for the
// result, which put_bytes hands to the caller. OpenSSL errors end in openssl_failed, which empties
// the thread's OpenSSL error queue before failing, so that old entries do not confuse later
// OpenSSL calls on the same thread.
[[noreturn]] void openssl_failed(int code = QUENZ_PKI_ERR_FAILURE) {
    ERR_clear_error();
    fail(code);
}

// The digest an RSA PKCS#1 v1.5 signature names in its DigestInfo. SHA-2
// digests all arrive as one code; their length tells which one it is.
const EVP_MD* rsa_digest(int code, unsigned int length) {
    // Two kinds of failure are kept apart: a known code with the wrong length returns null, which
    // the caller turns into LENGTH_MISMATCH, while an unknown code fails here as UNSUPPORTED. For
    // example, the SHA1 code with 32 bytes gives null.
    switch (code) {
        case QUENZ_PKI_DIGEST_MD5:
            return length == 16 ? EVP_md5() : nullptr;
        case QUENZ_PKI_DIGEST_SHA1:
            return length == 20 ? EVP_sha1() : nullptr;
        case QUENZ_PKI_DIGEST_MD5_SHA1:
            // 36 bytes are the 16 of MD5 followed by the 20 of SHA-1.
            return length == 36 ? EVP_md5_sha1() : nullptr;  // no DigestInfo
        case QUENZ_PKI_DIGEST_SHA2:
            switch (length) {
                case 28:
                    return EVP_sha224();
                case 32:
                    return EVP_sha256();
                case 48:
                    return EVP_sha384();
                case 64:
                    return EVP_sha512();
                default:
                    return nullptr;
            }
        default:
            fail(QUENZ_PKI_ERR_UNSUPPORTED);
    }
}

// A null md means a key without RSA settings, and the value is signed as it stands. RSA callers
// must pass the md, or neither padding nor digest is set here.
std::vector<unsigned char> pkey_sign(EVP_PKEY* key, const EVP_MD* md, const unsigned char* digest,
                                     size_t length) {
    qp::evp_pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!ctx || EVP_PKEY_sign_init(ctx.get()) != 1) openssl_failed();
    // With both set, EVP_PKEY_sign wraps the digest as PKCS#1 v1.5 requires. They can only be set
    // after EVP_PKEY_sign_init.
    if (md != nullptr && (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
                          EVP_PKEY_CTX_set_signature_md(ctx.get(), md) != 1))
        openssl_failed();
    // The first call has no buffer and only reports an upper bound for the size.
    size_t n = 0;
    if (EVP_PKEY_sign(ctx.get(), nullptr, &n, digest, length) != 1) openssl_failed();
    std::vector<unsigned char> sig(n);
    if (EVP_PKEY_sign(ctx.get(), sig.data(), &n, digest, length) != 1) openssl_failed();
    // The second call puts the real size in n. An SM2 signature is DER with two integers of up to
    // 32 bytes: it takes up to 72 bytes, but 70 when both are full length and neither needs a
    // leading zero, so the unused end is cut off.
    sig.resize(n);
    return sig;
}

}  // namespace

int QuenzPKICryptoSignHash(QUENZ_PrivKey_Handle_st* keypair, int digest_code, int flags,
                           const unsigned char* digest, unsigned int length, unsigned char** signature,
                           unsigned int* signature_length) {
    preset(signature, signature_length);
    return int_call(__func__, [&] {
        QUENZ_PrivKey_Handle_st& kp = live(keypair);
        if (digest == nullptr || length == 0 || signature == nullptr || signature_length == nullptr)
            fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        if (flags != 0) fail(QUENZ_PKI_ERR_UNSUPPORTED);
        // The key is needed before digest_code and length can be judged, because the rules for
        // them depend on its type.
        evp_pkey_ptr key = kp.keypair->private_key(nullptr);
        std::vector<unsigned char> sig;
        if (qp::is_rsa_key(key.get())) {
            const EVP_MD* md = rsa_digest(digest_code, length);
            if (md == nullptr) fail(QUENZ_PKI_ERR_LENGTH_MISMATCH);
            sig = pkey_sign(key.get(), md, digest, length);
        } else if (qp::is_sm2_key(key.get())) {
            // A raw SM2 signature of the value as given (already the digest
            // over Z and the message).
            if (length != 32) fail(QUENZ_PKI_ERR_LENGTH_MISMATCH);
            // digest_code is not consulted for SM2; only the length counts. The null md keeps the
            // RSA settings out of pkey_sign.
            sig = pkey_sign(key.get(), nullptr, digest, length);
        } else {
            // An EC key on a curve other than SM2 also ends here.
            fail(QUENZ_PKI_ERR_UNSUPPORTED);
        }
        put_bytes(signature, signature_length, sig);
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICryptoPrivateKeyDecrypt(QUENZ_PrivKey_Handle_st* keypair, int padding, int flags,
                                    const unsigned char* in, unsigned int length, unsigned char** out,
                                    unsigned int* out_length) {
    preset(out, out_length);
    return int_call(__func__, [&] {
        QUENZ_PrivKey_Handle_st& kp = live(keypair);
        if (in == nullptr || length == 0 || out == nullptr || out_length == nullptr)
            fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        // Only PKCS#1 v1.5 padding is offered, and nonzero flags are refused rather than ignored.
        if (padding != QUENZ_PKI_RSA_PKCS1_PADDING || flags != 0) fail(QUENZ_PKI_ERR_UNSUPPORTED);
        evp_pkey_ptr key = kp.keypair->private_key(nullptr);
        if (!qp::is_rsa_key(key.get())) fail(QUENZ_PKI_ERR_UNSUPPORTED);
        qp::evp_pkey_ctx_ptr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
        if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
            EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
            openssl_failed();
        size_t n = 0;
        // Reports the room needed, which is the size of the modulus: 256 bytes for a 2048-bit key.
        // Errors of the decryption itself are reported as MALFORMED, those of the setup above as
        // FAILURE.
        if (EVP_PKEY_decrypt(ctx.get(), nullptr, &n, in, length) != 1)
            openssl_failed(QUENZ_PKI_ERR_MALFORMED);
        std::vector<unsigned char> plain(n);
        if (EVP_PKEY_decrypt(ctx.get(), plain.data(), &n, in, length) != 1)
            openssl_failed(QUENZ_PKI_ERR_MALFORMED);
        // Padding has been removed, so the text is shorter than the buffer: a 48-byte secret under
        // a 2048-bit key shrinks it from 256 to 48, and only those bytes are handed out.
        plain.resize(n);
        put_bytes(out, out_length, plain);
        OPENSSL_cleanse(plain.data(), plain.size());
        return QUENZ_PKI_OK;
    });
}
