#include "qvlog.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "qvlog_async.h"
#include "qvlog_line.h"
#include "qvlog_state.h"

namespace qvlog::detail {

const char* const g_log_level_tags[kLevelCount] = {
    "[FATAL]  ", "[ERROR]  ", "[WARN]   ", "[INFO]   ", "[DEBUG]  ", "[VERBOSE]",
};
const char* const g_log_level_colors[kLevelCount] = {
    "35;22m", "31;22m", "33;22m", "36;22m", "32;22m", "37;22m",
};

namespace {

QVLOG_CONSTINIT process_state g_state;

// A hook that answers true for every size (or a file system that refuses
// every name) must not keep one writer rolling for ever.
constexpr int kMaxRollsPerLine = 1024;

bool is_standard_name(const char* path) {
    return strcasecmp(path, "$stdout") == 0 || strcasecmp(path, "$stderr") == 0;
}

// "HH:MM:SS.mmm" of local time, always 12 characters.
void format_time(char (&out)[32]) {
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    struct tm tm {};
    time_t seconds = tv.tv_sec;
    localtime_r(&seconds, &tm);
    g_state.utc_offset_seconds.store(tm.tm_gmtoff, std::memory_order_relaxed);
    snprintf(out, sizeof out, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
             static_cast<int>(tv.tv_usec / 1000));
}

}  // namespace

// Internal error lines go to standard error whatever the level and output.
void write_internal_error_line(const char* format, ...) {
    char time_text[32];
    format_time(time_text);
    bool color = g_state.is_color_enabled.load();
    flockfile(stderr);
    if (color) fprintf(stderr, "%c[%s", kEsc, g_log_level_colors[QVLOG_LEVEL_FATAL]);
    if (g_state.level_format[QVLOG_LEVEL_FATAL].load() & QVLOG_FORMAT_THREAD_ID)
        fprintf(stderr, "%ld ", static_cast<long>(pthread_self()));
    fprintf(stderr, "%s %s ", time_text, g_log_level_tags[QVLOG_LEVEL_FATAL]);
    va_list args;
    va_start(args, format);
    vfprintf(stderr, format, args);
    va_end(args);
    if (color) fprintf(stderr, "%c[0m", kEsc);
    fputc('\n', stderr);
    fflush(stderr);
    funlockfile(stderr);
}

namespace {

// ---- the output (all under the lock) ---------------------------------------

bool output_is_open() {
    return g_state.stream != nullptr;
}

void close_output() {
    if (g_state.stream != nullptr) {
        if (g_state.stream_is_standard) {
            fflush(g_state.stream);
        } else {
            fclose(g_state.stream);
        }
    }
    g_state.stream = nullptr;
    g_state.stream_is_standard = false;
    g_state.stream_fd.store(-1);
}

unsigned long output_size() {
    if (g_state.stream == nullptr || g_state.stream_is_standard) return 0;
    fflush(g_state.stream);
    struct stat st {};
    if (fstat(fileno(g_state.stream), &st) != 0 || st.st_size < 0) return 0;
    return static_cast<unsigned long>(st.st_size);
}

// Log files are appended to, never followed through a symbolic link, not
// inherited by child programs, and readable by the owner's group only.
// None takes a standard stream's number (0 to 2), which a host that closed
// its standard streams leaves free: the host takes those numbers for its
// own files again (dup2, freopen), and the log would write into them.
FILE* open_log_file(const char* path) {
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0640);
    if (fd >= 0 && fd <= STDERR_FILENO) {
        const int above = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        close(fd);
        fd = above;
    }
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "a");
    if (file == nullptr) close(fd);
    return file;
}

// Whether the log's number still holds the file the logger opened, in a
// forked child (elsewhere it is the logger's own for sure). Async-signal-
// safe.
bool stream_is_ours(int fd) {
    if (fd < 0 || !g_state.stream_inherited.load() || g_state.stream_device.load() == 0) return true;
    struct stat file {};
    return fstat(fd, &file) == 0 && file.st_dev == g_state.stream_device.load() &&
           file.st_ino == g_state.stream_inode.load();
}

// A forked child's inherited log file whose number the host closed (a
// daemon closes every descriptor it inherited, and opens files of its own,
// which take their numbers): the stream is let go of without a close,
// which would close the host's file, and the next line opens the log
// again.
void let_go_of_a_lost_stream() {
    if (g_state.stream == nullptr || g_state.stream_is_standard) return;
    if (stream_is_ours(fileno(g_state.stream))) return;
    g_state.stream = nullptr;
    g_state.stream_fd.store(-1);
    g_state.stream_path[0] = '\0';
    g_state.old_path[0] = '\0';
}

void open_output(const char* path) {
    if (path == nullptr) path = "";
    bool same = strcasecmp(path, g_state.stream_path) == 0;
    if (same && output_is_open()) return;
    close_output();
    // The path is remembered even when it cannot be opened.
    size_t length = strlen(path);
    if (length >= kPathCapacity) {
        g_state.stream_path[0] = '\0';
        return;
    }
    memcpy(g_state.stream_path, path, length + 1);
    if (strcasecmp(path, "$stdout") == 0) {
        g_state.stream = stdout;
        g_state.stream_is_standard = true;
    } else if (strcasecmp(path, "$stderr") == 0) {
        g_state.stream = stderr;
        g_state.stream_is_standard = true;
    } else if (length > 0) {
        g_state.stream = open_log_file(path);
        g_state.stream_is_standard = false;
    }
    g_state.stream_device.store(0);
    g_state.stream_inode.store(0);
    struct stat file {};
    if (g_state.stream != nullptr && !g_state.stream_is_standard &&
        fstat(fileno(g_state.stream), &file) == 0) {
        g_state.stream_device.store(file.st_dev);
        g_state.stream_inode.store(file.st_ino);
    }
    if (g_state.stream != nullptr) g_state.stream_fd.store(fileno(g_state.stream));
}

void roll_output() {
    qvlog_get_output_path_hook_t hook = g_state.path_hook.load();
    const char* p = hook != nullptr ? hook() : nullptr;
    if (p == nullptr) p = "";
    if (strcasecmp(p, g_state.old_path) != 0) g_state.roll_index = 0;
    size_t length = strlen(p);
    if (length >= kPathCapacity) {
        // Too long for any file name: remember a text that never equals a
        // hook's answer, so that a shorter name starts again at (0).
        g_state.old_path[0] = '\0';
        open_output("");
        return;
    }
    memcpy(g_state.old_path, p, length + 1);
    if (length == 0 || is_standard_name(p)) {
        open_output(p);
        return;
    }
    unsigned n = g_state.roll_index++;
    char digits[16];
    int digit_count = snprintf(digits, sizeof digits, "%u", n);
    char name[kPathCapacity + 16];
    const char* dot = strrchr(p, '.');
    if (dot != nullptr) {
        size_t head = static_cast<size_t>(dot - p);
        snprintf(name, sizeof name, "%.*s(%.*s)%s", static_cast<int>(head), p, digit_count, digits, dot);
    } else {
        snprintf(name, sizeof name, "%s%.*s", p, digit_count, digits);
    }
    open_output(name);
}

}  // namespace

void prepare_output() {
    let_go_of_a_lost_stream();
    if (!g_state.is_roll_enabled.load()) {
        if (!output_is_open()) {
            qvlog_get_output_path_hook_t hook = g_state.path_hook.load();
            open_output(hook != nullptr ? hook() : nullptr);
        }
        return;
    }
    int rolls = 0;
    if (!output_is_open()) {
        roll_output();
        ++rolls;
    }
    qvlog_roll_hook_t roll_hook = g_state.roll_hook.load();
    while (output_is_open() && roll_hook != nullptr && rolls < kMaxRollsPerLine && roll_hook(output_size())) {
        roll_output();
        ++rolls;
    }
}

namespace {

// ---- the signal-safe writer ---------------------------------------------

void write_all(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
}

}  // namespace

process_state& state() {
    return g_state;
}

bool default_roll_hook(unsigned long) {
    return false;
}

const char* default_get_output_path_hook() {
    return "$stdout";
}

// The logger's assertion handler reports and returns: a library must not
// stop its host's thread for good over a failed check.
void logger_assert_hook(const char* expression, const char* file, unsigned line) {
    write_internal_error_line("Assertion failed: %s, at file: \"%s\", line: %d",
                              expression ? expression : "(null)", file ? file : "(null)",
                              static_cast<int>(line));
}

void default_assert_hook(const char* expression, const char* file, unsigned line) {
    logger_assert_hook(expression, file, line);
}

}  // namespace qvlog::detail

using qvlog::detail::g_state;
using namespace qvlog::detail;

extern "C" {

namespace {

// A fork while another thread writes a line would leave the child's copy
// of the lock held for good, by a thread the child does not have: the
// child's first line would wait for ever. The fork waits for the line, and
// the child gets the lock anew.
void lock_for_fork() {
    pthread_mutex_lock(&g_state.lock);
}
void unlock_in_parent() {
    pthread_mutex_unlock(&g_state.lock);
}
void unlock_in_child() {
    // Held by the forking thread, whose id the child's thread no longer has.
    const pthread_mutex_t fresh = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    g_state.lock = fresh;
    g_state.stream_inherited.store(true);
}

}  // namespace

bool qvlog_init(void) {
    if (g_state.is_inited.load()) return false;
    scoped_lock lock;
    if (g_state.is_inited.load()) return false;
    // Once for the process (or the library that holds the logger, whose
    // unloading removes the handlers).
    static const bool fork_handled = pthread_atfork(lock_for_fork, unlock_in_parent, unlock_in_child) == 0;
    (void)fork_handled;
    g_state.roll_hook.store(default_roll_hook);
    g_state.path_hook.store(default_get_output_path_hook);
    g_state.assert_hook.store(logger_assert_hook);
    set_bounded_assert_hook(logger_assert_hook);
    struct tm tm {};
    time_t now = time(nullptr);
    localtime_r(&now, &tm);
    g_state.utc_offset_seconds.store(tm.tm_gmtoff);
    g_state.is_inited.store(true);
    return true;
}

void qvlog_deinit(void) {
    if (!g_state.is_inited.load()) return;
    // The asynchronous mode goes first, with its writer thread and every
    // line it still holds.
    pthread_mutex_lock(&g_state.mode_lock);
    async_mode_off();
    {
        scoped_lock lock;
        if (g_state.is_inited.load()) {
            g_state.is_inited.store(false);
            close_output();
            g_state.stream_path[0] = '\0';
        }
    }
    pthread_mutex_unlock(&g_state.mode_lock);
}

void qvlog_set_level(unsigned level) {
    if (level >= kLevelCount) return;
    g_state.log_level.store(level);
}

void qvlog_set_format(unsigned level, int flags) {
    if (!g_state.is_inited.load() || level >= kLevelCount) return;
    scoped_lock lock;
    g_state.level_format[level].store(flags);
}

void qvlog_set_log_color_enabled(bool enabled) {
    g_state.is_color_enabled.store(enabled);
}

void qvlog_set_log_roll_enabled(bool enabled) {
    g_state.is_roll_enabled.store(enabled);
}

void qvlog_set_roll_hook(qvlog_roll_hook_t hook) {
    if (hook != nullptr) g_state.roll_hook.store(hook);
}

void qvlog_set_get_output_path_hook(qvlog_get_output_path_hook_t hook) {
    if (!g_state.is_inited.load() || hook == nullptr) return;
    scoped_lock lock;
    g_state.path_hook.store(hook);
}

void qvlog_set_assert_hook(qvlog_assert_hook_t hook) {
    if (!g_state.is_inited.load() || hook == nullptr) return;
    scoped_lock lock;
    g_state.assert_hook.store(hook);
    set_bounded_assert_hook(hook);
}

bool qvlog_is_level_writable(unsigned level) {
    return level < kLevelCount && level <= g_state.log_level.load(std::memory_order_relaxed);
}

void qvlog_write_log(unsigned level, const char* function, const char* file, unsigned line,
                     const char* format, ...) {
    va_list args;
    va_start(args, format);
    qvlog_write_log_args(level, function, file, line, format, args);
    va_end(args);
}

void qvlog_write_log_args(unsigned level, const char* function, const char* file, unsigned line,
                          const char* format, va_list args) {
    if (!qvlog_is_level_writable(level) || format == nullptr || !g_state.is_inited.load()) return;
    // The time is read under the lock too: localtime_r holds the C
    // library's lock of the time zone meanwhile, and a fork (which waits
    // for this lock, see lock_for_fork) must not find that one held, or
    // the child's first localtime_r would wait for ever.
    scoped_lock lock;
    char time_text[32];
    format_time(time_text);
    const line_style style{g_state.level_format[level].load(), g_state.is_color_enabled.load()};
    // In asynchronous mode the room the line needs is measured first, with
    // its terminator; 0 writes it directly.
    size_t need = 0;
    if (g_state.is_async_enabled.load()) {
        va_list measured;
        va_copy(measured, args);
        length_sink length;
        emit_line(length, style, level, function, file, line, time_text, format, measured);
        va_end(measured);
        need = length.length + 1;
    }
    write_entry(need, [&](auto& sink) {
        va_list copy;
        va_copy(copy, args);
        emit_line(sink, style, level, function, file, line, time_text, format, copy);
        va_end(copy);
    });
}

void qvlog_write_hex(unsigned level, const char* prefix, const unsigned char* data, size_t length) {
    if (data == nullptr || length == 0 || !qvlog_is_level_writable(level) || !g_state.is_inited.load())
        return;
    size_t need = 0;
    if (g_state.is_async_enabled.load()) need = (prefix != nullptr ? strlen(prefix) : 0) + 2 * length + 2;
    write_entry(need, [&](auto& sink) { emit_hex(sink, prefix, data, length); });
}

void qvlog_assert(bool condition, const char* expression, const char* file, unsigned line) {
    if (condition || !g_state.is_inited.load()) return;
    qvlog_assert_hook_t hook = g_state.assert_hook.load();
    if (hook != nullptr) hook(expression, file, line);
}

int qvlog_get_last_error(void) {
    return errno;
}

void qvlog_write_log_signal_safe(unsigned level, const char* function, const char* file, unsigned line,
                                 const char* message) {
    if (!qvlog_is_level_writable(level) || message == nullptr || !g_state.is_inited.load()) return;

    // Never block here: the interrupted code may hold the lock, and another
    // thread holding it may itself be waiting for something we interrupted.
    // A few short tries, then write without it (one write(2) of a whole line
    // to an O_APPEND descriptor does not interleave with other writes).
    bool locked = false;
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (pthread_mutex_trylock(&g_state.lock) == 0) {
            locked = true;
            break;
        }
        struct timespec pause = {0, 2 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }

    int flags = g_state.level_format[level].load();
    bool color = g_state.is_color_enabled.load();
    fixed_line out;
    if (color) {
        out.append_char(kEsc);
        out.append_char('[');
        out.append(g_log_level_colors[level]);
    }
    if (flags & QVLOG_FORMAT_THREAD_ID) {
        out.append_signed(static_cast<long>(pthread_self()));
        out.append_char(' ');
    }
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    long local = static_cast<long>(now.tv_sec) + g_state.utc_offset_seconds.load();
    long of_day = ((local % 86400) + 86400) % 86400;
    out.append_unsigned(static_cast<unsigned long>(of_day / 3600), 2);
    out.append_char(':');
    out.append_unsigned(static_cast<unsigned long>(of_day / 60 % 60), 2);
    out.append_char(':');
    out.append_unsigned(static_cast<unsigned long>(of_day % 60), 2);
    out.append_char('.');
    out.append_unsigned(static_cast<unsigned long>(now.tv_nsec / 1000000), 3);
    out.append_char(' ');
    out.append(g_log_level_tags[level]);
    out.append_char(' ');
    if (function != nullptr && (flags & QVLOG_FORMAT_FUNCTION)) {
        out.append_char('[');
        out.append(function);
        out.append("] ");
    }
    out.append(message);
    append_position_suffix(out, flags, file, line);
    if (color) {
        out.append_char(kEsc);
        out.append("[0m");
    }
    out.text[out.length++] = '\n';  // append() always leaves room for it

    int fd = g_state.stream_fd.load();
    write_all(fd >= 0 && stream_is_ours(fd) ? fd : STDERR_FILENO, out.text, out.length);
    if (locked) pthread_mutex_unlock(&g_state.lock);
}

void qvlog_write_segment_fault_line(int signal) {
    fixed_line message;
    message.append("Segment fault, signal: ");
    message.append_signed(signal);
    message.append(".");
    message.text[message.length] = '\0';
    qvlog_write_log_signal_safe(QVLOG_LEVEL_FATAL, "segment_fault_signal_handler", __FILE__, __LINE__,
                                message.text);
}

}  // extern "C"

std::string qvlog_get_error_message(int error) {
    char buffer[1024];
    buffer[0] = '\0';
    // GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text != nullptr ? std::string(text) : std::string(buffer);
}

std::string qvlog_get_last_error_message() {
    return qvlog_get_error_message(errno);
}
