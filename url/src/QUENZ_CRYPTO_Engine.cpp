// Compiled with -Wno-deprecated-declarations: ENGINE and RSA_METHOD are
// deprecated in OpenSSL 3 and this file is their one user, so a later move
// to a provider replaces this file alone.
#include "QUENZ_CRYPTO_Engine.h"

#include <openssl/crypto.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "cert_x509.h"
#include "quenz_crypto.h"

namespace quenz::url {

const char* const engine_quenz_crypto_id = "quenz_crypto_engine";
const char* const engine_quenz_crypto_name = "quenz crypto engine support";

namespace {

// What a key object of the engine holds under the ex-data index.
struct key_holder {
    QUENZ_PrivKey_Handle_st* keypair;
};

// Made once and kept until the process ends: OpenSSL keeps pointers to
// both in every engine and key object.
std::once_flag g_once;
RSA_METHOD* e_quenz_crypto_rsameth = nullptr;
int g_hndidx = -1;

// Runs for every RSA object the process frees (the index is OpenSSL's,
// process-wide); only the engine's key objects hold a holder.
void e_quenz_crypto_ex_free(void* parent, void* ptr, CRYPTO_EX_DATA* ad, int idx, long argl, void* argp) {
    auto* holder = static_cast<key_holder*>(ptr);
    if (holder == nullptr) return;
    QuenzPKICryptoFreeKeypair(holder->keypair);
    OPENSSL_free(holder);
}

// RSA_FLAG_EXT_PKEY: the private key numbers are elsewhere, OpenSSL never
// looks for them. (The sign/verify flag of older OpenSSL is gone: OpenSSL 3
// calls the method's sign slot whenever there is one.)
int e_quenz_crypto_rsa_init(RSA* rsa) {
    RSA_set_flags(rsa, RSA_FLAG_EXT_PKEY | RSA_FLAG_CACHE_PUBLIC);
    return 1;
}

// The public operations cache Montgomery contexts of the modulus in the
// key object; OpenSSL's own finish releases them.
int e_quenz_crypto_rsa_finish(RSA* rsa) {
    const auto finish = RSA_meth_get_finish(RSA_PKCS1_OpenSSL());
    return finish != nullptr ? finish(rsa) : 1;
}

void make_method_and_index() {
    const RSA_METHOD* base = RSA_PKCS1_OpenSSL();
    RSA_METHOD* method = RSA_meth_new("QUENZ Crypto Engine RSA Method", 0);
    if (method == nullptr) return;
    const bool filled = RSA_meth_set_pub_enc(method, RSA_meth_get_pub_enc(base)) == 1 &&
                        RSA_meth_set_pub_dec(method, RSA_meth_get_pub_dec(base)) == 1 &&
                        RSA_meth_set_priv_enc(method, e_quenz_crypto_rsa_priv_enc) == 1 &&
                        RSA_meth_set_priv_dec(method, e_quenz_crypto_rsa_priv_dec) == 1 &&
                        RSA_meth_set_bn_mod_exp(method, RSA_meth_get_bn_mod_exp(base)) == 1 &&
                        RSA_meth_set_init(method, e_quenz_crypto_rsa_init) == 1 &&
                        RSA_meth_set_finish(method, e_quenz_crypto_rsa_finish) == 1 &&
                        RSA_meth_set_sign(method, e_quenz_crypto_rsa_sign) == 1;
    if (!filled) {
        RSA_meth_free(method);
        return;
    }
    static char index_name[] = "QUENZ Crypto Engine";
    const int index = RSA_get_ex_new_index(0, index_name, nullptr, nullptr, e_quenz_crypto_ex_free);
    if (index == -1) {
        RSA_meth_free(method);
        return;
    }
    e_quenz_crypto_rsameth = method;
    g_hndidx = index;
}

// The method and the index, made on first use; false when they could not
// be made.
bool method_and_index() {
    std::call_once(g_once, make_method_and_index);
    return e_quenz_crypto_rsameth != nullptr && g_hndidx != -1;
}

key_holder* holder_of(const RSA* rsa) {
    return static_cast<key_holder*>(RSA_get_ex_data(rsa, g_hndidx));
}

// The cryptographic library's digest code for an OpenSSL digest NID.
int digest_code(int nid) {
    switch (nid) {
        case NID_md5:
            return QUENZ_PKI_DIGEST_MD5;
        case NID_sha1:
            return QUENZ_PKI_DIGEST_SHA1;
        case NID_md5_sha1:  // the TLS 1.0 handshake digest
            return QUENZ_PKI_DIGEST_MD5_SHA1;
        case NID_sha256:
        case NID_sha384:
        case NID_sha512:
        case NID_sha224:
            return QUENZ_PKI_DIGEST_SHA2;  // the library tells them apart by length
        default:
            return 0;
    }
}

// Copies a buffer of the cryptographic library out and wipes it: it holds
// a signature or a plaintext.
void take_buffer(unsigned char* out, unsigned int length, unsigned char* to) {
    std::memcpy(to, out, length);
    OPENSSL_cleanse(out, length);
    QuenzPKICryptoFreeMemory(out);
}

void drop_buffer(unsigned char* out, unsigned int length) {
    if (out == nullptr) return;
    OPENSSL_cleanse(out, length);
    QuenzPKICryptoFreeMemory(out);
}

struct evp_pkey_deleter {
    void operator()(EVP_PKEY* k) const noexcept { EVP_PKEY_free(k); }
};
struct rsa_deleter {
    void operator()(RSA* r) const noexcept { RSA_free(r); }
};

// The certificate's RSA public key, or NULL.
std::unique_ptr<RSA, rsa_deleter> public_key_of(QUENZ_CERT_st* cert) {
    const x509_ptr x509 = x509_of(cert);
    if (!x509) return nullptr;
    const std::unique_ptr<EVP_PKEY, evp_pkey_deleter> key(X509_get_pubkey(x509.get()));
    if (!key) return nullptr;
    return std::unique_ptr<RSA, rsa_deleter>(EVP_PKEY_get1_RSA(key.get()));
}

}  // namespace

int quenz_crypto_engine_init(ENGINE* engine) {
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    return method_and_index() ? 1 : 0;
}

// The engine serves the key objects made with it and nothing else. Without
// ENGINE_FLAGS_NO_REGISTER_ALL, a host's ENGINE_by_id (any id: it loads
// and registers every listed engine) would make it the default RSA
// implementation of the process, and every software RSA key made after
// that, OpenSSL's own included, would sign through a method that has no
// key pair behind it.
ENGINE* ENGINE_quenz_crypto() {
    if (!method_and_index()) return nullptr;
    ENGINE* engine = ENGINE_new();
    if (engine == nullptr) return nullptr;
    if (ENGINE_set_id(engine, engine_quenz_crypto_id) != 1 ||
        ENGINE_set_name(engine, engine_quenz_crypto_name) != 1 ||
        ENGINE_set_RSA(engine, e_quenz_crypto_rsameth) != 1 ||
        ENGINE_set_init_function(engine, quenz_crypto_engine_init) != 1 ||
        ENGINE_set_flags(engine, ENGINE_FLAGS_NO_REGISTER_ALL) != 1) {
        ENGINE_free(engine);
        return nullptr;
    }
    return engine;
}

void ENGINE_load_quenz_crypto() {
    ENGINE* engine = ENGINE_quenz_crypto();
    if (engine == nullptr) return;
    ENGINE_add(engine);
    ENGINE_free(engine);
    ERR_clear_error();
}

RSA* CertToPrivKey(ENGINE* engine, QUENZ_CERT_st* cert, int flags, const char* password) {
    if (engine == nullptr || cert == nullptr) return nullptr;
    const char* id = ENGINE_get_id(engine);
    if (id == nullptr || std::strcmp(id, engine_quenz_crypto_id) != 0 || g_hndidx == -1) return nullptr;

    auto* holder = static_cast<key_holder*>(OPENSSL_malloc(sizeof(key_holder)));
    if (holder == nullptr) return nullptr;
    holder->keypair = QuenzPKICertGetCertKeyPair(cert, QUENZ_PKI_SEARCH_PSEUDO | QUENZ_PKI_SEARCH_BY_PUBKEY,
                                                 flags, password);
    if (holder->keypair == nullptr) {
        OPENSSL_free(holder);
        return nullptr;
    }
    const auto public_key = public_key_of(cert);
    std::unique_ptr<RSA, rsa_deleter> rsa(public_key ? RSA_new_method(engine) : nullptr);
    if (!rsa || RSA_set_ex_data(rsa.get(), g_hndidx, holder) != 1) {
        QuenzPKICryptoFreeKeypair(holder->keypair);
        OPENSSL_free(holder);
        return nullptr;
    }
    // From here the key object owns the holder: freeing it releases the
    // key pair.
    BIGNUM* n = BN_dup(RSA_get0_n(public_key.get()));
    BIGNUM* e = BN_dup(RSA_get0_e(public_key.get()));
    if (n == nullptr || e == nullptr || RSA_set0_key(rsa.get(), n, e, nullptr) != 1) {
        BN_free(n);
        BN_free(e);
        return nullptr;
    }
    return rsa.release();
}

EVP_PKEY* device_private_key(QUENZ_CERT_st* cert, int flags, const char* password) {
    std::unique_ptr<RSA, rsa_deleter> rsa;
    {
        ENGINE* engine = ENGINE_quenz_crypto();
        if (engine == nullptr) return nullptr;
        rsa.reset(CertToPrivKey(engine, cert, flags, password));
        ENGINE_free(engine);
    }
    if (!rsa) return nullptr;
    std::unique_ptr<EVP_PKEY, evp_pkey_deleter> key(EVP_PKEY_new());
    if (!key || EVP_PKEY_assign_RSA(key.get(), rsa.get()) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    rsa.release();  // the EVP_PKEY owns it now
    return key.release();
}

// OpenSSL's calling convention: `signature` has room for RSA_size bytes and
// *signature_length is only written (OpenSSL's own callers hand in an
// uninitialised length), so the length is never read here.
int e_quenz_crypto_rsa_sign(int digest_nid, const unsigned char* digest, unsigned int digest_length,
                            unsigned char* signature, unsigned int* signature_length, const RSA* rsa) {
    if (g_hndidx == -1 || digest == nullptr || signature_length == nullptr || rsa == nullptr) return 0;
    const key_holder* holder = holder_of(rsa);
    if (holder == nullptr || holder->keypair == nullptr) return 0;
    const int size = RSA_size(rsa);
    if (size <= 0) return 0;
    if (signature == nullptr) {  // a size query: the device is not asked
        *signature_length = static_cast<unsigned int>(size);
        return 1;
    }
    unsigned char* out = nullptr;
    unsigned int out_length = 0;
    if (QuenzPKICryptoSignHash(holder->keypair, digest_code(digest_nid), 0, digest, digest_length, &out,
                               &out_length) != 1 ||
        out == nullptr || out_length > static_cast<unsigned int>(size)) {
        drop_buffer(out, out_length);
        return 0;
    }
    take_buffer(out, out_length, signature);
    *signature_length = out_length;
    return 1;
}

// PKCS#1 v1.5 decryption on the device; `to` has room for RSA_size bytes.
int e_quenz_crypto_rsa_priv_dec(int length, const unsigned char* from, unsigned char* to, RSA* rsa,
                                int padding) {
    if (g_hndidx == -1 || from == nullptr || to == nullptr || rsa == nullptr) return -1;
    const int size = RSA_size(rsa);
    if (size <= 0 || length != size || padding != RSA_PKCS1_PADDING) return -1;
    const key_holder* holder = holder_of(rsa);
    if (holder == nullptr || holder->keypair == nullptr) return -1;
    unsigned char* out = nullptr;
    unsigned int out_length = 0;
    if (QuenzPKICryptoPrivateKeyDecrypt(holder->keypair, QUENZ_PKI_RSA_PKCS1_PADDING, 0, from,
                                        static_cast<unsigned int>(length), &out, &out_length) != 1 ||
        out == nullptr || out_length > static_cast<unsigned int>(size)) {
        drop_buffer(out, out_length);
        return -1;
    }
    take_buffer(out, out_length, to);
    return static_cast<int>(out_length);
}

// Raw private encryption is what OpenSSL falls back to for signatures the
// sign slot does not make (RSA-PSS, which a TLS server may ask for): the
// device signs PKCS#1 v1.5 digests only, so it is refused. An empty slot
// would be called all the same and end the process.
int e_quenz_crypto_rsa_priv_enc(int length, const unsigned char* from, unsigned char* to, RSA* rsa,
                                int padding) {
    return -1;
}

}  // namespace quenz::url
