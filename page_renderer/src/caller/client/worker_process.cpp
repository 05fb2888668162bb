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
#include <memory>
#include <mutex>
#include <vector>

#include "../log.h"
#include "../process_identity.h"
#include "../process_local.h"
#include "worker_spawn.h"

namespace quenz_app_docrender {
namespace {

// How long a worker that closed its channel has to end by itself.
constexpr std::chrono::milliseconds kGraceToEnd{1000};
// How long a worker is waited for to end once its channel is closed and
// it was sent SIGKILL, or could not be.
constexpr std::chrono::milliseconds kKilledToEnd{10000};

std::string error_text(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Whether the process of `pidfd` has ended (reaped or not), waiting up to
// `wait`.
bool has_ended(int pidfd, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // The pidfd reads as ready once the process has ended, reaped by
        // whoever or not.
        pollfd watch{pidfd, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        const int ready = poll(&watch, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready != 0 && !(ready < 0 && errno == EINTR)) return true;
        if (ready == 0) return false;
    }
}

// The workers of this process let go unended (end()): each is reaped once
// it has ended, when a worker is next started or ended, so that none is
// left a zombie of the host.
struct let_go_workers : of_process {
    struct worker {
        descriptor pidfd;
        pid_t pid;
    };
    // A forked child's: none; its copies of the parent's pidfds closed.
    // (Where a thread of the parent was changing the list at the fork, the
    // copy is left as it is.)
    static std::unique_ptr<let_go_workers> for_child(let_go_workers& inherited) {
        if (inherited.lock.try_lock()) {
            inherited.workers.clear();
            inherited.lock.unlock();
        }
        return std::make_unique<let_go_workers>();
    }

    std::mutex lock;
    std::vector<worker> workers;
};

// Kept while the process runs (another thread may still end a worker as
// it exits); freed when the library is unloaded.
process_local<let_go_workers>*& let_go_list() {
    static process_local<let_go_workers>* workers = new process_local<let_go_workers>();
    return workers;
}

process_local<let_go_workers>& let_go() {
    return *let_go_list();
}

void reap_let_go_workers() {
    let_go_workers& let = let_go().get();
    std::lock_guard<std::mutex> lock(let.lock);
    auto& workers = let.workers;
    workers.erase(std::remove_if(workers.begin(), workers.end(),
                                 [](const let_go_workers::worker& w) {
                                     if (!has_ended(w.pidfd.get(), std::chrono::milliseconds::zero()))
                                         return false;
                                     siginfo_t ended{};
                                     reap(w.pidfd.get(), w.pid, ended);
                                     return true;
                                 }),
                  workers.end());
}

}  // namespace

void free_let_go_workers_at_unload() {
    delete let_go_list();
    let_go_list() = nullptr;
}

worker_process::worker_process(const std::string& program, int document_fd) : starter_(this_process()) {
    reap_let_go_workers();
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
    return has_ended(pidfd_.get(), wait);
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
    reap_let_go_workers();
    if (pidfd_.get() < 0) return "not running";
    // A worker that closed its channel is ending: it is given a moment to
    // tell how (its signal), and is ended all the same if it does not.
    if (!ended_itself || !ended_within(kGraceToEnd)) send_kill();
    // Then its channel, before it is waited for: a worker that reads its
    // end ends by itself, also one that no signal of this process can
    // reach (a host that dropped its privileges after starting it), once
    // what it is doing is done. Shut down, not only closed: a child the
    // host forked holds a copy of this end until it next calls the
    // library, if ever. Only by the process that started it: a forked
    // child's copy of a parent's worker is the parent's to end.
    if (starter_ == this_process()) shutdown(channel_.get(), SHUT_RDWR);
    channel_.reset();
    // Reaped once it has ended, never waited for without a bound.
    if (!ended_within(kKilledToEnd)) {
        DOCRENDER_WARN(
            "worker %d cannot be signalled and has not ended: let go (its channel is closed; its CPU limit, "
            "or its parent-death signal once the host ends, ends it)",
            static_cast<int>(pid_));
        let_go_workers& let = let_go().get();
        {
            std::lock_guard<std::mutex> lock(let.lock);
            let.workers.push_back({std::move(pidfd_), pid_});
        }
        forget();
        end_signal_ = 0;
        return "let go unended: it cannot be signalled";
    }
    siginfo_t ended{};
    // False when another waiter of the host reaped it (or it is not this
    // process's child: a parent's worker after a fork).
    const bool known = reap(pidfd_.get(), pid_, ended);
    forget();
    end_signal_ = 0;
    if (!known) return "its end unknown: the host reaped it";
    if (ended.si_code == CLD_EXITED) return "exit status " + std::to_string(ended.si_status);
    end_signal_ = ended.si_status;
    return "ended by signal " + std::to_string(ended.si_status);
}

}  // namespace quenz_app_docrender
