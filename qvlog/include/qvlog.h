/*
 * qvlog: the suite's logging library.
 *
 * Compiled into every deliverable that logs (a static part, never exported),
 * so each library or program has its own logger, settings and log file.
 *
 * One process-wide logger per deliverable: a level, per-level line formats,
 * one output (a file named by a hook, or "$stdout" / "$stderr"), optional
 * colour codes and optional rolling of the output file. Every function may
 * be called from any thread; lines of different threads never interleave.
 *
 * The logger's state is constant-initialised and trivially destructible, so
 * a library's load-time constructor may configure it before any C++ static
 * initialiser of that library has run, and lines may still be written from
 * destructors that run after the static objects are gone.
 *
 * Call-site convention: test qvlog_is_level_writable() first and only then
 * format; the QVLOG_* macros below do exactly that.
 *
 * Levels: 0 FATAL, 1 ERROR, 2 WARN, 3 INFO, 4 DEBUG, 5 VERBOSE; a line is
 * written when its level is at most the current level.
 * Format flags of a level: 1 function name, 2 source file, 4 source line,
 * 8 thread id (15 at start for every level).
 */
#ifndef QVLOG_H
#define QVLOG_H

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>

#define QVLOG_LEVEL_FATAL 0u
#define QVLOG_LEVEL_ERROR 1u
#define QVLOG_LEVEL_WARN 2u
#define QVLOG_LEVEL_INFO 3u
#define QVLOG_LEVEL_DEBUG 4u
#define QVLOG_LEVEL_VERBOSE 5u

#define QVLOG_FORMAT_FUNCTION 1
#define QVLOG_FORMAT_FILE 2
#define QVLOG_FORMAT_LINE 4
#define QVLOG_FORMAT_THREAD_ID 8

#if defined(__GNUC__)
#define QVLOG_PRINTF_LIKE(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define QVLOG_PRINTF_LIKE(fmt, first)
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Answers whether to roll, given the current output size in bytes. */
typedef bool (*qvlog_roll_hook_t)(unsigned long size);
/* Returns the output path; the text must stay valid until the next call. */
typedef const char* (*qvlog_get_output_path_hook_t)(void);
/* Called for a failed assertion (also by the qvlog:: bounded functions). */
typedef void (*qvlog_assert_hook_t)(const char* expression, const char* file, unsigned line);

/* Starts the logger: resets the roll, path and assertion hooks to their
 * defaults (never roll, "$stdout", an internal error line). true on the first
 * call; false, changing nothing, while already started. The output is opened
 * by the first line, not here. Never ends the process. */
bool qvlog_init(void);
/* Stops the logger and closes the output. Level, formats, colour and roll
 * switches keep their values for a later qvlog_init. */
void qvlog_deinit(void);

/* Works without init; a level above 5 is ignored. */
void qvlog_set_level(unsigned level);
/* Needs init; a level above 5 is ignored. */
void qvlog_set_format(unsigned level, int flags);
/* Work without init. */
void qvlog_set_log_color_enabled(bool enabled);
void qvlog_set_log_roll_enabled(bool enabled);
/* Works without init, but qvlog_init resets it: set it after init. NULL is ignored. */
void qvlog_set_roll_hook(qvlog_roll_hook_t hook);
/* Need init; NULL is ignored. */
void qvlog_set_get_output_path_hook(qvlog_get_output_path_hook_t hook);
void qvlog_set_assert_hook(qvlog_assert_hook_t hook);

/* Asynchronous mode (every deliverable keeps it off). Lines are formatted
 * into the current one of two buffers; a full buffer is handed to a writer
 * thread that writes it out, and the other buffer takes the next lines.
 * Order is kept and no line is lost: a line that no buffer can hold (or any
 * line before a buffer size is set) is written at once, after the buffered
 * ones, with an internal error line on standard error the first time.
 *
 * qvlog_set_async_mode_enabled needs init. Switching off (and qvlog_deinit)
 * ends the writer thread and writes out every buffered line. Not to be
 * called from the path or roll hook.
 * qvlog_set_async_buffer_size needs init and the mode on (otherwise it is
 * not kept); it writes out the buffered lines, then makes both buffers
 * `size` bytes. A line needs its length plus one byte.
 * qvlog_set_async_update_interval: the writer's longest wait for a full
 * buffer in milliseconds, after which it writes what has collected; all
 * bits set (the start value) waits without limit. Works without init. */
void qvlog_set_async_mode_enabled(bool enabled);
void qvlog_set_async_buffer_size(unsigned size);
void qvlog_set_async_update_interval(unsigned interval);

/* level <= 5 and level <= the current level. Works without init. */
bool qvlog_is_level_writable(unsigned level);

/* Writes one line; nothing when the level is not writable, format is NULL or
 * the logger is not started. function and file may be NULL; line 0 means no
 * line. */
void qvlog_write_log(unsigned level, const char* function, const char* file, unsigned line,
                     const char* format, ...) QVLOG_PRINTF_LIKE(5, 6);
void qvlog_write_log_args(unsigned level, const char* function, const char* file, unsigned line,
                          const char* format, va_list args) QVLOG_PRINTF_LIKE(5, 0);
/* Writes prefix (when not NULL), every byte as "%02X", then a newline. */
void qvlog_write_hex(unsigned level, const char* prefix, const unsigned char* data, size_t length);

/* When started and condition is false, calls the assertion hook. */
void qvlog_assert(bool condition, const char* expression, const char* file, unsigned line);

/* The calling thread's errno. */
int qvlog_get_last_error(void);

/* For signal handlers: writes one whole line (message taken literally, no
 * formatting) with one write(2), without allocating and without blocking on
 * the logger's lock (it tries it for a short while and writes regardless).
 * The output must already be open; otherwise the line goes to standard
 * error. Does nothing when the level is not writable or the logger is not
 * started. */
void qvlog_write_log_signal_safe(unsigned level, const char* function, const char* file, unsigned line,
                                 const char* message);

/* The fatal line of the crash handler, "Segment fault, signal: %d.",
 * written through qvlog_write_log_signal_safe at FATAL under the function
 * name "segment_fault_signal_handler". Async-signal-safe. */
void qvlog_write_segment_fault_line(int signal);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* Call-site helpers: test the level, then write with the caller's function,
 * file and line. */
#define QVLOG_WRITE(level, ...)                                                  \
    do {                                                                         \
        if (qvlog_is_level_writable(level))                                      \
            qvlog_write_log((level), __func__, __FILE__, __LINE__, __VA_ARGS__); \
    } while (0)
#define QVLOG_FATAL(...) QVLOG_WRITE(QVLOG_LEVEL_FATAL, __VA_ARGS__)
#define QVLOG_ERROR(...) QVLOG_WRITE(QVLOG_LEVEL_ERROR, __VA_ARGS__)
#define QVLOG_WARN(...) QVLOG_WRITE(QVLOG_LEVEL_WARN, __VA_ARGS__)
#define QVLOG_INFO(...) QVLOG_WRITE(QVLOG_LEVEL_INFO, __VA_ARGS__)
#define QVLOG_DEBUG(...) QVLOG_WRITE(QVLOG_LEVEL_DEBUG, __VA_ARGS__)
#define QVLOG_VERBOSE(...) QVLOG_WRITE(QVLOG_LEVEL_VERBOSE, __VA_ARGS__)

#ifdef __cplusplus
#include <string>

/* The system's text for an error number. */
std::string qvlog_get_error_message(int error);
/* The text of the calling thread's errno. */
std::string qvlog_get_last_error_message();

/*
 * The logging library's own bounded string functions. They behave like the
 * global family (platform_compatibility.h) with these differences: the print
 * does not complain about an empty result, its size check is worded
 * "dest_size >= sprintfed_size", and the hook is the logger's assertion hook
 * (qvlog_set_assert_hook; qvlog_init installs the logger's handler).
 *
 * None of them writes past dest_size: a failed null or size check copies
 * nothing, except that the string copy and the print cut the text and
 * terminate it. A formatted text of exactly dest_size characters is a failed
 * check (the last character would be lost).
 */
namespace qvlog {

using assert_hook_t = void (*)(const char* expression, const char* file, unsigned line);

void* __memcpy_s(const char* file, unsigned long line, void* dest, unsigned long dest_size, const void* src,
                 unsigned long src_size);
int __vsprintf_s(const char* file, unsigned long line, char* dest, unsigned long dest_size,
                 const char* format, va_list args) QVLOG_PRINTF_LIKE(5, 0);
int __sprintf_s(const char* file, unsigned long line, char* dest, unsigned long dest_size, const char* format,
                ...) QVLOG_PRINTF_LIKE(5, 6);
int __sscanf_s(const char* file, unsigned long line, const char* buffer, const char* format, ...);
unsigned __strcpy_s(const char* file, unsigned long line, char* dest, unsigned long dest_size,
                    const char* src);
int __gettid();
void set_assert_hook(assert_hook_t hook);

template <unsigned long N>
inline int __sprintf_s(const char* file, unsigned long line, char (&dest)[N], const char* format, ...)
    QVLOG_PRINTF_LIKE(4, 5);

template <unsigned long N>
inline int __sprintf_s(const char* file, unsigned long line, char (&dest)[N], const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = __vsprintf_s(file, line, dest, N, format, args);
    va_end(args);
    return n;
}

}  // namespace qvlog
#endif /* __cplusplus */

#endif /* QVLOG_H */
