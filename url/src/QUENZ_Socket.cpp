#include "QUENZ_Socket.h"

#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "QUENZ_SSL.h"
#include "QUENZ_SSL_Context.h"
#include "QUENZ_SSL_ServerCheck.h"
#include "QUENZ_Socket_Unix.h"
#include "edge.h"
#include "url_memory.h"

namespace quenz::url {

namespace {

using text_ptr = std::unique_ptr<char, quenz_free_deleter>;

struct addrinfo_deleter {
    void operator()(addrinfo* list) const noexcept { ::freeaddrinfo(list); }
};
using addrinfo_ptr = std::unique_ptr<addrinfo, addrinfo_deleter>;

// The host in the form the resolver takes: its IDN ASCII form, else the
// text itself when it is plain ASCII; NULL when neither exists.
text_ptr ascii_host_of(const QUENZ_USTRING* host) {
    char* out = nullptr;
    if (quenz_ustring_idn_toascii(host, &out, nullptr) == 1 && out != nullptr) return text_ptr(out);
    quenz_free(out);
    out = nullptr;
    if (quenz_ustring_tombs(host, "ASCII", &out, nullptr) == 1 && out != nullptr) return text_ptr(out);
    quenz_free(out);
    return nullptr;
}

// Connects fd (non-blocking) to one address within *budget ms: 1,
// QUENZ_ERR_TIMEOUT, or 0.
int connect_within(int fd, const addrinfo* address, int* budget) {
    if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0) return kOk;
    if (sys::isconnecterror()) return kFail;
    const int ready = sys::wait_ready(fd, POLLOUT, budget);
    if (ready != 1) return ready;
    return sys::isconnectsocket(fd) == 1 ? kOk : kFail;
}

// Connects fd (blocking) to one address without a limit: 1 or 0.
int connect_blocking(int fd, const addrinfo* address) {
    if (::connect(fd, address->ai_addr, address->ai_addrlen) == 0) return kOk;
    // A signal does not stop the connect: it goes on in the background and
    // is waited for.
    if (!sys::isrestart()) return kFail;
    int unlimited = -1;
    if (sys::wait_ready(fd, POLLOUT, &unlimited) != 1) return kFail;
    return sys::isconnectsocket(fd) == 1 ? kOk : kFail;
}

// Tries every address of the list in turn within the deadline; the first
// connection wins (its descriptor is stored, blocking). The descriptor of a
// failed attempt is closed at once.
int connect_any(QUENZ_SOCKET* socket, const addrinfo* list, const sys::deadline& end) {
    const int kind = socket->type == QUENZ_SOCKET_UDP ? SOCK_DGRAM : SOCK_STREAM;
    const bool limited = !end.unlimited();
    int result = kFail;
    for (const addrinfo* address = list; address != nullptr; address = address->ai_next) {
        int budget = end.left_ms();
        if (limited && budget < 1) return kTimeout;
        const int fd = ::socket(address->ai_family, kind | SOCK_CLOEXEC | (limited ? SOCK_NONBLOCK : 0), 0);
        if (!sys::isvalidsocket(fd)) continue;
        result = limited ? connect_within(fd, address, &budget) : connect_blocking(fd, address);
        if (result == kOk && limited && sys::setsocketblock(fd, 1) != 1) result = kFail;
        if (result == kOk) {
            socket->descriptor = fd;
            return kOk;
        }
        sys::socket_close(fd);
        if (result == kTimeout) return kTimeout;
    }
    return result;
}

// Closes the descriptor of a connected socket: 1 when close succeeded.
int close_connection(QUENZ_SOCKET* socket) {
    const int closed = sys::socket_close(socket->descriptor);
    socket->descriptor = -1;
    socket->connected = 0;
    return closed;
}

void free_tls_connection(QUENZ_SOCKET* socket) {
    SSL_free(socket->ssl);
    socket->ssl = nullptr;
}

// A new TLS connection for the connect to socket->ascii_host: the server
// name goes out for host names (never for an address), and the default
// check of the context verifies the host name or address.
SSL* new_tls_connection(QUENZ_SOCKET* socket) {
    SSL* ssl = SSL_new(socket->ssl_ctx->ssl_ctx);
    if (ssl == nullptr) return nullptr;
    const char* host = socket->ascii_host;
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    bool ready = SSL_set_app_data(ssl, socket) == 1 && SSL_set_fd(ssl, socket->descriptor) == 1;
    if (is_ip_literal(host)) {
        ready = ready && X509_VERIFY_PARAM_set1_ip_asc(param, host) == 1;
    } else {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        ready = ready && SSL_set_tlsext_host_name(ssl, host) == 1 &&
                X509_VERIFY_PARAM_set1_host(param, host, 0) == 1;
    }
    ERR_clear_error();
    if (!ready) {
        SSL_free(ssl);
        return nullptr;
    }
    return ssl;
}

// The handshake on the connected descriptor within what is left of the
// connect's budget. On any failure the descriptor is closed and the TLS
// connection dropped: 0, QUENZ_ERR_TIMEOUT, or QUENZ_ERR_SERVER_CERT when
// the server check rejected the server.
int start_tls(QUENZ_SOCKET* socket, const sys::deadline& end) {
    int result = kFail;
    free_tls_connection(socket);
    if (socket->ssl_ctx->mode == kVerifySystemTrust) sslctx_load_system_trust(socket->ssl_ctx);
    int budget = end.left_ms();
    if (!end.unlimited() && budget < 1) {
        result = kTimeout;
    } else if (sys::setsocketblock(socket->descriptor, 0) == 1 &&
               (socket->ssl = new_tls_connection(socket))) {
        socket->server_rejected = 0;
        result = QUENZ_SSL_connectwithtimeout(socket->descriptor, socket->ssl, &budget);
        if (result != kOk && socket->server_rejected) result = kServerCert;
    }
    if (result == kOk) {
        socket->connected = 1;
        return kOk;
    }
    free_tls_connection(socket);
    close_connection(socket);
    return result;
}

}  // namespace

QUENZ_SOCKET* socket_new(int type) {
    QUENZ_SOCKET* socket = create<QUENZ_SOCKET>();
    socket->type = type;
    return socket;
}

void socket_free(QUENZ_SOCKET* socket) noexcept {
    if (socket->descriptor >= 0) sys::socket_close(socket->descriptor);
    SSL_free(socket->ssl);
    if (socket->ssl_ctx != nullptr) sslctx_free(socket->ssl_ctx);
    quenz_ustring_free(socket->host);
    quenz_free(socket->ascii_host);
    destroy(socket);
}

int socket_settimeout(QUENZ_SOCKET* socket, int ms) {
    socket->timeout = ms == 0 ? kDefaultTimeout : (ms < 0 ? -1 : ms);
    return kOk;
}

int socket_connect(QUENZ_SOCKET* socket, const QUENZ_USTRING* host, int port, int ms) {
    if (host == nullptr || port <= 0 || socket->connected) return kFail;
    // Resolution, every address and the connect share one budget.
    const sys::deadline end(ms == 0 ? kDefaultTimeout : ms);

    text_ptr ascii = ascii_host_of(host);
    if (!ascii) return kFail;
    if (host != socket->host) {
        QUENZ_USTRING* copy = quenz_ustring_dup(host);
        if (copy == nullptr) throw std::bad_alloc();
        quenz_ustring_free(socket->host);
        socket->host = copy;
    }
    quenz_free(socket->ascii_host);
    socket->ascii_host = ascii.release();
    socket->port = port;

    char service[16];
    std::snprintf(service, sizeof service, "%d", port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = socket->type == QUENZ_SOCKET_UDP ? SOCK_DGRAM : SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(socket->ascii_host, service, &hints, &found) != 0) return kFail;
    const addrinfo_ptr list(found);
    if (!end.unlimited() && end.left_ms() < 1) return kTimeout;
    const int result = connect_any(socket, list.get(), end);
    if (result != kOk) return result;
    if (socket->ssl_ctx != nullptr) return start_tls(socket, end);
    socket->connected = 1;
    return kOk;
}

int socket_reconnect(QUENZ_SOCKET* socket, int ms) {
    if (socket->connected) close_connection(socket);
    if (socket->host == nullptr) return kFail;
    return socket_connect(socket, socket->host, socket->port, ms);
}

int socket_disconnect(QUENZ_SOCKET* socket) {
    if (!socket->connected) return kFail;
    // The TLS connection stays for its server certificate until the next
    // connect.
    if (socket->ssl != nullptr) QUENZ_SSL_shutdown(socket->ssl);
    return close_connection(socket);
}

int socket_readwithtimeout(QUENZ_SOCKET* socket, void* buffer, int size, int* got, int* budget) {
    if (socket == nullptr || buffer == nullptr || got == nullptr || budget == nullptr || size <= 0 ||
        !socket->connected) {
        return kFail;
    }
    if (socket->ssl != nullptr)
        return QUENZ_SSL_readwithtimeout(socket->descriptor, socket->ssl, buffer, size, got, budget);
    if (*budget < 0) {
        const int n = sys::socket_read(socket->descriptor, buffer, size);
        if (n < 0) return kFail;
        *got = n;
        return kOk;
    }
    for (;;) {
        const int ready = sys::wait_ready(socket->descriptor, POLLIN, budget);
        if (ready != 1) return ready;
        // The descriptor stays blocking for the host's sake; this read
        // must not block beyond the budget when readiness was spurious.
        const int n = sys::socket_read(socket->descriptor, buffer, size, true);
        if (n >= 0) {
            *got = n;
            return kOk;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) return kFail;
    }
}

int socket_writewithtimeout(QUENZ_SOCKET* socket, const void* data, int size, int* written, int* budget) {
    if (socket == nullptr || data == nullptr || written == nullptr || budget == nullptr || size <= 0 ||
        !socket->connected) {
        return kFail;
    }
    if (socket->ssl != nullptr) {
        return QUENZ_SSL_writewithtimeout(socket->descriptor, socket->ssl, data, size, written, budget);
    }
    if (*budget < 0) {
        const int n = sys::socket_write(socket->descriptor, data, size);
        if (n <= 0) return kFail;
        *written = n;
        return kOk;
    }
    for (;;) {
        const int ready = sys::wait_ready(socket->descriptor, POLLOUT, budget);
        if (ready != 1) return ready;
        // Without MSG_DONTWAIT a blocking send of a large block waits until
        // the whole block is queued, however long a slow peer takes.
        const int n = sys::socket_write(socket->descriptor, data, size, true);
        if (n > 0) {
            *written = n;
            return kOk;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return kFail;
    }
}

int socket_read(QUENZ_SOCKET* socket, void* buffer, int size, int* got) {
    int budget = socket->timeout;
    return socket_readwithtimeout(socket, buffer, size, got, &budget);
}

int socket_write(QUENZ_SOCKET* socket, const void* data, int size, int* written) {
    int budget = socket->timeout;
    return socket_writewithtimeout(socket, data, size, written, &budget);
}

int socket_readn(QUENZ_SOCKET* socket, void* buffer, int n) {
    int budget = socket->timeout;
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (int done = 0; done < n;) {
        int got = 0;
        const int result = socket_readwithtimeout(socket, bytes + done, n - done, &got, &budget);
        if (result != kOk) return result;
        if (got == 0) return kFail;  // the peer closed first
        done += got;
    }
    return kOk;
}

int socket_writen(QUENZ_SOCKET* socket, const void* data, int n) {
    int budget = socket->timeout;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (int done = 0; done < n;) {
        int written = 0;
        const int result = socket_writewithtimeout(socket, bytes + done, n - done, &written, &budget);
        if (result != kOk) return result;
        done += written;
    }
    return kOk;
}

int socket_setbuflen(QUENZ_SOCKET* socket, int option, int bytes) {
    if (!socket->connected || bytes <= 0) return kFail;
    return ::setsockopt(socket->descriptor, SOL_SOCKET, option, &bytes, sizeof bytes) == 0 ? kOk : kFail;
}

int socket_setssl(QUENZ_SOCKET* socket, QUENZ_SOCKET_SSLCTX* ctx) {
    // TLS runs over a stream; a connected socket keeps what it connected
    // with.
    if (socket->type != QUENZ_SOCKET_TCP || socket->connected) return kFail;
    QUENZ_SOCKET_SSLCTX* old = socket->ssl_ctx;
    socket->ssl_ctx = sslctx_dup(ctx);
    if (old != nullptr) sslctx_free(old);
    free_tls_connection(socket);
    return kOk;
}

QUENZ_CERT_st* socket_getsslservercert(QUENZ_SOCKET* socket) {
    if (socket->ssl == nullptr) return nullptr;
    X509* server = SSL_get1_peer_certificate(socket->ssl);
    if (server == nullptr) return nullptr;
    QUENZ_CERT_st* cert = X5092Cert(server);
    X509_free(server);
    return cert;
}

}  // namespace quenz::url
