// The one implementation of the bounded string functions. Three families
// are built from it, each with its own entry points and assertion hook: the
// logging library's qvlog:: functions, and the global and quenz_mobilekey_
// functions of the base library. The logging library cannot depend on the
// base library, so the code lives here, header-only, and each family's
// source file instantiates it with a traits type of its own:
//
//   struct traits {
//       // The hook until the program installs another.
//       static void default_hook(const char* expression, const char* file, unsigned line);
//       // Whether an empty formatted text is a failed check.
//       static constexpr bool kEmptyPrintFails = ...;
//       // The expressions reported for a text longer than dest_size, and
//       // for one of exactly dest_size characters.
//       static constexpr const char* kPrintTooLong = ...;
//       static constexpr const char* kPrintExact = ...;
//   };
//
// Declare the traits type in an unnamed namespace: the family then has
// internal linkage, so every library the family is compiled into keeps its
// own hook and thread-id cache.
//
// Every failed check calls the hook and goes on. None of the functions
// writes past dest_size or uses a null pointer: a failed null or size check
// copies nothing, except that the print and the string copy cut the text
// and terminate it.
#ifndef QV_BOUNDED_FAMILY_H
#define QV_BOUNDED_FAMILY_H

#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace qv::bounded {

using hook_t = void (*)(const char* expression, const char* file, unsigned line);

template <class Traits>
struct family {
    // Constant-initialised: usable from load-time constructors, before any
    // static initialiser of the library has run.
    static std::atomic<hook_t> hook;
    static thread_local int cached_tid;

    static void set_hook(hook_t new_hook) {
        if (new_hook != nullptr) hook.store(new_hook);
    }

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
        int sprintfed_size =
            ok ? vsnprintf(dest, dest_size, format, args) : vsnprintf(nullptr, 0, format, args);
        if (ok && sprintfed_size < 0) dest[0] = '\0';
        if (Traits::kEmptyPrintFails && !(sprintfed_size > 0)) report("sprintfed_size > 0", file, line);
        if (!(dest_size >= static_cast<size_t>(sprintfed_size))) {
            report(Traits::kPrintTooLong, file, line);
        } else if (!(dest_size > static_cast<size_t>(sprintfed_size))) {
            // Exactly dest_size characters: the terminator took the last one.
            report(Traits::kPrintExact, file, line);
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
        const size_t src_size = strlen(src) + 1;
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

    static int gettid() {
        static const bool registered = pthread_atfork(nullptr, nullptr, forget_tid_in_child) == 0;
        (void)registered;
        if (cached_tid == 0) cached_tid = static_cast<int>(syscall(SYS_gettid));
        return cached_tid;
    }

private:
    // A forked child runs on a new kernel thread: forget the parent's id there.
    static void forget_tid_in_child() { cached_tid = 0; }
};

template <class Traits>
std::atomic<hook_t> family<Traits>::hook{Traits::default_hook};
template <class Traits>
thread_local int family<Traits>::cached_tid = 0;

}  // namespace qv::bounded

#endif
