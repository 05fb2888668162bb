#include "QUENZ_SSL_ServerCheck.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "QUENZ_SSL_Context.h"
#include "QUENZ_Socket.h"
#include "quenz_crypto.h"

namespace quenz::url {

namespace {

constexpr char kServerAuth[] = "1.3.6.1.5.5.7.3.1";
constexpr char kExtendedKeyUsage[] = "2.5.29.37";

struct cert_deleter {
    void operator()(QUENZ_CERT_st* c) const noexcept { quenz_cert_free(c); }
};
using cert_ptr = std::unique_ptr<QUENZ_CERT_st, cert_deleter>;

struct verify_deleter {
    void operator()(QUENZ_PKI_CERT_VERIFY_st* v) const noexcept { QuenzPKICertFreeVerify(v); }
};
using verify_ptr = std::unique_ptr<QUENZ_PKI_CERT_VERIFY_st, verify_deleter>;

struct crypto_text_deleter {
    void operator()(char* p) const noexcept { QuenzPKICryptoFreeMemory(p); }
};

// The chain check option of a mode: CRLs of the leaf (8) or of the whole
// chain (16), with strict checks (64), for modes 4 and 5.
int chain_option(int mode) {
    switch (mode) {
        case 4:
            return QUENZ_PKI_VERIFY_STRICT | QUENZ_PKI_VERIFY_CRL_LEAF;
        case 5:
            return QUENZ_PKI_VERIFY_STRICT | QUENZ_PKI_VERIFY_CRL_ALL | QUENZ_PKI_VERIFY_CRL_LEAF;
        default:
            return 0;
    }
}

// Host and key usage (modes 2 to 5): true when the server passes.
bool host_and_usage_pass(int mode, QUENZ_CERT_st* leaf, const char* ascii_host) {
    const int match = QuenzPKICertMatchHost(leaf, ascii_host);
    if (match == 0) return false;
    // Mode 2 wants a sure match; modes 3 to 5 reject only a sure mismatch.
    if (match != 1 && mode == 2) return false;

    char* list = nullptr;
    const int rc = QuenzPKICertGetCertStringAttribute(leaf, QUENZ_PKI_CERT_ATTR_EKU, &list);
    const std::unique_ptr<char, crypto_text_deleter> owner(list);
    if (rc == QUENZ_PKI_ERR_NOT_FOUND) return true;  // no extended key usage: no limit
    // Any other failure rejects: a list that cannot be read cannot be
    // shown to allow server authentication.
    if (rc != QUENZ_PKI_OK || list == nullptr) return false;
    for (const char* oid = list; *oid != '\0'; oid += std::strlen(oid) + 1)
        if (std::strcmp(oid, kServerAuth) == 0) return true;
    return false;
}

// The path of `leaf` to one of the trusted certificates, with the caller's
// intermediates and those the server sent.
bool chain_passes(const QUENZ_SOCKET_SSLCTX* ctx, QUENZ_CERT_st* leaf, STACK_OF(X509) * chain) {
    const verify_ptr verify(QuenzPKICertNewVerify());
    if (!verify) return false;
    if (ctx->verify_time != nullptr &&
        QuenzPKICertVerifySetVerifyTime(verify.get(), verify_time_text(ctx->verify_time).c_str()) !=
            QUENZ_PKI_OK)
        return false;
    if (QuenzPKICertVerifySetOption(verify.get(), chain_option(ctx->mode)) != QUENZ_PKI_OK) return false;
    for (QUENZ_CERT_st* root : ctx->trusted)
        if (QuenzPKICertVerifyAddRootCert(verify.get(), root) != QUENZ_PKI_OK) return false;
    for (QUENZ_CERT_st* ca : ctx->cas)
        if (QuenzPKICertVerifyAddCACert(verify.get(), ca) != QUENZ_PKI_OK) return false;
    for (int i = 0; chain != nullptr && i < sk_X509_num(chain); ++i) {
        const cert_ptr sent(X5092Cert(sk_X509_value(chain, i)));
        if (!sent) return false;
        if (QuenzPKICertEqual(sent.get(), leaf) != 0) continue;
        if (QuenzPKICertVerifyAddCACert(verify.get(), sent.get()) != QUENZ_PKI_OK) return false;
    }
    // The extended key usage was checked above, as the mode asks.
    if (QuenzPKICertVerifyAddIgnoreExtension(verify.get(), kExtendedKeyUsage) != QUENZ_PKI_OK) return false;

    int status = QUENZ_PKI_VERIFY_STATUS_INVALID;
    QUENZ_PKI_REVOKED_CERT_st* revocation = nullptr;
    const int rc = QuenzPKICertVerify(verify.get(), leaf, &status, &revocation);
    if (revocation != nullptr) QuenzPKICertFreeRevokedCert(revocation);
    return rc == QUENZ_PKI_OK && status == QUENZ_PKI_VERIFY_STATUS_VALID;
}

}  // namespace

bool is_ip_literal(const char* host) {
    unsigned char address[sizeof(in6_addr)];
    return inet_pton(AF_INET, host, address) == 1 || inet_pton(AF_INET6, host, address) == 1;
}

std::string verify_time_text(const QUENZ_TIME* time) {
    char text[32];
    int n = std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", quenz_time_getyear(time),
                          quenz_time_getmonth(time), quenz_time_getday(time), quenz_time_gethour(time),
                          quenz_time_getminute(time), quenz_time_getsecond(time));
    std::string result(text, n > 0 ? static_cast<size_t>(n) : 0);
    const int ns = quenz_time_getns(time);
    if (ns > 0) {
        n = std::snprintf(text, sizeof text, "%09d", ns);
        std::string fraction(text, n > 0 ? static_cast<size_t>(n) : 0);
        fraction.erase(fraction.find_last_not_of('0') + 1);
        result += "." + fraction;
    }
    return result + "Z";
}

QUENZ_CERT_st* X5092Cert(X509* x509) {
    unsigned char* der = nullptr;
    const int length = i2d_X509(x509, &der);
    if (length <= 0) {
        ERR_clear_error();
        return nullptr;
    }
    QUENZ_CERT_st* cert = quenz_cert_new(der, length, 0);
    OPENSSL_free(der);
    return cert;
}

int check_server(const QUENZ_SOCKET_SSLCTX* ctx, const char* ascii_host, X509* leaf, STACK_OF(X509) * chain) {
    if (ctx->mode == kVerifyNone) return 1;
    if (ctx->trusted.empty() || leaf == nullptr || ascii_host == nullptr) return 0;
    const cert_ptr server(X5092Cert(leaf));
    if (!server) return 0;
    bool trusted_itself = false;
    for (QUENZ_CERT_st* t : ctx->trusted)
        if (quenz_cert_cmp(server.get(), t) == 0) trusted_itself = true;
    if (ctx->mode >= 2 && !host_and_usage_pass(ctx->mode, server.get(), ascii_host)) return 0;
    if (trusted_itself) return 1;
    return chain_passes(ctx, server.get(), chain) ? 1 : 0;
}

int server_check_callback(X509_STORE_CTX* store, void* arg) {
    const auto* ctx = static_cast<const QUENZ_SOCKET_SSLCTX*>(arg);
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* socket = ssl != nullptr ? static_cast<QUENZ_SOCKET*>(SSL_get_app_data(ssl)) : nullptr;
    if (ctx == nullptr || socket == nullptr) return 0;
    int accepted = 0;
    try {
        if (ctx->mode == kVerifySystemTrust) {
            // OpenSSL's own verification with what the connect set on the
            // SSL: the system trust store, the host, serverAuth.
            accepted = X509_verify_cert(store) == 1 ? 1 : 0;
        } else {
            accepted = check_server(ctx, socket->ascii_host, X509_STORE_CTX_get0_cert(store),
                                    X509_STORE_CTX_get0_untrusted(store));
            if (!accepted) X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
        }
    } catch (...) {
        // Nothing may cross OpenSSL's C frames; a check that could not run
        // rejects.
        accepted = 0;
        X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    }
    if (!accepted) socket->server_rejected = 1;
    return accepted;
}

}  // namespace quenz::url
