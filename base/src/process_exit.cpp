#include "qv/base/process_exit.h"

#include <stdlib.h>

#include <atomic>

namespace qv::base {

namespace {

// Constant-initialised and trivially destructible: read by unload routines
// that run after every static destructor.
std::atomic<bool> g_exiting{false};
std::atomic<int> g_watches{0};

// The load-time constructor, a call from another library's constructor
// (both too early when the program links the library) and a call from the
// running program.
constexpr int kMaxWatches = 3;

void mark_exiting() {
    g_exiting.store(true, std::memory_order_release);
}

}  // namespace

void watch_process_exit() noexcept {
    int watches = g_watches.load(std::memory_order_relaxed);
    while (watches < kMaxWatches) {
        if (g_watches.compare_exchange_weak(watches, watches + 1, std::memory_order_relaxed)) {
            // atexit binds the handler to this library: dlclose runs it (and
            // forgets it) with the library's own exit handlers.
            ::atexit(mark_exiting);
            return;
        }
    }
}

bool process_is_exiting() noexcept {
    return g_exiting.load(std::memory_order_acquire);
}

}  // namespace qv::base
