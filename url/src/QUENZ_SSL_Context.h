// QUENZ_SOCKET_SSLCTX: a reference-counted TLS client context. It holds the
// OpenSSL context (protocols, ciphers, the client certificate with its key
// on a key device) and how servers are checked: against the system trust
// store (a new context), not at all (mode 0), or against the caller's
// certificates through the cryptographic library (modes 1 to 5).
#ifndef QUENZ_URL_SSL_CONTEXT_H
#define QUENZ_URL_SSL_CONTEXT_H

#include <openssl/types.h>

#include <mutex>

#include "quenz_url.h"

namespace quenz::url {

// The server check of a context nobody configured: OpenSSL's verification
// against the system trust store, with the host name and serverAuth.
constexpr int kVerifySystemTrust = -1;
constexpr int kVerifyNone = 0;
constexpr int kVerifyHighestMode = 5;

// Certificates held by a context: references (quenz_cert_dup) in an array
// of the utility library's heap.
class cert_list {
public:
    cert_list() = default;
    ~cert_list() { clear(); }
    cert_list(const cert_list&) = delete;
    cert_list& operator=(const cert_list&) = delete;
    cert_list(cert_list&& other) noexcept { swap(other); }
    cert_list& operator=(cert_list&& other) noexcept {
        swap(other);
        return *this;
    }

    // References to count certificates (none for a NULL array); throws
    // std::bad_alloc.
    static cert_list copy_of(QUENZ_CERT_st* const* certs, int count);

    int size() const { return count_; }
    bool empty() const { return count_ == 0; }
    QUENZ_CERT_st* const* begin() const { return items_; }
    QUENZ_CERT_st* const* end() const { return items_ + count_; }
    void clear() noexcept;
    void swap(cert_list& other) noexcept;

private:
    QUENZ_CERT_st** items_ = nullptr;
    int count_ = 0;
};

}  // namespace quenz::url

struct QUENZ_SOCKET_SSLCTX_st {
    SSL_CTX* ssl_ctx = nullptr;
    int mode = quenz::url::kVerifySystemTrust;
    QUENZ_TIME* verify_time = nullptr;  // NULL: now
    quenz::url::cert_list cas;          // intermediates
    quenz::url::cert_list trusted;      // roots
    int references = 1;                 // changed atomically
    QUENZ_CERT_st* client_cert = nullptr;
    // The device key of the client certificate (an RSA key object of the
    // key-device engine); the OpenSSL context holds a reference of its own.
    EVP_PKEY* client_key = nullptr;
    // The system trust store is read at the first connect that checks
    // against it, not for every context made.
    std::once_flag system_trust_loaded;
};

namespace quenz::url {

// Inside functions behind the exported ones of the same name; the edge has
// checked the arguments.
QUENZ_SOCKET_SSLCTX* sslctx_new();
QUENZ_SOCKET_SSLCTX* sslctx_dup(QUENZ_SOCKET_SSLCTX* ctx) noexcept;
void sslctx_free(QUENZ_SOCKET_SSLCTX* ctx) noexcept;
// Arguments checked: mode 0..5, counts not negative, arrays and their
// elements present.
int sslctx_setverifyparam(QUENZ_SOCKET_SSLCTX* ctx, int mode, QUENZ_CERT_st* const* cas, int ca_count,
                          QUENZ_CERT_st* const* trusted, int trusted_count);
int sslctx_setverifytime(QUENZ_SOCKET_SSLCTX* ctx, const QUENZ_TIME* time);
int sslctx_setclientcert(QUENZ_SOCKET_SSLCTX* ctx, QUENZ_CERT_st* cert, const char* password);
// Reads the system trust store (OpenSSL's default paths: SSL_CERT_FILE and
// SSL_CERT_DIR apply) into the context, once.
void sslctx_load_system_trust(QUENZ_SOCKET_SSLCTX* ctx);

// The cipher list of new contexts: "HIGH" when QUENZ_URL_TLS_HIGH is set
// (to any value, the empty one included), else "AES:3DES:!aNULL:!MD5".
const char* cipher_list();

}  // namespace quenz::url

#endif
