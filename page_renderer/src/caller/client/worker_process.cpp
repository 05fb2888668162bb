#include "worker_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "../../protocol/worker_protocol.h"

extern char** environ;

namespace quenz_app_docrender {
namespace {

// Descriptors at or above this are the renderer's own while it starts the
// worker: clear of the numbers the worker is given, whatever the host left
// closed.
constexpr int kFirstOwnFd = 10;
// How long a worker that closed its channel has to end by itself.
constexpr std::chrono::milliseconds kGraceToEnd{1000};

std::string error_text(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// `fd` moved to kFirstOwnFd or above, close-on-exec; -1 on failure (`fd`
// is closed either way).
int moved_high(int fd) {
    if (fd < 0) return -1;
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, kFirstOwnFd);
    close(fd);
    return high;
}

// Reaps `pid` (retrying an interrupted wait); false when another waiter
// took it first (the host ignores SIGCHLD, say).
bool reap(pid_t pid, int* status) {
    for (;;) {
        if (waitpid(pid, status, 0) == pid) return true;
        if (errno != EINTR) return false;
    }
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
    channel_.reset(moved_high(pair[0]));
    const descriptor theirs(moved_high(pair[1]));
    const descriptor document(fcntl(document_fd, F_DUPFD_CLOEXEC, kFirstOwnFd));
    if (channel_.get() < 0 || theirs.get() < 0 || document.get() < 0) {
        error_ = error_text("no descriptor for the worker", errno);
        channel_.reset();
        return;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The socket and the document at their numbers, nothing written to the
    // host's standard output, none of the host's other descriptors.
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), worker_protocol::kChannelFd);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, document.get(), worker_protocol::kDocumentFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, worker_protocol::kDocumentFd + 1);
    // Whatever the host blocks or ignores, the worker takes every signal's
    // default action (SIGXCPU and SIGKILL end it).
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) {
        error_ = error_text("the worker program " + program + " cannot be started", rc);
        channel_.reset();
        return;
    }
    pid_ = pid;
    have_clock_ = clock_getcpuclockid(pid_, &clock_) == 0;
}

worker_process::~worker_process() {
    end(false);
}

std::chrono::milliseconds worker_process::cpu_time() const {
    timespec used{};
    if (!have_clock_ || clock_gettime(clock_, &used) != 0) return std::chrono::milliseconds::zero();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(used.tv_sec) +
                                                                 std::chrono::nanoseconds(used.tv_nsec));
}

std::string worker_process::end(bool ended_itself) {
    if (pid_ <= 0) return "not running";
    int status = 0;
    bool known = false;
    // A worker that closed its channel is ending: it is given a moment to
    // tell how (its signal), and is ended all the same if it does not.
    if (ended_itself) {
        const auto deadline = std::chrono::steady_clock::now() + kGraceToEnd;
        while (!known && std::chrono::steady_clock::now() < deadline) {
            const pid_t got = waitpid(pid_, &status, WNOHANG);
            if (got == pid_) {
                known = true;
            } else if (got < 0 && errno != EINTR) {
                break;
            } else {
                usleep(1000);
            }
        }
    }
    // Not yet reaped by anyone: the pid is still the worker's.
    if (!known) {
        kill(pid_, SIGKILL);
        known = reap(pid_, &status);
    }
    pid_ = -1;
    have_clock_ = false;
    channel_.reset();
    if (!known) return "its end unknown";
    end_signal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace quenz_app_docrender
