// The logging library's own copy of the bounded string functions; see
// qvlog.h for how it differs from the global family.
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "qvlog.h"
#include "qvlog_state.h"

namespace qvlog {
namespace {

void default_bounded_hook(const char* expression, const char* file, unsigned line) {
    fprintf(stderr, "Assertion failed: %s, at file: \"%s\", line: %u", expression, file ? file : "(null)", line);
}

QVLOG_CONSTINIT std::atomic<assert_hook_t> g_assert_hook{default_bounded_hook};

thread_local int t_cached_tid = 0;

// A forked child runs on a new kernel thread: forget the parent's id there.
void forget_cached_tid_in_child() { t_cached_tid = 0; }

void report(const char* expression, const char* file, unsigned long line) {
    g_assert_hook.load()(expression, file, static_cast<unsigned>(line));
}

}  // namespace

void set_assert_hook(assert_hook_t hook) {
    if (hook != nullptr) g_assert_hook.store(hook);
}

void* __memcpy_s(const char* file, unsigned long line, void* dest, unsigned long dest_size, const void* src,
                 unsigned long src_size) {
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

int __vsprintf_s(const char* file, unsigned long line, char* dest, unsigned long dest_size, const char* format,
                 va_list args) {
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
    if (!(dest_size >= static_cast<size_t>(sprintfed_size))) {
        report("dest_size >= sprintfed_size", file, line);
    } else if (!(dest_size > static_cast<size_t>(sprintfed_size))) {
        // Exactly dest_size characters: the terminator took the last one.
        report("dest_size > sprintfed_size", file, line);
    }
    return sprintfed_size;
}

int __sprintf_s(const char* file, unsigned long line, char* dest, unsigned long dest_size, const char* format,
                ...) {
    va_list args;
    va_start(args, format);
    int n = __vsprintf_s(file, line, dest, dest_size, format, args);
    va_end(args);
    return n;
}

int __sscanf_s(const char* file, unsigned long line, const char* buffer, const char* format, ...) {
    bool ok = true;
    if (!(buffer != nullptr)) {
        report("buffer != __null", file, line);
        ok = false;
    }
    if (!(format != nullptr)) {
        report("format != __null", file, line);
        ok = false;
    }
    if (!ok) return EOF;
    va_list args;
    va_start(args, format);
    int n = vsscanf(buffer, format, args);
    va_end(args);
    return n;
}

unsigned __strcpy_s(const char* file, unsigned long line, char* dest, unsigned long dest_size, const char* src) {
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

int __gettid() {
    static const bool registered = pthread_atfork(nullptr, nullptr, forget_cached_tid_in_child) == 0;
    (void)registered;
    if (t_cached_tid == 0) t_cached_tid = static_cast<int>(syscall(SYS_gettid));
    return t_cached_tid;
}

namespace detail {
void set_bounded_assert_hook(qvlog_assert_hook_t hook) { set_assert_hook(hook); }
}  // namespace detail

}  // namespace qvlog
