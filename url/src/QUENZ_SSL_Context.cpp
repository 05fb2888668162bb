#include "QUENZ_SSL_Context.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "QUENZ_CRYPTO_Engine.h"
#include "QUENZ_SSL.h"
#include "QUENZ_SSL_ServerCheck.h"
#include "cert_x509.h"
#include "edge.h"
#include "quenz_crypto.h"
#include "url_memory.h"

namespace quenz::url {

namespace {

constexpr char kKeyUsage[] = "2.5.29.15";
// What a key device signs: PKCS#1 v1.5 over these digests. TLS 1.3 allows
// only RSA-PSS for RSA keys, so a context with a device key stays at 1.2.
constexpr char kDeviceSigalgs[] = "RSA+SHA256:RSA+SHA384:RSA+SHA512";
constexpr int kLowestSecurityLevel = 2;

struct exts_deleter {
    void operator()(QUENZ_CERT_EXTS* e) const noexcept { quenz_cert_exts_free(e); }
};
struct ext_deleter {
    void operator()(QUENZ_CERT_EXT* e) const noexcept { quenz_cert_ext_free(e); }
};
struct bitset_deleter {
    void operator()(QUENZ_BITSET* b) const noexcept { quenz_bitset_free(b); }
};
struct pkey_deleter {
    void operator()(EVP_PKEY* k) const noexcept { EVP_PKEY_free(k); }
};
struct ssl_ctx_deleter {
    void operator()(SSL_CTX* c) const noexcept { SSL_CTX_free(c); }
};

// A certificate may sign in TLS when it has no key usage, or one with
// digitalSignature (bit 0) or nonRepudiation (bit 1).
bool may_sign(const QUENZ_CERT_st* cert) {
    const std::unique_ptr<QUENZ_CERT_EXTS, exts_deleter> exts(quenz_cert_getexts(cert));
    if (!exts) return false;
    const int count = quenz_cert_exts_getitemcount(exts.get());
    for (int i = 0; i < count; ++i) {
        const std::unique_ptr<QUENZ_CERT_EXT, ext_deleter> ext(quenz_cert_exts_getitem(exts.get(), i));
        if (!ext) return false;
        const char* id = quenz_cert_ext_getextid(ext.get());
        if (id == nullptr || std::strcmp(id, kKeyUsage) != 0) continue;
        const std::unique_ptr<QUENZ_BITSET, bitset_deleter> bits(quenz_cert_ext_tobitstring(ext.get()));
        return bits && (quenz_bitset_isset(bits.get(), 0) == 1 || quenz_bitset_isset(bits.get(), 1) == 1);
    }
    return true;
}

// An OpenSSL client context: TLS 1.2 or later at security level 2 or more,
// the library's cipher list, non-blocking use (a TLS 1.3 session ticket
// must not make a timed read wait on), and every server certificate handed
// to the context's check.
std::unique_ptr<SSL_CTX, ssl_ctx_deleter> new_ssl_ctx(QUENZ_SOCKET_SSLCTX* handle) {
    std::unique_ptr<SSL_CTX, ssl_ctx_deleter> ctx(SSL_CTX_new(TLS_client_method()));
    if (!ctx) return nullptr;
    if (SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_cipher_list(ctx.get(), cipher_list()) != 1)
        return nullptr;
    if (SSL_CTX_get_security_level(ctx.get()) < kLowestSecurityLevel)
        SSL_CTX_set_security_level(ctx.get(), kLowestSecurityLevel);
    SSL_CTX_clear_mode(ctx.get(), SSL_MODE_AUTO_RETRY);
    SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // A peer that closes the connection without the TLS close alert has
    // closed it all the same: a read answers *got 0, as for the alert.
    SSL_CTX_set_options(ctx.get(), SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(ctx.get(), server_check_callback, handle);
    return ctx;
}

}  // namespace

cert_list cert_list::copy_of(QUENZ_CERT_st* const* certs, int count) {
    cert_list list;
    if (certs == nullptr || count <= 0) return list;
    list.items_ = static_cast<QUENZ_CERT_st**>(allocate(sizeof(QUENZ_CERT_st*) * static_cast<size_t>(count)));
    for (; list.count_ < count; ++list.count_) {
        QUENZ_CERT_st* copy = quenz_cert_dup(certs[list.count_]);
        if (copy == nullptr) throw std::bad_alloc();
        list.items_[list.count_] = copy;
    }
    return list;
}

void cert_list::clear() noexcept {
    for (int i = 0; i < count_; ++i) quenz_cert_free(items_[i]);
    quenz_free(items_);
    items_ = nullptr;
    count_ = 0;
}

void cert_list::swap(cert_list& other) noexcept {
    std::swap(items_, other.items_);
    std::swap(count_, other.count_);
}

const char* cipher_list() {
    return std::getenv("QUENZ_URL_TLS_HIGH") != nullptr ? "HIGH" : "AES:3DES:!aNULL:!MD5";
}

QUENZ_SOCKET_SSLCTX* sslctx_new() {
    if (ssl_init() != kOk) return nullptr;
    QUENZ_SOCKET_SSLCTX* handle = create<QUENZ_SOCKET_SSLCTX>();
    auto ctx = new_ssl_ctx(handle);
    ERR_clear_error();
    if (!ctx) {
        destroy(handle);
        return nullptr;
    }
    handle->ssl_ctx = ctx.release();
    return handle;
}

void sslctx_load_system_trust(QUENZ_SOCKET_SSLCTX* ctx) {
    // Once per context, before its first handshake that needs the store;
    // call_once also keeps a second thread's handshake waiting until the
    // store is complete. A store that cannot be read stays empty: the
    // default check then rejects every server, it never accepts one
    // unchecked.
    std::call_once(ctx->system_trust_loaded, [ctx] {
        SSL_CTX_set_default_verify_paths(ctx->ssl_ctx);
        ERR_clear_error();
    });
}

QUENZ_SOCKET_SSLCTX* sslctx_dup(QUENZ_SOCKET_SSLCTX* ctx) noexcept {
    quenz_atomic_inc(&ctx->references);
    return ctx;
}

void sslctx_free(QUENZ_SOCKET_SSLCTX* ctx) noexcept {
    if (quenz_atomic_dec_and_test(&ctx->references) == 0) return;
    SSL_CTX_free(ctx->ssl_ctx);
    // The OpenSSL context's reference went with it; this is the last one,
    // whose release gives the key pair back to the device library.
    EVP_PKEY_free(ctx->client_key);
    quenz_cert_free(ctx->client_cert);
    quenz_time_free(ctx->verify_time);
    destroy(ctx);
}

int sslctx_setverifyparam(QUENZ_SOCKET_SSLCTX* ctx, int mode, QUENZ_CERT_st* const* cas, int ca_count,
                          QUENZ_CERT_st* const* trusted, int trusted_count) {
    ctx->mode = mode;
    if (mode == kVerifyNone) return kOk;
    // Without a trusted certificate the mode rejects every server.
    if (trusted_count == 0) return kFail;
    cert_list new_cas = cert_list::copy_of(cas, ca_count);
    cert_list new_trusted = cert_list::copy_of(trusted, trusted_count);
    ctx->cas = std::move(new_cas);
    ctx->trusted = std::move(new_trusted);
    return kOk;
}

int sslctx_setverifytime(QUENZ_SOCKET_SSLCTX* ctx, const QUENZ_TIME* time) {
    QUENZ_TIME* copy = nullptr;
    if (time != nullptr) {
        copy = quenz_time_dup(time);
        if (copy == nullptr) throw std::bad_alloc();
    }
    quenz_time_free(ctx->verify_time);
    ctx->verify_time = copy;
    return kOk;
}

int sslctx_setclientcert(QUENZ_SOCKET_SSLCTX* ctx, QUENZ_CERT_st* cert, const char* password) {
    if (!may_sign(cert)) return kFail;
    std::unique_ptr<EVP_PKEY, pkey_deleter> key(device_private_key(cert, QUENZ_PKI_USAGE_SIGN, password));
    if (!key) return kFail;
    const auto x509 = x509_of(cert);
    QUENZ_CERT_st* copy = quenz_cert_dup(cert);
    if (copy == nullptr) throw std::bad_alloc();
    quenz_cert_free(ctx->client_cert);
    ctx->client_cert = copy;
    EVP_PKEY_free(ctx->client_key);
    ctx->client_key = key.release();

    SSL_CTX* ssl_ctx = ctx->ssl_ctx;
    const bool installed = x509 && SSL_CTX_use_certificate(ssl_ctx, x509.get()) == 1 &&
                           SSL_CTX_use_PrivateKey(ssl_ctx, ctx->client_key) == 1 &&
                           SSL_CTX_check_private_key(ssl_ctx) == 1 &&
                           SSL_CTX_set_max_proto_version(ssl_ctx, TLS1_2_VERSION) == 1 &&
                           SSL_CTX_set1_client_sigalgs_list(ssl_ctx, kDeviceSigalgs) == 1;
    ERR_clear_error();
    return installed ? kOk : kFail;
}

}  // namespace quenz::url
