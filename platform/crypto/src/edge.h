// The C edge of libquenz_crypto: every export runs its body through one of
// the guards below. A guard counts the call for the fault points, turns our
// error exception, std::bad_alloc and anything else into a code, and sets
// the thread's last code. No exception crosses the C interface.
#ifndef QUENZ_CRYPTO_EDGE_H
#define QUENZ_CRYPTO_EDGE_H

#include <cstddef>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "api_export.h"
#include "fault_points.h"

namespace quenz::pki {

// A failure with a library code, thrown inside and caught at the edge. A
// reason, when there is one, says more than the code's text (why no PIN
// could be had, say); QuenzPKIGetErrorMsg gives it for the thread's last
// code.
struct pki_error {
    int code;
    std::string reason;
};

[[noreturn]] inline void fail(int code) {
    throw pki_error{code, {}};
}
[[noreturn]] inline void fail(int code, std::string reason) {
    throw pki_error{code, std::move(reason)};
}

// The thread's last code and the reason of that failure (empty for none).
void set_last_error(int code, const std::string& reason = std::string());
int last_error();
// The reason recorded with the thread's last code when `code` is that code;
// NULL otherwise. Valid until the thread's next call of the library.
const char* last_error_reason(int code);
const char* error_text(int code);

namespace detail {
template <class F>
int run_int(F&& f, std::string* reason) {
    try {
        return f();
    } catch (const pki_error& e) {
        *reason = e.reason;
        return e.code;
    } catch (const std::bad_alloc&) {
        return QUENZ_PKI_ERR_NO_MEMORY;
    } catch (...) {
        return QUENZ_PKI_ERR_FAILURE;
    }
}
}  // namespace detail

// For exports answering 1 or a code: f answers 1 (or a code) or throws.
template <class F>
int int_call(const char* name, F&& f) {
    int code = 0;
    if (platform::fault_for_call(name, &code)) {
        set_last_error(code);
        return code;
    }
    std::string reason;
    const int rc = detail::run_int(f, &reason);
    set_last_error(rc, reason);
    return rc;
}

// For exports answering a value (a count, a type): f answers the value or
// throws. On failure the answer is `failure`, or the code itself when
// failure_is_code is set.
template <class F>
int value_call(const char* name, int failure, bool failure_is_code, F&& f) {
    int code = 0;
    bool failed = platform::fault_for_call(name, &code);
    int value = 0;
    std::string reason;
    if (!failed) {
        try {
            value = f();
        } catch (const pki_error& e) {
            failed = true;
            code = e.code;
            reason = e.reason;
        } catch (const std::bad_alloc&) {
            failed = true;
            code = QUENZ_PKI_ERR_NO_MEMORY;
        } catch (...) {
            failed = true;
            code = QUENZ_PKI_ERR_FAILURE;
        }
    }
    if (failed) {
        set_last_error(code, reason);
        return failure_is_code ? code : failure;
    }
    set_last_error(QUENZ_PKI_OK);
    return value;
}

// For exports answering a handle: f answers a new handle or throws; NULL
// and the code on failure.
template <class F>
auto handle_call(const char* name, F&& f) -> decltype(f()) {
    int code = 0;
    if (platform::fault_for_call(name, &code)) {
        set_last_error(code);
        return nullptr;
    }
    try {
        auto h = f();
        set_last_error(h != nullptr ? QUENZ_PKI_OK : QUENZ_PKI_ERR_FAILURE);
        return h;
    } catch (const pki_error& e) {
        set_last_error(e.code, e.reason);
    } catch (const std::bad_alloc&) {
        set_last_error(QUENZ_PKI_ERR_NO_MEMORY);
    } catch (...) {
        set_last_error(QUENZ_PKI_ERR_FAILURE);
    }
    return nullptr;
}

// Library memory. A zero-length output is still a valid 1-byte allocation,
// so callers may copy from it. Throws pki_error(-3) when memory runs out.
unsigned char* lib_bytes(const void* data, size_t length);
char* lib_text(const std::string& text);

// Stores a library copy of bytes in *out and its length in *length (which
// must fit an unsigned int).
void put_bytes(unsigned char** out, unsigned int* length, const void* data, size_t size);
inline void put_bytes(unsigned char** out, unsigned int* length, const std::vector<unsigned char>& v) {
    put_bytes(out, length, v.data(), v.size());
}

// Presets output pointers so a failing call leaves them NULL/0.
template <class... T>
void preset(T*... outs) {
    ((outs != nullptr ? (void)(*outs = T{}) : (void)0), ...);
}

}  // namespace quenz::pki

#endif
