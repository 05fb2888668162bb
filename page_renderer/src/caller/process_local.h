// State that belongs to the process that made it. A host that forks gives
// its child a copy of every document, page and image it holds, and of the
// state behind them: the parent's workers (their channels and pidfds), its
// pixel files, and locks that another of the parent's threads may have
// held at the fork, which no thread of the child will ever release. None
// of that is the child's to use: its documents would talk to the parent's
// workers and draw into the parent's images. So such state is reached
// through a process_local, which gives each process state of its own: the
// one it made, else, at a child's first use, one made then from what the
// parent's copy can tell.
//
// T provides (of_process gives the first two):
//   T()                     the state of the calling process;
//   std::uint64_t process() const
//                           the process it belongs to (this_process(),
//                           set by T(), never changed);
//   static std::unique_ptr<T> for_child(T& inherited)
//                           the state of a forked child, from the copy of
//                           its parent's: what it may take of it, if
//                           anything (where it can tell it is whole, its
//                           lock free), and the copy's descriptors closed,
//                           without a word to the parent's workers. The
//                           copy itself is never used or destroyed again:
//                           its lock may be held for good.
#ifndef QUENZ_APP_DOCRENDER_PROCESS_LOCAL_H
#define QUENZ_APP_DOCRENDER_PROCESS_LOCAL_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "fork_safe_lock.h"
#include "process_identity.h"

namespace quenz_app_docrender {

// The process a state belongs to: the one that made it.
class of_process {
public:
    of_process() : process_(this_process()) {}
    std::uint64_t process() const { return process_; }

private:
    const std::uint64_t process_;
};

template <class T>
class process_local {
public:
    process_local() : state_(new T()) {}
    ~process_local() {
        T* state = state_.load(std::memory_order_acquire);
        if (state->process() == this_process()) {
            delete state;
        } else {
            T::for_child(*state);
        }
    }
    process_local(const process_local&) = delete;
    process_local& operator=(const process_local&) = delete;

    // The calling process's state.
    T& get() {
        T* state = state_.load(std::memory_order_acquire);
        if (state->process() == this_process()) return *state;
        std::lock_guard<fork_safe_lock> lock(adopting_);
        state = state_.load(std::memory_order_acquire);
        if (state->process() == this_process()) return *state;
        T* own = T::for_child(*state).release();
        state_.store(own, std::memory_order_release);
        return *own;
    }

private:
    std::atomic<T*> state_;
    fork_safe_lock adopting_;
};

}  // namespace quenz_app_docrender

#endif
