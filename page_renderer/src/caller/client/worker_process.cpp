#include "worker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "worker_spawn.h"

namespace quenz_app_docrender {
namespace {

// How long a worker that closed its channel has to end by itself.
constexpr std::chrono::milliseconds kGraceToEnd{1000};
// How long a worker sent SIGKILL that another waiter reaps is waited for.
constexpr std::chrono::milliseconds kKilledToEnd{10000};

std::string error_text(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

}  // namespace

worker_process::worker_process(const std::string& program, int document_fd) {
    if (program.empty()) {
        error_ = "the renderer's library cannot tell where it is, nor so where its worker program is";
        return;
    }
    // Checked first: where the exec of a started child fails, only its
    // exit status would tell.
    if (access(program.c_str(), X_OK) != 0) {
        error_ = error_text("the worker program " + program + " cannot be started", errno);
        return;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        error_ = error_text("no socket for the worker", errno);
        return;
    }
    channel_.reset(pair[0]);
    const int channel_error = errno;
    const descriptor theirs(pair[1]);
    const int theirs_error = errno;
    const descriptor null(open("/dev/null", O_RDWR | O_CLOEXEC));
    if (channel_.get() < 0 || theirs.get() < 0 || null.get() < 0) {
        error_ = error_text("no descriptor for the worker", channel_.get() < 0 ? channel_error
                                                            : theirs.get() < 0 ? theirs_error
                                                                               : errno);
        channel_.reset();
        return;
    }
    worker_descriptors descriptors;
    descriptors.channel = theirs.get();
    descriptors.null = null.get();
    descriptors.document = document_fd;
    spawned_worker spawned = spawn_worker(program, descriptors);
    if (spawned.pidfd.get() < 0) {
        error_ = "the worker program " + program + " cannot be started: " + spawned.error;
        channel_.reset();
        return;
    }
    pid_ = spawned.pid;
    pidfd_ = std::move(spawned.pidfd);
    // Without its CPU clock no budget could be counted.
    const int clock_error = clock_getcpuclockid(pid_, &clock_);
    have_clock_ = clock_error == 0;
    if (!have_clock_) {
        end(false);
        error_ = error_text("the worker's CPU time cannot be read", clock_error);
    }
}

worker_process::~worker_process() {
    end(false);
}

std::optional<std::chrono::milliseconds> worker_process::cpu_time() const {
    timespec used{};
    if (!have_clock_ || clock_gettime(clock_, &used) != 0) return std::nullopt;
    // The clock goes by the pid: what it read was the worker's only if the
    // worker had not ended by then (its pid could not be another's yet).
    if (ended_within(std::chrono::milliseconds::zero())) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(used.tv_sec) +
                                                                 std::chrono::nanoseconds(used.tv_nsec));
}

bool worker_process::ended_within(std::chrono::milliseconds wait) const {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // The pidfd reads as ready once the process has ended, reaped by
        // whoever or not.
        pollfd watch{pidfd_.get(), POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int ready = poll(&watch, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready != 0 && !(ready < 0 && errno == EINTR)) return true;
        if (ready == 0) return false;
    }
}

void worker_process::send_kill() const {
    // Set once the call is known to be refused: asked again, it would only
    // be refused again (and a memory checker warn again).
    static std::atomic<bool> pidfd_signals_refused{false};
    if (!pidfd_signals_refused.load(std::memory_order_relaxed)) {
        // By the system call: glibc 2.36's <sys/pidfd.h> declares its
        // wrapper without C linkage. ESRCH: it has ended already.
        if (syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0) == 0 || errno == ESRCH) return;
        pidfd_signals_refused.store(true, std::memory_order_relaxed);
    }
    // Refused, whatever the error (a seccomp filter's EPERM, ENOSYS where
    // the kernel or a memory checker lacks the call): by the pid, while the
    // worker still runs and so no one has reaped it (worker_spawn.h). A pid
    // is given again only once its process has been reaped, and only after
    // the kernel has handed out the other free pids in turn (of at least
    // 32,768), which the moment between these looks and the signal leaves
    // no time for.
    if (!ended_within(std::chrono::milliseconds::zero()) && pid_is_unreaped(pidfd_.get(), pid_))
        kill(pid_, SIGKILL);
}

void worker_process::forget() {
    pid_ = -1;
    have_clock_ = false;
    pidfd_.reset();
    channel_.reset();
}

std::string worker_process::end(bool ended_itself) {
    if (pidfd_.get() < 0) return "not running";
    // A worker that closed its channel is ending: it is given a moment to
    // tell how (its signal), and is ended all the same if it does not.
    if (!ended_itself || !ended_within(kGraceToEnd)) send_kill();
    siginfo_t ended{};
    const bool known = reap(pidfd_.get(), pid_, ended);
    // Reaped by another waiter of the host (or not this process's child: a
    // parent's worker after a fork): it is gone all the same before it is
    // let go.
    if (!known) ended_within(kKilledToEnd);
    forget();
    end_signal_ = 0;
    if (!known) return "its end unknown: the host reaped it";
    if (ended.si_code == CLD_EXITED) return "exit status " + std::to_string(ended.si_status);
    end_signal_ = ended.si_status;
    return "ended by signal " + std::to_string(ended.si_status);
}

}  // namespace quenz_app_docrender
