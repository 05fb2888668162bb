// The C edge of the library: every exported body runs inside one of these
// guards, so no C++ exception reaches the host. The library keeps no last
// code and writes no log, so the frame only translates: std::bad_alloc
// becomes QUENZ_ERR_NOMEM where the function has that code, else 0; any
// other exception 0; a function that makes an object answers NULL.
#ifndef QUENZ_URL_EDGE_H
#define QUENZ_URL_EDGE_H

#include <utility>

#include "quenz_url.h"
#include "qv/base/app_frame.h"

namespace quenz::url {

constexpr int kOk = 1;
constexpr int kFail = 0;
constexpr int kNoMemory = QUENZ_ERR_NOMEM;
constexpr int kTimeout = QUENZ_ERR_TIMEOUT;
constexpr int kServerCert = QUENZ_ERR_SERVER_CERT;

// What the frame needs of the library: nothing is traced or reported.
struct url_library : qv::base::app_codes {
    static constexpr int out_of_memory = kFail;

    struct tracer {
        explicit tracer(const char*) noexcept {}
    };
    static void report(const char*, const char*) noexcept {}
    static void input_pointer(const char*, const char*, const void*) noexcept {}
};

// The functions that have an out-of-memory code of their own.
struct url_library_nomem : url_library {
    static constexpr int out_of_memory = kNoMemory;
};

// Runs `body` (answering a result code) for the exported function `fn`.
template <class F>
int edge(const char* fn, F&& body) noexcept {
    return qv::base::app_frame<url_library>::trap(fn, std::forward<F>(body));
}

// As edge(), for the functions whose codes include QUENZ_ERR_NOMEM.
template <class F>
int edge_nomem(const char* fn, F&& body) noexcept {
    return qv::base::app_frame<url_library_nomem>::trap(fn, std::forward<F>(body));
}

// The LDAP client's functions, whose out-of-memory code is
// QUENZ_LDAP_ERR_NOMEM.
struct url_library_ldap : url_library {
    static constexpr int out_of_memory = QUENZ_LDAP_ERR_NOMEM;
};

// As edge(), for the LDAP client's functions.
template <class F>
int edge_ldap(const char* fn, F&& body) noexcept {
    return qv::base::app_frame<url_library_ldap>::trap(fn, std::forward<F>(body));
}

// For the functions that make an object or hand out a text: NULL when the
// body throws.
template <class F>
auto edge_ptr(const char* fn, F&& body) noexcept -> decltype(body()) {
    decltype(body()) result = nullptr;
    qv::base::app_frame<url_library>::trap(fn, [&] {
        result = body();
        return kOk;
    });
    return result;
}

// For the free functions.
template <class F>
void edge_void(const char* fn, F&& body) noexcept {
    qv::base::app_frame<url_library>::trap(fn, [&] {
        body();
        return kOk;
    });
}

}  // namespace quenz::url

#endif
