// A lock that a fork leaves open in the child. A host that forks while
// another of its threads is inside the library gives its child a copy of
// every lock that thread held, held by a thread the child does not have:
// a std::mutex would stay locked there for good, and the child's next call
// would wait for ever. This one is held by a process, not a thread: in the
// child, a lock its parent held is free. For what is held a moment (a
// first use, a table's change), never across a call to a worker: threads
// of one process wait for each other by yielding.
#ifndef QUENZ_APP_DOCRENDER_FORK_SAFE_LOCK_H
#define QUENZ_APP_DOCRENDER_FORK_SAFE_LOCK_H

#include <sched.h>

#include <atomic>
#include <cstdint>

#include "process_identity.h"

namespace quenz_app_docrender {

class fork_safe_lock {
public:
    // Constant-initialised: usable from a library's load-time code, and
    // nothing to destroy at exit.
    constexpr fork_safe_lock() = default;
    fork_safe_lock(const fork_safe_lock&) = delete;
    fork_safe_lock& operator=(const fork_safe_lock&) = delete;

    void lock() noexcept {
        const std::uint64_t self = this_process();
        std::uint64_t holder = holder_.load(std::memory_order_relaxed);
        for (;;) {
            // Free, or held by a thread of a process this one was forked
            // from.
            if (holder != self) {
                if (holder_.compare_exchange_weak(holder, self, std::memory_order_acquire)) return;
                continue;
            }
            sched_yield();
            holder = holder_.load(std::memory_order_relaxed);
        }
    }
    void unlock() noexcept { holder_.store(0, std::memory_order_release); }

private:
    std::atomic<std::uint64_t> holder_{0};
};

}  // namespace quenz_app_docrender

#endif
