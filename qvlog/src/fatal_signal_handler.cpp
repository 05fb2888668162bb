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
    // Set by the handler once it has run a previous handler installed with
    // SA_RESETHAND: the kernel would have put the default action back
    // before running it, so the next signal takes the default.
    std::atomic<bool> previous_spent[kSignalCount];
    std::atomic<fatal_line_writer_t> writer;
    constexpr handler_state()
        : lock(PTHREAD_MUTEX_INITIALIZER), installed{}, previous{}, previous_spent{}, writer(nullptr) {}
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

// Runs the host's handler as the kernel would have: with its mask (and the
// signal unblocked where it asked for SA_NODEFER) and its one-shot flag.
void run_previous(int i, int signal, const struct sigaction& previous, siginfo_t* info, void* context) {
    if (previous.sa_flags & SA_RESETHAND) g_handler.previous_spent[i].store(true);
    sigset_t mask = previous.sa_mask;
    sigset_t restore;
    if (previous.sa_flags & SA_NODEFER) {
        sigset_t unblocked;
        sigemptyset(&unblocked);
        sigaddset(&unblocked, signal);
        pthread_sigmask(SIG_UNBLOCK, &unblocked, &restore);
        pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    } else {
        pthread_sigmask(SIG_BLOCK, &mask, &restore);
    }
    if (previous.sa_flags & SA_SIGINFO) {
        previous.sa_sigaction(signal, info, context);
    } else {
        previous.sa_handler(signal);
    }
    pthread_sigmask(SIG_SETMASK, &restore, nullptr);
}

}  // namespace

void segment_fault_signal_handler(int signal, siginfo_t* info, void* context) {
    int saved_errno = errno;
    int i = index_of(signal);
    struct sigaction previous {};
    previous.sa_handler = SIG_DFL;
    if (i >= 0 && !g_handler.previous_spent[i].load()) previous = g_handler.previous[i];
    // sa_handler and sa_sigaction share storage: test the special values
    // first, whatever the flags say.
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        // The host's handler decides: a runtime that recovers (a guard page
        // made writable, a null check turned into an exception) goes on
        // where it returns, and takes its next signal the same way.
        run_previous(i, signal, previous, info, context);
        errno = saved_errno;
        return;
    }
    fatal_line_writer_t writer = g_handler.writer.load();
    if (writer != nullptr) writer(signal);
    if (previous.sa_handler == SIG_IGN) {
        // The host ignores it: a sent signal goes on being ignored; a real
        // fault comes back at once and the kernel ends the process.
        sigaction(signal, &previous, nullptr);
        errno = saved_errno;
        return;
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
        // Not one-shot: a host that recovers from a signal takes the next
        // one through its handler too. The signal stays blocked while the
        // handler runs, so a fault inside it ends the process.
        ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&ours.sa_mask);
        // Remember the host's action first: the handler may run as soon as
        // it is installed.
        g_handler.previous[i] = current;
        g_handler.previous_spent[i].store(false);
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
        if (sigaction(kSignals[i], nullptr, &current) == 0 && is_ours(current)) {
            struct sigaction restored = g_handler.previous[i];
            // A one-shot handler that has run: the kernel would have put
            // the default back.
            if (g_handler.previous_spent[i].load()) {
                restored = {};
                restored.sa_handler = SIG_DFL;
                sigemptyset(&restored.sa_mask);
            }
            sigaction(kSignals[i], &restored, nullptr);
        }
        g_handler.installed[i] = false;
    }
    pthread_mutex_unlock(&g_handler.lock);
}

}  // namespace qvlog
