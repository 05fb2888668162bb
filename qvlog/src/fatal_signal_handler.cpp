#include "fatal_signal_handler.h"

#include <errno.h>
#include <pthread.h>
#include <string.h>

#include <atomic>

#include "qvlog_state.h"  // QVLOG_CONSTINIT

namespace qvlog {
namespace {

constexpr int kSignals[] = {SIGILL, SIGSEGV, SIGABRT};
constexpr int kSignalCount = 3;

// Constant-initialised: the load-time constructor installs the handler
// before any static initialiser of the library has run.
struct handler_state {
    pthread_mutex_t lock;  // install / uninstall only, never in the handler
    bool installed[kSignalCount];
    struct sigaction previous[kSignalCount];
    std::atomic<fatal_line_writer_t> writer;
    constexpr handler_state() : lock(PTHREAD_MUTEX_INITIALIZER), installed{}, previous{}, writer(nullptr) {}
};
QVLOG_CONSTINIT handler_state g_handler;

int index_of(int signal) {
    for (int i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == signal) return i;
    return -1;
}

bool is_ours(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == segment_fault_signal_handler;
}

void set_default_and_raise(int signal) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal, &dfl, nullptr);
    // Blocked while this handler runs: delivered, with the default action,
    // as soon as it returns.
    raise(signal);
}

}  // namespace

void segment_fault_signal_handler(int signal, siginfo_t* info, void* context) {
    int saved_errno = errno;
    fatal_line_writer_t writer = g_handler.writer.load();
    if (writer != nullptr) writer(signal);

    int i = index_of(signal);
    struct sigaction previous {};
    if (i >= 0) previous = g_handler.previous[i];
    // sa_handler and sa_sigaction share storage: test the special values
    // first, whatever the flags say.
    if (previous.sa_handler == SIG_IGN) {
        // The host ignores it: a sent signal goes on being ignored; a real
        // fault comes back at once and the kernel ends the process.
        sigaction(signal, &previous, nullptr);
        errno = saved_errno;
        return;
    }
    if (previous.sa_handler != SIG_DFL) {
        if (previous.sa_flags & SA_SIGINFO) {
            previous.sa_sigaction(signal, info, context);
        } else {
            previous.sa_handler(signal);
        }
    }
    set_default_and_raise(signal);
    errno = saved_errno;
}

bool install_fatal_signal_handlers(fatal_line_writer_t writer) {
    pthread_mutex_lock(&g_handler.lock);
    g_handler.writer.store(writer);
    bool all = true;
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction current {};
        if (sigaction(kSignals[i], nullptr, &current) != 0) {
            all = false;
            continue;
        }
        if (g_handler.installed[i] && is_ours(current)) continue;
        struct sigaction ours {};
        ours.sa_sigaction = segment_fault_signal_handler;
        ours.sa_flags = SA_SIGINFO | SA_RESETHAND | SA_ONSTACK;
        sigemptyset(&ours.sa_mask);
        // Remember the host's action first: the handler may run as soon as
        // it is installed.
        g_handler.previous[i] = current;
        if (sigaction(kSignals[i], &ours, nullptr) != 0) {
            all = false;
            continue;
        }
        g_handler.installed[i] = true;
    }
    pthread_mutex_unlock(&g_handler.lock);
    return all;
}

void uninstall_fatal_signal_handlers() {
    pthread_mutex_lock(&g_handler.lock);
    for (int i = 0; i < kSignalCount; ++i) {
        if (!g_handler.installed[i]) continue;
        struct sigaction current {};
        if (sigaction(kSignals[i], nullptr, &current) == 0 && is_ours(current))
            sigaction(kSignals[i], &g_handler.previous[i], nullptr);
        g_handler.installed[i] = false;
    }
    pthread_mutex_unlock(&g_handler.lock);
}

}  // namespace qvlog
