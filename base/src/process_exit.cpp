#include "qv/base/process_exit.h"

#include <atomic>

// The C++ runtime's registration of a handler for the exit of the process
// or the unloading of the object `dso`, and this object's own handle.
extern "C" int __cxa_atexit(void (*handler)(void*), void* argument, void* dso);
extern "C" void* __dso_handle;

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

void mark_exiting(void*) {
    g_exiting.store(true, std::memory_order_release);
}

}  // namespace

void watch_process_exit() noexcept {
    int watches = g_watches.load(std::memory_order_relaxed);
    while (watches < kMaxWatches) {
        if (g_watches.compare_exchange_weak(watches, watches + 1, std::memory_order_relaxed)) {
            // Bound to this library, named explicitly: dlclose runs the
            // handler (and forgets it) with the library's own exit handlers.
            // A plain atexit() may be taken by a sanitizer's runtime that
            // forgets the library, and would call into it after dlclose.
            __cxa_atexit(mark_exiting, nullptr, &__dso_handle);
            return;
        }
    }
}

bool process_is_exiting() noexcept {
    return g_exiting.load(std::memory_order_acquire);
}

}  // namespace qv::base
