#include "platform_compatibility.h"

#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace {

void default_hook(const char* expression, const char* file, unsigned line) {
    fprintf(stderr, "Assertion failed: %s, at file: \"%s\", line: %d", expression, file ? file : "(null)",
            static_cast<int>(line));
}

// One family: its hook and its functions. Tag keeps the families' hooks
// apart.
template <class Tag>
struct family {
    // Constant-initialised: usable from load-time constructors.
    static std::atomic<bounded_assert_hook_t> hook;

    static void report(const char* expression, const char* file, unsigned long line) {
        hook.load()(expression, file, static_cast<unsigned>(line));
    }

    static void* memcpy_s(const char* file, unsigned long line, void* dest, unsigned long dest_size,
                          const void* src, unsigned long src_size) {
        bool ok = true;
        if (!((dest != nullptr) && (src != nullptr))) {
            report("(dest != __null) && (src != __null)", file, line);
            ok = false;
        }
        if (!(dest_size >= src_size)) {
            report("dest_size >= src_size", file, line);
            ok = false;
        }
        if (ok && src_size > 0) memcpy(dest, src, src_size);
        return dest;
    }

    static int vsprintf_s(const char* file, unsigned long line, char* dest, unsigned long dest_size,
                          const char* format, va_list args) {
        bool ok = true;
        if (!(dest != nullptr)) {
            report("dest != __null", file, line);
            ok = false;
        }
        if (!(dest_size > 0)) {
            report("dest_size > 0", file, line);
            ok = false;
        }
        if (!(format != nullptr)) {
            report("format != __null", file, line);
            if (ok) dest[0] = '\0';
            return -1;
        }
        int sprintfed_size = ok ? vsnprintf(dest, dest_size, format, args) : vsnprintf(nullptr, 0, format, args);
        if (ok && sprintfed_size < 0) dest[0] = '\0';
        if (!(sprintfed_size > 0)) report("sprintfed_size > 0", file, line);
        if (!(dest_size >= static_cast<size_t>(sprintfed_size))) {
            report("dest_size >= (size_t)sprintfed_size", file, line);
        } else if (!(dest_size > static_cast<size_t>(sprintfed_size))) {
            // Exactly dest_size characters: the terminator took the last one.
            report("dest_size > (size_t)sprintfed_size", file, line);
        }
        return sprintfed_size;
    }

    static int vsscanf_s(const char* file, unsigned long line, const char* buffer, const char* format,
                         va_list args) {
        bool ok = true;
        if (!(buffer != nullptr)) {
            report("buffer != __null", file, line);
            ok = false;
        }
        if (!(format != nullptr)) {
            report("format != __null", file, line);
            ok = false;
        }
        return ok ? vsscanf(buffer, format, args) : EOF;
    }

    static unsigned strcpy_s(const char* file, unsigned long line, char* dest, unsigned long dest_size,
                             const char* src) {
        if (!((dest != nullptr) && (src != nullptr))) {
            report("(dest != __null) && (src != __null)", file, line);
            return src != nullptr ? static_cast<unsigned>(strlen(src) + 1) : 0;
        }
        size_t src_size = strlen(src) + 1;
        if (dest_size == 0) {
            report("dest_size > 0", file, line);
            report("dest_size >= src_size", file, line);
            return static_cast<unsigned>(src_size);
        }
        if (dest_size < src_size) {
            report("dest_size >= src_size", file, line);
            memcpy(dest, src, dest_size - 1);
            dest[dest_size - 1] = '\0';
            return static_cast<unsigned>(src_size);
        }
        memcpy(dest, src, src_size);
        return static_cast<unsigned>(src_size);
    }

    static thread_local int cached_tid;
    static void forget_tid_in_child() { cached_tid = 0; }  // a forked child is a new kernel thread

    static int gettid() {
        static const bool registered = pthread_atfork(nullptr, nullptr, forget_tid_in_child) == 0;
        (void)registered;
        if (cached_tid == 0) cached_tid = static_cast<int>(syscall(SYS_gettid));
        return cached_tid;
    }

    static void set_hook(bounded_assert_hook_t new_hook) {
        if (new_hook != nullptr) hook.store(new_hook);
    }
};

template <class Tag>
std::atomic<bounded_assert_hook_t> family<Tag>::hook{default_hook};
template <class Tag>
thread_local int family<Tag>::cached_tid = 0;

struct global_tag {};
struct mobilekey_tag {};
using global = family<global_tag>;
using mobilekey = family<mobilekey_tag>;

}  // namespace

// ---- global family ---------------------------------------------------------

void* __memcpy_s(const char* file, unsigned long line, void* dest, unsigned long dest_size, const void* src,
                 unsigned long src_size) {
    return global::memcpy_s(file, line, dest, dest_size, src, src_size);
}

int __vsprintf_s(const char* file, unsigned long line, char* dest, unsigned long dest_size, const char* format,
                 va_list args) {
    return global::vsprintf_s(file, line, dest, dest_size, format, args);
}

int __sprintf_s(const char* file, unsigned long line, char* dest, unsigned long dest_size, const char* format,
                ...) {
    va_list args;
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

unsigned __strcpy_s(const char* file, unsigned long line, char* dest, unsigned long dest_size, const char* src) {
    return global::strcpy_s(file, line, dest, dest_size, src);
}

int __gettid() { return global::gettid(); }

void set_assert_hook(bounded_assert_hook_t hook) { global::set_hook(hook); }

// ---- quenz_mobilekey_ family -------------------------------------------------

void* quenz_mobilekey_memcpy_s(const char* file, unsigned long line, void* dest, unsigned long dest_size,
                               const void* src, unsigned long src_size) {
    return mobilekey::memcpy_s(file, line, dest, dest_size, src, src_size);
}

int quenz_mobilekey_vsprintf_s(const char* file, unsigned long line, char* dest, unsigned long dest_size,
                               const char* format, va_list args) {
    return mobilekey::vsprintf_s(file, line, dest, dest_size, format, args);
}

int quenz_mobilekey_sprintf_s(const char* file, unsigned long line, char* dest, unsigned long dest_size,
                              const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = mobilekey::vsprintf_s(file, line, dest, dest_size, format, args);
    va_end(args);
    return n;
}

int quenz_mobilekey_sscanf_s(const char* file, unsigned long line, const char* buffer, const char* format, ...) {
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

int quenz_mobilekey_gettid() { return mobilekey::gettid(); }

void quenz_mobilekey_set_assert_hook(bounded_assert_hook_t hook) { mobilekey::set_hook(hook); }
