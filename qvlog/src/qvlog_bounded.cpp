// The logging library's own family of the bounded string functions; see
// qvlog.h for how it differs from the global family.
#include <stdio.h>

#include "qv_bounded_family.h"
#include "qvlog.h"
#include "qvlog_state.h"

namespace qvlog {
namespace {

// Policy handed to the shared template: the hook that reports a failed check, a flag for empty
// prints and two message texts. Every function below goes through the one instantiation made from
// it.
struct qvlog_traits {
    static void default_hook(const char* expression, const char* file, unsigned line) {
        // A null file name is replaced first, because passing null to %s is undefined.
        fprintf(stderr, "Assertion failed: %s, at file: \"%s\", line: %u", expression, file ? file : "(null)",
                line);
    }
    static constexpr bool kEmptyPrintFails = false;
    static constexpr const char* kPrintTooLong = "dest_size >= sprintfed_size";
    static constexpr const char* kPrintExact = "dest_size > sprintfed_size";
};

using bounded = qv::bounded::family<qvlog_traits>;

}  // namespace

// The hook is set on the instantiation rather than on an object, so one call changes it for all
// the functions of this family.
void set_assert_hook(assert_hook_t hook) {
    bounded::set_hook(hook);
}

void* __memcpy_s(const char* file, unsigned long line, void* dest, unsigned long dest_size, const void* src,
                 unsigned long src_size) {
    return bounded::memcpy_s(file, line, dest, dest_size, src, src_size);
}

int __vsprintf_s(const char* file, unsigned long line, char* dest, unsigned long dest_size,
                 const char* format, va_list args) {
    return bounded::vsprintf_s(file, line, dest, dest_size, format, args);
}

// Variadic arguments cannot be passed on as they are, so they are packed into a va_list and take
// the same path as __vsprintf_s.
int __sprintf_s(const char* file, unsigned long line, char* dest, unsigned long dest_size, const char* format,
                ...) {
    va_list args;
    va_start(args, format);
    int n = bounded::vsprintf_s(file, line, dest, dest_size, format, args);
    // The result is held in n because va_end must run before the function returns.
    va_end(args);
    return n;
}

int __sscanf_s(const char* file, unsigned long line, const char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = bounded::vsscanf_s(file, line, buffer, format, args);
    va_end(args);
    return n;
}

unsigned __strcpy_s(const char* file, unsigned long line, char* dest, unsigned long dest_size,
                    const char* src) {
    return bounded::strcpy_s(file, line, dest, dest_size, src);
}

int __gettid() {
    return bounded::gettid();
}

namespace detail {
void set_bounded_assert_hook(qvlog_assert_hook_t hook) {
    set_assert_hook(hook);
}
}  // namespace detail

}  // namespace qvlog
