// Bounded string functions: copy, print, scan and string copy into
// fixed-size buffers, with their preconditions checked. Each takes the
// caller's source file and line first; a violated precondition is reported
// to the family's assertion hook with the text of the violated condition.
//
// Two families live here, each with its own hook: the global functions
// (__memcpy_s ...) and the quenz_mobilekey_ ones used by the configuration
// readers of the desktop programs and by the mobile key service. (The
// logging library has a third family in namespace qvlog; all three are
// built from one implementation, qvlog/src/bounded/qv_bounded_family.h.)
//
// None of them writes past dest_size: a failed null or size check copies
// nothing, except that the print and the string copy cut the text and
// terminate it. The print returns the full formatted length, so a caller
// sees a cut; a text of exactly dest_size characters is a failed check,
// since the terminator took its last character. The default hooks print
// "Assertion failed: %s, at file: \"%s\", line: %d" to standard error and
// return.
#ifndef PLATFORM_COMPATIBILITY_H
#define PLATFORM_COMPATIBILITY_H

#include <stdarg.h>

#define QV_BOUNDED_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#define QV_BOUNDED_SCANF(fmt, first) __attribute__((format(scanf, fmt, first)))

typedef void (*bounded_assert_hook_t)(const char* expression, const char* file, unsigned line);

// ---- the global family ------------------------------------------------------

void* __memcpy_s(const char* file, unsigned long line, void* dest, unsigned long dest_size, const void* src,
                 unsigned long src_size);
int __vsprintf_s(const char* file, unsigned long line, char* dest, unsigned long dest_size,
                 const char* format, va_list args) QV_BOUNDED_PRINTF(5, 0);
int __sprintf_s(const char* file, unsigned long line, char* dest, unsigned long dest_size, const char* format,
                ...) QV_BOUNDED_PRINTF(5, 6);
int __sscanf_s(const char* file, unsigned long line, const char* buffer, const char* format, ...)
    QV_BOUNDED_SCANF(4, 5);
// The length of src plus 1, whether or not it fitted.
unsigned __strcpy_s(const char* file, unsigned long line, char* dest, unsigned long dest_size,
                    const char* src);
// The kernel thread id, cached per thread.
int __gettid();
// NULL is ignored.
void set_assert_hook(bounded_assert_hook_t hook);

template <unsigned long N>
inline int __sprintf_s(const char* file, unsigned long line, char (&dest)[N], const char* format, ...)
    QV_BOUNDED_PRINTF(4, 5);
template <unsigned long N>
inline int __sprintf_s(const char* file, unsigned long line, char (&dest)[N], const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = __vsprintf_s(file, line, dest, N, format, args);
    va_end(args);
    return n;
}

// ---- the quenz_mobilekey_ family (same behaviour, own hook) -----------------

void* quenz_mobilekey_memcpy_s(const char* file, unsigned long line, void* dest, unsigned long dest_size,
                               const void* src, unsigned long src_size);
int quenz_mobilekey_vsprintf_s(const char* file, unsigned long line, char* dest, unsigned long dest_size,
                               const char* format, va_list args) QV_BOUNDED_PRINTF(5, 0);
int quenz_mobilekey_sprintf_s(const char* file, unsigned long line, char* dest, unsigned long dest_size,
                              const char* format, ...) QV_BOUNDED_PRINTF(5, 6);
int quenz_mobilekey_sscanf_s(const char* file, unsigned long line, const char* buffer, const char* format,
                             ...) QV_BOUNDED_SCANF(4, 5);
unsigned quenz_mobilekey_strcpy_s(const char* file, unsigned long line, char* dest, unsigned long dest_size,
                                  const char* src);
int quenz_mobilekey_gettid();
void quenz_mobilekey_set_assert_hook(bounded_assert_hook_t hook);

#endif
