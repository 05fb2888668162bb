// QUENZ_SOCKET: a TCP or UDP client socket to one host and port whose
// connect, read and write each run within a budget of milliseconds; a TCP
// socket may speak TLS.
#ifndef QUENZ_URL_SOCKET_H
#define QUENZ_URL_SOCKET_H

#include <openssl/types.h>

#include "quenz_url.h"

struct QUENZ_SOCKET_st {
    int type = QUENZ_SOCKET_TCP;
    int connected = 0;
    // -1 while there is no connection: a descriptor of 0 would be standard
    // input.
    int descriptor = -1;
    int timeout = 90000;  // ms; -1 for none
    // Copy of the host of the last connect, kept for reconnects.
    QUENZ_USTRING* host = nullptr;
    // The host as resolved (its IDN ASCII form), for the server-name check.
    char* ascii_host = nullptr;
    int port = -1;
    // TLS: the context (one reference held) and the connection of the last
    // connect, made afresh by every connect.
    QUENZ_SOCKET_SSLCTX* ssl_ctx = nullptr;
    SSL* ssl = nullptr;
    // Set by the server check when it rejects the server of a handshake.
    int server_rejected = 0;
};

namespace quenz::url {

constexpr int kDefaultTimeout = 90000;

// Inside functions behind the exported ones of the same name; the edge has
// checked the arguments it names.
QUENZ_SOCKET* socket_new(int type);
void socket_free(QUENZ_SOCKET* socket) noexcept;
int socket_settimeout(QUENZ_SOCKET* socket, int ms);
// Refused (0) for a NULL host, a port of 0 or less or a connected socket.
int socket_connect(QUENZ_SOCKET* socket, const QUENZ_USTRING* host, int port, int ms);
int socket_reconnect(QUENZ_SOCKET* socket, int ms);
int socket_disconnect(QUENZ_SOCKET* socket);
// One read (write) within the socket's time-out.
int socket_read(QUENZ_SOCKET* socket, void* buffer, int size, int* got);
int socket_write(QUENZ_SOCKET* socket, const void* data, int size, int* written);
int socket_readn(QUENZ_SOCKET* socket, void* buffer, int n);
int socket_writen(QUENZ_SOCKET* socket, const void* data, int n);
// SO_RCVBUF or SO_SNDBUF of a connected socket.
int socket_setbuflen(QUENZ_SOCKET* socket, int option, int bytes);
// TLS from ctx for the next connects (a reference is taken). Refused (0)
// for a UDP socket or a connected one.
int socket_setssl(QUENZ_SOCKET* socket, QUENZ_SOCKET_SSLCTX* ctx);
// The certificate of the last TLS connection's server; NULL without one.
QUENZ_CERT_st* socket_getsslservercert(QUENZ_SOCKET* socket);

// One read (write) of up to size bytes within *budget ms (negative: no
// limit), which is reduced by the time spent: 1 with *got (*written)
// bytes, *got 0 when the peer closed; QUENZ_ERR_TIMEOUT when the budget ran
// out before the descriptor was ready; 0 on failure, a write that moves no
// byte included. Refused (0) for NULL arguments, a size of 0 or less, or a
// socket that is not connected.
int socket_readwithtimeout(QUENZ_SOCKET* socket, void* buffer, int size, int* got, int* budget);
int socket_writewithtimeout(QUENZ_SOCKET* socket, const void* data, int size, int* written, int* budget);

}  // namespace quenz::url

#endif
