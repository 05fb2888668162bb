/*
 * Offers two sets of plain functions for bounded copying, printing and scanning, each forwarding
 * to its own instance of one shared template. The variadic functions gather their arguments into a
 * va_list and call the template's va_list form. The caller's file and line are handed through with
 * each of these calls.
 */
#include "platform_compatibility.h"

#include <stdio.h>

#include "qv_bounded_family.h"

namespace {

// The global and quenz_mobilekey_ families behave alike; two traits types
// give them two hooks and two thread-id caches.
struct global_traits {
    // Prints the message and returns, so this hook does not itself stop the program. A null `file`
    // is replaced before it reaches %s, and the line is cast to match %d.
    static void default_hook(const char* expression, const char* file, unsigned line) {
        fprintf(stderr, "Assertion failed: %s, at file: \"%s\", line: %d", expression, file ? file : "(null)",
                static_cast<int>(line));
    }
    static constexpr bool kEmptyPrintFails = true;
    static constexpr const char* kPrintTooLong = "dest_size >= (size_t)sprintfed_size";
    static constexpr const char* kPrintExact = "dest_size > (size_t)sprintfed_size";
};
// Inherits the hook and the constants unchanged. Being a distinct type is the point: it makes
// family a separate instantiation with static data of its own, which an alias of global_traits
// would not.
struct mobilekey_traits : global_traits {};

using global = qv::bounded::family<global_traits>;
using mobilekey = qv::bounded::family<mobilekey_traits>;

}  // namespace

// ---- global family ---------------------------------------------------------

void* __memcpy_s(const char* file, unsigned long line, void* dest, unsigned long dest_size, const void* src,
                 unsigned long src_size) {
    return global::memcpy_s(file, line, dest, dest_size, src, src_size);
}

// Takes a va_list the caller has started. The caller must also end it, and should not read further
// arguments from it after this call.
int __vsprintf_s(const char* file, unsigned long line, char* dest, unsigned long dest_size,
                 const char* format, va_list args) {
    return global::vsprintf_s(file, line, dest, dest_size, format, args);
}

int __sprintf_s(const char* file, unsigned long line, char* dest, unsigned long dest_size, const char* format,
                ...) {
    va_list args;
    // va_start and va_end must be paired in the same function, so the result is held in `n` until
    // the list is ended.
    va_start(args, format);
    int n = global::vsprintf_s(file, line, dest, dest_size, format, args);
    va_end(args);
    return n;
}

int __sscanf_s(const char* file, unsigned long line, const char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = global::vsscanf_s(file, line, buffer, format, args);
    va_end(args);
    return n;
}

unsigned __strcpy_s(const char* file, unsigned long line, char* dest, unsigned long dest_size,
                    const char* src) {
    return global::strcpy_s(file, line, dest, dest_size, src);
}

int __gettid() {
    return global::gettid();
}

// Sets the hook of the global family only; the other family has to be given its hook through
// quenz_mobilekey_set_assert_hook.
void set_assert_hook(bounded_assert_hook_t hook) {
    global::set_hook(hook);
}

// ---- quenz_mobilekey_ family -------------------------------------------------

void* quenz_mobilekey_memcpy_s(const char* file, unsigned long line, void* dest, unsigned long dest_size,
                               const void* src, unsigned long src_size) {
    return mobilekey::memcpy_s(file, line, dest, dest_size, src, src_size);
}

int quenz_mobilekey_vsprintf_s(const char* file, unsigned long line, char* dest, unsigned long dest_size,
                               const char* format, va_list args) {
    return mobilekey::vsprintf_s(file, line, dest, dest_size, format, args);
}

// Has to forward to the va_list form, because a variadic function cannot pass its "..." on
// directly.
int quenz_mobilekey_sprintf_s(const char* file, unsigned long line, char* dest, unsigned long dest_size,
                              const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = mobilekey::vsprintf_s(file, line, dest, dest_size, format, args);
    va_end(args);
    return n;
}

int quenz_mobilekey_sscanf_s(const char* file, unsigned long line, const char* buffer, const char* format,
                             ...) {
    va_list args;
    va_start(args, format);
    int n = mobilekey::vsscanf_s(file, line, buffer, format, args);
    va_end(args);
    return n;
}

unsigned quenz_mobilekey_strcpy_s(const char* file, unsigned long line, char* dest, unsigned long dest_size,
                                  const char* src) {
    return mobilekey::strcpy_s(file, line, dest, dest_size, src);
}

int quenz_mobilekey_gettid() {
    return mobilekey::gettid();
}

// Leaves the global family's hook as it is, so a program that wants one hook for both must make
// both calls.
void quenz_mobilekey_set_assert_hook(bounded_assert_hook_t hook) {
    mobilekey::set_hook(hook);
}
