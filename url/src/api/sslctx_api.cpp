// The exported TLS contexts functions. TLS contexts are not built yet: every
// function answers its failure value (0 or NULL) and the free functions accept
// any pointer and do nothing.
#include "edge.h"

using namespace quenz::url;

extern "C" {

QUENZ_SOCKET_SSLCTX* quenz_socket_sslctx_new(void) {
    return nullptr;
}

QUENZ_SOCKET_SSLCTX* quenz_socket_sslctx_dup(QUENZ_SOCKET_SSLCTX* ctx) {
    return nullptr;
}

void quenz_socket_sslctx_free(QUENZ_SOCKET_SSLCTX* ctx) {}

int quenz_socket_sslctx_setverifyparam(QUENZ_SOCKET_SSLCTX* ctx, int mode, QUENZ_CERT_st** cas, int ca_count,
                                       QUENZ_CERT_st** trusted, int trusted_count) {
    return kFail;
}

int quenz_socket_sslctx_setverifytime(QUENZ_SOCKET_SSLCTX* ctx, const QUENZ_TIME* time) {
    return kFail;
}

int quenz_socket_sslctx_setclientcert(QUENZ_SOCKET_SSLCTX* ctx, QUENZ_CERT_st* cert, const char* password) {
    return kFail;
}

}  // extern "C"
