#include "spawn_thread.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>

#include "../fork_safe_lock.h"
#include "../process_identity.h"

namespace quenz_app_docrender {
namespace {

struct spawn_thread_state {
    // The process the thread runs in: a host that forks has none in its
    // child, which starts its own.
    std::uint64_t process = 0;
    pthread_t thread{};
    bool running = false;
    // One task at a time.
    std::mutex callers;
    std::mutex mutex;
    std::condition_variable wake;
    const std::function<void()>* task = nullptr;
    bool stopping = false;
};

// Held a moment, at a process's first start and at unload; a child forked
// while its parent held it finds it free.
fork_safe_lock g_registry;

// Made once per process and freed only when the library is unloaded:
// nothing to destroy at exit, while a host's other thread may still be
// starting a worker.
spawn_thread_state* g_state = nullptr;

void* spawn_thread_body(void* argument) {
    auto& state = *static_cast<spawn_thread_state*>(argument);
    std::unique_lock<std::mutex> lock(state.mutex);
    for (;;) {
        state.wake.wait(lock, [&] { return state.task != nullptr || state.stopping; });
        if (state.task == nullptr) return nullptr;
        (*state.task)();
        state.task = nullptr;
        state.wake.notify_all();
    }
}

// The state of this process with its thread running; null, with `error`,
// when the thread cannot be started. Called with the registry locked.
spawn_thread_state* running_state(std::string& error) {
    if (g_state == nullptr || g_state->process != this_process()) {
        g_state = new (std::nothrow) spawn_thread_state;
        if (g_state == nullptr) {
            error = "no memory for the thread that starts workers";
            return nullptr;
        }
        g_state->process = this_process();
    }
    spawn_thread_state& state = *g_state;
    if (state.running) return &state;
    // Every signal blocked: the host's signals go to the host's threads,
    // as the host expects, and none runs a handler during a start.
    state.stopping = false;
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const int rc = pthread_create(&state.thread, nullptr, &spawn_thread_body, &state);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (rc != 0) {
        error = std::string("no thread to start workers from: ") + std::strerror(rc);
        return nullptr;
    }
    pthread_setname_np(state.thread, "docrender-spawn");
    state.running = true;
    return &state;
}

}  // namespace

bool run_on_spawn_thread(const std::function<void()>& task, std::string& error) {
    spawn_thread_state* state = nullptr;
    {
        std::lock_guard<fork_safe_lock> lock(g_registry);
        state = running_state(error);
    }
    if (state == nullptr) return false;
    std::lock_guard<std::mutex> one_at_a_time(state->callers);
    std::unique_lock<std::mutex> lock(state->mutex);
    state->task = &task;
    state->wake.notify_all();
    state->wake.wait(lock, [&] { return state->task == nullptr; });
    return true;
}

void stop_spawn_thread() {
    std::lock_guard<fork_safe_lock> lock(g_registry);
    if (g_state == nullptr || g_state->process != this_process()) return;
    if (g_state->running) {
        {
            std::lock_guard<std::mutex> inner(g_state->mutex);
            g_state->stopping = true;
        }
        g_state->wake.notify_all();
        pthread_join(g_state->thread, nullptr);
    }
    // The library's memory goes with it: nothing of it is left to find.
    delete g_state;
    g_state = nullptr;
}

}  // namespace quenz_app_docrender
