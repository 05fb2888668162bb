// Process-wide state of the logger.
//
// A library's load-time constructor configures the logger before the C++
// static initialisers of that library run, and hosts that exit without
// dlclose run the static destructors before the library destructor. So the
// whole state is one constant-initialised, trivially destructible object:
// a statically initialised recursive mutex, fixed-size path buffers, atomics
// and plain values. QVLOG_CONSTINIT and the static_asserts turn a regression
// (a std::string member, a dynamic initialiser) into a compile error.
#ifndef QVLOG_STATE_H
#define QVLOG_STATE_H

#include <pthread.h>
#include <stdio.h>

#include <atomic>
#include <type_traits>

#include "qvlog.h"

#if defined(__cpp_constinit)
#define QVLOG_CONSTINIT constinit
#elif defined(__clang__)
#define QVLOG_CONSTINIT [[clang::require_constant_initialization]]
#elif defined(__GNUC__) && __GNUC__ >= 10
#define QVLOG_CONSTINIT __constinit
#else
#define QVLOG_CONSTINIT
#endif

// The page renderer builds an earlier revision whose logger starts at FATAL
// only and with an update interval of 0.
#if defined(QVLOG_EARLIER_REVISION) && QVLOG_EARLIER_REVISION
#define QVLOG_INITIAL_LEVEL 0u
#define QVLOG_INITIAL_UPDATE_INTERVAL 0u
#else
#define QVLOG_INITIAL_LEVEL 5u
#define QVLOG_INITIAL_UPDATE_INTERVAL (~0u)
#endif

namespace qvlog::detail {

constexpr unsigned kLevelCount = 6;
constexpr size_t kPathCapacity = 4096;  // PATH_MAX, terminator included

class qvlog_buffer;
struct pthread_event_t;

bool default_roll_hook(unsigned long size);
const char* default_get_output_path_hook();
void default_assert_hook(const char* expression, const char* file, unsigned line);

struct process_state {
    pthread_mutex_t lock;
    std::atomic<bool> is_inited;
    std::atomic<unsigned> log_level;
    std::atomic<int> level_format[kLevelCount];
    std::atomic<bool> is_color_enabled;
    std::atomic<bool> is_roll_enabled;
    std::atomic<bool> is_async_enabled;
    std::atomic<unsigned> async_buffer_size;
    std::atomic<unsigned> async_update_interval;
    std::atomic<qvlog_roll_hook_t> roll_hook;
    std::atomic<qvlog_get_output_path_hook_t> path_hook;
    std::atomic<qvlog_assert_hook_t> assert_hook;

    // The output; changed only under the lock. stream_fd mirrors the
    // stream's descriptor for the signal-safe writer (-1 when closed).
    char stream_path[kPathCapacity];
    FILE* stream;
    bool stream_is_standard;
    std::atomic<int> stream_fd;
    // The file of an own log file (not a standard stream), and whether this
    // process is a forked child, whose host may have closed the inherited
    // number and opened a file of its own there: a child writes through the
    // number only while it still holds that file.
    std::atomic<unsigned long long> stream_device;
    std::atomic<unsigned long long> stream_inode;
    std::atomic<bool> stream_inherited;

    // The path hook's text at the last roll, and the roll counter.
    char old_path[kPathCapacity];
    unsigned roll_index;

    // Offset of local time from UTC at the last line, so that the
    // signal-safe writer can print local time without localtime_r.
    std::atomic<long> utc_offset_seconds;

    // The asynchronous mode. mode_lock serialises switching it on and off
    // (and qvlog_deinit) and is never taken under `lock`; everything else
    // here changes only under `lock`. Of the two buffers the current one
    // takes new lines; the other one is either empty or holds the older
    // lines handed to the writer thread and not yet written.
    pthread_mutex_t mode_lock;
    qvlog_buffer* async_buffers[2];
    unsigned async_buffer_index;
    pthread_event_t* event;
    pthread_t writer_thread;
    bool writer_running;
    std::atomic<bool> writer_stop;
    bool size_warning_given;

    constexpr process_state()
        : lock(PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP),
          is_inited(false),
          log_level(QVLOG_INITIAL_LEVEL),
          level_format{15, 15, 15, 15, 15, 15},
          is_color_enabled(false),
          is_roll_enabled(false),
          is_async_enabled(false),
          async_buffer_size(0),
          async_update_interval(QVLOG_INITIAL_UPDATE_INTERVAL),
          roll_hook(default_roll_hook),
          path_hook(default_get_output_path_hook),
          assert_hook(default_assert_hook),
          stream_path{},
          stream(nullptr),
          stream_is_standard(false),
          stream_fd(-1),
          stream_device(0),
          stream_inode(0),
          stream_inherited(false),
          old_path{},
          roll_index(0),
          utc_offset_seconds(0),
          mode_lock(PTHREAD_MUTEX_INITIALIZER),
          async_buffers{nullptr, nullptr},
          async_buffer_index(0),
          event(nullptr),
          writer_thread(),
          writer_running(false),
          writer_stop(false),
          size_warning_given(false) {}
};

static_assert(std::is_trivially_destructible_v<process_state>,
              "the logger's state must outlive every static destructor");

process_state& state();

// Holds the logger's (recursive) lock for a scope.
class scoped_lock {
public:
    scoped_lock() { pthread_mutex_lock(&state().lock); }
    ~scoped_lock() { pthread_mutex_unlock(&state().lock); }
    scoped_lock(const scoped_lock&) = delete;
    scoped_lock& operator=(const scoped_lock&) = delete;
};

// Opens or rolls the output as the switches ask (under the lock).
void prepare_output();

// A line on standard error whatever the level and the output.
void write_internal_error_line(const char* format, ...) QVLOG_PRINTF_LIKE(1, 2);

// The qvlog:: bounded functions' hook (also constant-initialised).
void set_bounded_assert_hook(qvlog_assert_hook_t hook);

}  // namespace qvlog::detail

#endif
