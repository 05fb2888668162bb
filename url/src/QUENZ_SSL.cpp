#include "QUENZ_SSL.h"

#include <dlfcn.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>

#include <mutex>

#include "QUENZ_CRYPTO_Engine.h"
#include "QUENZ_Socket_Unix.h"
#include "edge.h"
#include "quenz_util.h"
#include "sigpipe_guard.h"

namespace quenz::url {

namespace {

struct init_failed {};

// From here on OpenSSL holds callbacks into this library: the engine's RSA
// method and the ex-data free function, which OpenSSL calls for every RSA
// key the process frees. A host that unloaded the library would crash at
// its next RSA_free, so the library stays loaded until the process ends.
void stay_loaded() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&stay_loaded), &info) == 0 || info.dli_fname == nullptr) return;
    // The handle is kept on purpose: RTLD_NODELETE outlives every dlclose.
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

void initialise() {
    if (OPENSSL_init_ssl(0, nullptr) != 1) throw init_failed();
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    quenz_privkey_list_init();
    ENGINE_load_quenz_crypto();
    stay_loaded();
}

// What one OpenSSL call answered.
struct call_result {
    int value;
    int error;  // SSL_get_error, SSL_ERROR_NONE for a positive value
};

// Runs an OpenSSL call on ssl with SIGPIPE held back and nothing left in
// the error queue.
template <class Call>
call_result tls_call(SSL* ssl, Call call) {
    const sigpipe_guard guard;
    ERR_clear_error();
    call_result r{call(), SSL_ERROR_NONE};
    if (r.value <= 0) r.error = SSL_get_error(ssl, r.value);
    ERR_clear_error();
    return r;
}

// Repeats `call` until it no longer wants the descriptor to become
// readable or writable, waiting for that within the budget. The last
// call's result, or the failed wait's code (QUENZ_ERR_TIMEOUT, 0) in
// *code.
template <class Call>
call_result run_within(int fd, SSL* ssl, int* budget, int* code, Call call) {
    const sys::deadline end(*budget);
    call_result r{};
    *code = kOk;
    for (;;) {
        r = tls_call(ssl, call);
        short events;
        if (r.error == SSL_ERROR_WANT_READ) {
            events = POLLIN;
        } else if (r.error == SSL_ERROR_WANT_WRITE) {
            events = POLLOUT;
        } else {
            break;
        }
        int left = end.left_ms();
        const int ready = sys::wait_ready(fd, events, &left);
        if (ready != kOk) {
            *code = ready;
            break;
        }
    }
    *budget = end.left_ms();
    return r;
}

}  // namespace

int QUENZ_SSL_connectwithtimeout(int fd, SSL* ssl, int* budget) {
    int code = kOk;
    const call_result r = run_within(fd, ssl, budget, &code, [ssl] { return SSL_connect(ssl); });
    if (code != kOk) return code;
    return r.value == 1 ? kOk : kFail;
}

int QUENZ_SSL_readwithtimeout(int fd, SSL* ssl, void* buffer, int size, int* got, int* budget) {
    int code = kOk;
    const call_result r =
        run_within(fd, ssl, budget, &code, [ssl, buffer, size] { return SSL_read(ssl, buffer, size); });
    if (code != kOk) return code;
    if (r.value > 0) {
        *got = r.value;
        return kOk;
    }
    if (r.error == SSL_ERROR_ZERO_RETURN) {
        *got = 0;
        return kOk;
    }
    return kFail;
}

int QUENZ_SSL_writewithtimeout(int fd, SSL* ssl, const void* data, int size, int* written, int* budget) {
    int code = kOk;
    const call_result r =
        run_within(fd, ssl, budget, &code, [ssl, data, size] { return SSL_write(ssl, data, size); });
    if (code != kOk) return code;
    if (r.value <= 0) return kFail;
    *written = r.value;
    return kOk;
}

void QUENZ_SSL_shutdown(SSL* ssl) {
    tls_call(ssl, [ssl] { return SSL_shutdown(ssl); });
}

int ssl_init() {
    static std::once_flag once;
    try {
        // A failure leaves the flag unset, so a later call tries again.
        std::call_once(once, initialise);
        return 1;
    } catch (const init_failed&) {
        return 0;
    }
}

}  // namespace quenz::url
