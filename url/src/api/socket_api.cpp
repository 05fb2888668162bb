// The exported socket functions: argument checks, then one call inside.
#include <sys/socket.h>

#include "QUENZ_Socket.h"
#include "edge.h"

using namespace quenz::url;

extern "C" {

QUENZ_SOCKET* quenz_socket_new(int type) {
    return edge_ptr(__func__, [&]() -> QUENZ_SOCKET* {
        // Any type but these two answers null here, so socket_new() sees only TCP or UDP.
        if (type != QUENZ_SOCKET_TCP && type != QUENZ_SOCKET_UDP) return nullptr;
        return socket_new(type);
    });
}

void quenz_socket_free(QUENZ_SOCKET* socket) {
    edge_void(__func__, [&] {
        if (socket != nullptr) socket_free(socket);
    });
}

int quenz_socket_settimeout(QUENZ_SOCKET* socket, int ms) {
    return edge(__func__, [&] {
        if (socket == nullptr) return kFail;
        // ms is not checked here; 0 and negative values reach socket_settimeout() as given.
        return socket_settimeout(socket, ms);
    });
}

int quenz_socket_setssl(QUENZ_SOCKET* socket, QUENZ_SOCKET_SSLCTX* ctx) {
    return edge(__func__, [&] {
        // Both pointers are required, so passing a null context cannot be used to take TLS off a
        // socket again.
        if (socket == nullptr || ctx == nullptr) return kFail;
        return socket_setssl(socket, ctx);
    });
}

int quenz_socket_connect(QUENZ_SOCKET* socket, const QUENZ_USTRING* host, int port, int ms) {
    return edge(__func__, [&] {
        // Port 0 and negative ports fail before any connection attempt, while ms is passed on
        // without a check.
        if (socket == nullptr || host == nullptr || port <= 0) return kFail;
        return socket_connect(socket, host, port, ms);
    });
}

int quenz_socket_reconnect(QUENZ_SOCKET* socket, int ms) {
    return edge(__func__, [&] {
        if (socket == nullptr) return kFail;
        // Takes no host or port, so the target has to come from what the socket object already
        // holds.
        return socket_reconnect(socket, ms);
    });
}

int quenz_socket_disconnect(QUENZ_SOCKET* socket) {
    return edge(__func__, [&] {
        if (socket == nullptr) return kFail;
        return socket_disconnect(socket);
    });
}

int quenz_socket_read(QUENZ_SOCKET* socket, void* buffer, int size, int* got) {
    return edge(__func__, [&] {
        if (socket == nullptr) return kFail;
        // buffer, size and got are not checked at this level, unlike in quenz_socket_readn(), so
        // socket_read() must judge them itself.
        return socket_read(socket, buffer, size, got);
    });
}

int quenz_socket_readn(QUENZ_SOCKET* socket, void* buffer, int n) {
    return edge(__func__, [&] {
        // A null buffer is allowed only when nothing is to be read: n = 0 with null goes on, n = 5
        // with null fails.
        if (socket == nullptr || n < 0 || (n > 0 && buffer == nullptr)) return kFail;
        return socket_readn(socket, buffer, n);
    });
}

int quenz_socket_write(QUENZ_SOCKET* socket, const void* data, int size, int* written) {
    return edge(__func__, [&] {
        if (socket == nullptr) return kFail;
        // As with quenz_socket_read(), only the socket is checked before the call; data, size and
        // written go on as given.
        return socket_write(socket, data, size, written);
    });
}

int quenz_socket_writen(QUENZ_SOCKET* socket, const void* data, int n) {
    return edge(__func__, [&] {
        // The same rule as for quenz_socket_readn(): null data is accepted only together with n =
        // 0.
        if (socket == nullptr || n < 0 || (n > 0 && data == nullptr)) return kFail;
        return socket_writen(socket, data, n);
    });
}

int quenz_socket_setreadbuflen(QUENZ_SOCKET* socket, int bytes) {
    return edge(__func__, [&] {
        if (socket == nullptr || bytes <= 0) return kFail;
        // Both buffer functions share socket_setbuflen() and differ only in the socket option,
        // SO_RCVBUF here and SO_SNDBUF for writing. A size of 0 is refused in both.
        return socket_setbuflen(socket, SO_RCVBUF, bytes);
    });
}

int quenz_socket_setwritebuflen(QUENZ_SOCKET* socket, int bytes) {
    return edge(__func__, [&] {
        if (socket == nullptr || bytes <= 0) return kFail;
        return socket_setbuflen(socket, SO_SNDBUF, bytes);
    });
}

QUENZ_CERT_st* quenz_socket_getsslservercert(QUENZ_SOCKET* socket) {
    return edge_ptr(__func__, [&]() -> QUENZ_CERT_st* {
        if (socket == nullptr) return nullptr;
        return socket_getsslservercert(socket);
    });
}

}  // extern "C"
