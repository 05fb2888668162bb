// The exported TLS context functions: argument checks, then one call inside.
#include "QUENZ_SSL_Context.h"
#include "edge.h"

using namespace quenz::url;

namespace {

// A count and its array: not negative, and an array with every element
// present whenever the count is not 0.
bool valid_list(QUENZ_CERT_st* const* certs, int count) {
    // The null test depends on the count, so a null array with count 0 is a valid empty list.
    if (count < 0 || (count > 0 && certs == nullptr)) return false;
    // Safe to index, because a null array gets this far only with count 0, when the loop body does
    // not run.
    for (int i = 0; i < count; ++i)
        if (certs[i] == nullptr) return false;
    return true;
}

}  // namespace

extern "C" {

QUENZ_SOCKET_SSLCTX* quenz_socket_sslctx_new(void) {
    return edge_ptr(__func__, [] { return sslctx_new(); });
}

QUENZ_SOCKET_SSLCTX* quenz_socket_sslctx_dup(QUENZ_SOCKET_SSLCTX* ctx) {
    return edge_ptr(__func__, [&]() -> QUENZ_SOCKET_SSLCTX* {
        if (ctx == nullptr) return nullptr;
        return sslctx_dup(ctx);
    });
}

void quenz_socket_sslctx_free(QUENZ_SOCKET_SSLCTX* ctx) {
    edge_void(__func__, [&] {
        if (ctx != nullptr) sslctx_free(ctx);
    });
}

int quenz_socket_sslctx_setverifyparam(QUENZ_SOCKET_SSLCTX* ctx, int mode, QUENZ_CERT_st** cas, int ca_count,
                                       QUENZ_CERT_st** trusted, int trusted_count) {
    return edge(__func__, [&] {
        // Both ends of the mode range are allowed. The two lists are checked in full before the
        // call inside, so a null element in the second one fails while the context is still
        // untouched, not half way through with the first list already applied.
        if (ctx == nullptr || mode < kVerifyNone || mode > kVerifyHighestMode || !valid_list(cas, ca_count) ||
            !valid_list(trusted, trusted_count)) {
            return kFail;
        }
        return sslctx_setverifyparam(ctx, mode, cas, ca_count, trusted, trusted_count);
    });
}

int quenz_socket_sslctx_setverifytime(QUENZ_SOCKET_SSLCTX* ctx, const QUENZ_TIME* time) {
    return edge(__func__, [&] {
        if (ctx == nullptr) return kFail;
        // A null time is not refused here; sslctx_setverifytime() receives it and gives it its
        // meaning.
        return sslctx_setverifytime(ctx, time);
    });
}

int quenz_socket_sslctx_setclientcert(QUENZ_SOCKET_SSLCTX* ctx, QUENZ_CERT_st* cert, const char* password) {
    return edge(__func__, [&] {
        // The certificate is required but the password is not: a null password is passed on to
        // sslctx_setclientcert().
        if (ctx == nullptr || cert == nullptr) return kFail;
        return sslctx_setclientcert(ctx, cert, password);
    });
}

}  // extern "C"
