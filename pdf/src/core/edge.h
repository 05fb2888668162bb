// The C edge of the library: every exported body runs inside one of these
// guards, so no C++ exception ever crosses into a C caller.
#pragma once

#include <cstdint>
#include <cstdio>
#include <new>

#include "quenz_pdf.h"

namespace quenz::pdf {

// The one exception of the inside: thrown where an error is found, deep
// inside a call; carries the library result code and, where the caller is
// given one, a reason (English, cut to fit). The edge answers the code.
class pdf_error {
public:
    explicit pdf_error(int code) noexcept : code_(code) {}
    pdf_error(int code, const char* reason) noexcept : code_(code) {
        if (reason) std::snprintf(reason_, sizeof reason_, "%s", reason);
    }
    int code() const noexcept { return code_; }
    bool has_reason() const noexcept { return reason_[0] != 0; }
    // "" when there is none.
    const char* reason() const noexcept { return reason_; }

private:
    int code_;
    char reason_[400] = {};
};

// Throws pdf_error for a negative code; returns a non-negative one.
inline int check(int code) {
    if (code < 0) throw pdf_error(code);
    return code;
}

// The code for the exception being handled: a pdf_error's own code, the
// no-memory code for bad_alloc, the generic failure code for anything else.
// Call it only inside a catch block.
inline int exception_code() noexcept {
    try {
        throw;
    } catch (const pdf_error& e) {
        return e.code();
    } catch (const std::bad_alloc&) {
        return QUENZ_PDF_E_NO_MEMORY;
    } catch (...) {
        return QUENZ_PDF_E_GENERAL;
    }
}

template <class F>
int pdf_c_edge(F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return exception_code();
    }
}

// For functions that return a handle (or another pointer): NULL on failure.
template <class F>
auto pdf_c_edge_ptr(F&& body) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        return nullptr;
    }
}

// For functions that return nothing.
template <class F>
void pdf_c_edge_void(F&& body) noexcept {
    try {
        body();
    } catch (...) {
    }
}

// For functions that return a plain value: the fallback on failure.
template <class T, class F>
T pdf_c_edge_value(T fallback, F&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return fallback;
    }
}

// Inside callers that go on after a failure, or that run where nothing may
// throw, take a throwing call's failure as the code the edge would answer.
template <class F>
int code_of(F&& body) noexcept {
    return pdf_c_edge(body);
}

// The same for a call that makes an object: nullptr when it fails.
template <class F>
auto pointer_or_null(F&& body) noexcept -> decltype(body()) {
    return pdf_c_edge_ptr(body);
}

}  // namespace quenz::pdf
