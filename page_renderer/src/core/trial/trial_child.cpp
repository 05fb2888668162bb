#include "trial_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "trial_protocol.h"

extern char** environ;

namespace quenz_app_docrender {
namespace {

using std::chrono::milliseconds;
using steady = std::chrono::steady_clock;

// How often the child's CPU time is read while it says nothing: what it
// may run past its budget.
constexpr milliseconds kCpuCheck{10};
// Descriptors at or above this are the renderer's own while it starts the
// child: clear of the numbers the child is given, whatever the host left
// closed.
constexpr int kFirstOwnFd = 10;

// A descriptor closed when it goes out of scope.
class descriptor {
public:
    explicit descriptor(int fd = -1) : fd_(fd) {}
    ~descriptor() { reset(); }
    descriptor(descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

std::string error_text(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

// `fd` moved to kFirstOwnFd or above, close-on-exec; -1 on failure (`fd`
// is closed either way).
int moved_high(int fd) {
    if (fd < 0) return -1;
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, kFirstOwnFd);
    close(fd);
    return high;
}

bool write_all(int fd, const void* data, std::uint64_t size) {
    const auto* from = static_cast<const char*>(data);
    while (size > 0) {
        const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(size, 1u << 30));
        const ssize_t written = write(fd, from, chunk);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        from += written;
        size -= static_cast<std::uint64_t>(written);
    }
    return true;
}

bool send_all(int fd, const void* data, std::size_t size) {
    const auto* from = static_cast<const char*>(data);
    while (size > 0) {
        // No SIGPIPE for the host when the child is gone.
        const ssize_t sent = send(fd, from, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        from += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// The started child, its socket end and its CPU clock.
struct started_child {
    pid_t pid = -1;
    descriptor channel;
    std::string error;  // when pid is -1
};

started_child start(const std::string& program, const unsigned char* bytes, std::uint64_t size) {
    started_child child;
    if (program.empty()) {
        child.error = "the renderer's library cannot tell where it is, nor so where its trial program is";
        return child;
    }
    // Checked first: where the exec of a started child fails, only its
    // exit status would tell.
    if (access(program.c_str(), X_OK) != 0) {
        child.error = error_text(("the trial program " + program + " cannot be started").c_str(), errno);
        return child;
    }
    descriptor document(moved_high(memfd_create("quenz-docrender-document", MFD_CLOEXEC)));
    if (document.get() < 0) {
        child.error = error_text("no memory file for the document", errno);
        return child;
    }
    if (!write_all(document.get(), bytes, size)) {
        child.error = error_text("the document cannot be written to its memory file", errno);
        return child;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        child.error = error_text("no socket for the trial", errno);
        return child;
    }
    child.channel.reset(moved_high(pair[0]));
    descriptor theirs(moved_high(pair[1]));
    if (child.channel.get() < 0 || theirs.get() < 0) {
        child.error = error_text("no descriptor for the trial", errno);
        return child;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The socket and the document at their numbers, nothing written to the
    // host's standard output, none of the host's other descriptors.
    posix_spawn_file_actions_adddup2(&actions, theirs.get(), trial_protocol::kChannelFd);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, document.get(), trial_protocol::kDocumentFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, trial_protocol::kDocumentFd + 1);
    // Whatever the host blocks or ignores, the child takes every signal's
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
        child.error = error_text(("the trial program " + program + " cannot be started").c_str(), rc);
        return child;
    }
    child.pid = pid;
    return child;
}

// How the child ended, as waitpid tells it, for the log.
std::string ending_of(int status, bool known) {
    if (!known) return "its end unknown";
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

// Reaps `pid` (retrying an interrupted wait); false when another waiter
// took it first (the host ignores SIGCHLD, say).
bool reap(pid_t pid, int* status) {
    for (;;) {
        if (waitpid(pid, status, 0) == pid) return true;
        if (errno != EINTR) return false;
    }
}

milliseconds cpu_of(clockid_t clock) {
    timespec used{};
    if (clock_gettime(clock, &used) != 0) return milliseconds::zero();
    return std::chrono::duration_cast<milliseconds>(std::chrono::seconds(used.tv_sec) +
                                                    std::chrono::nanoseconds(used.tv_nsec));
}

}  // namespace

trial_result try_in_child(const unsigned char* bytes, std::uint64_t size, const char* password,
                          const trial_limits& limits, const std::string& program) {
    const steady::time_point began = steady::now();
    started_child child = start(program, bytes, size);
    if (child.pid < 0) return {trial_verdict::not_tried, child.error};

    trial_protocol::request request;
    request.cpu_seconds =
        static_cast<std::uint32_t>(std::chrono::ceil<std::chrono::seconds>(limits.cpu).count() + 1);
    request.address_space = limits.address_space + size;
    const std::size_t password_length =
        password == nullptr
            ? 0
            : std::min<std::size_t>(std::strlen(password), trial_protocol::kMaxPasswordLength);
    request.has_password = password != nullptr ? 1 : 0;
    request.password_length = static_cast<std::uint32_t>(password_length);
    // Failing to tell the child its request leaves it reading: the limits
    // below end it all the same.
    if (send_all(child.channel.get(), &request, sizeof request) && password_length > 0)
        send_all(child.channel.get(), password, password_length);

    clockid_t clock{};
    const bool have_clock = clock_getcpuclockid(child.pid, &clock) == 0;
    char reached = 0;  // the last stage told
    const char* ran_out = nullptr;
    // The child's CPU time, and what it had used when it began its trial.
    milliseconds cpu{0}, cpu_at_ready{0};
    bool gone = false;  // the child's end of the socket closed: it has ended
    for (;;) {
        pollfd watch{child.channel.get(), POLLIN, 0};
        const int ready = poll(&watch, 1, static_cast<int>(kCpuCheck.count()));
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0) {
            char told[16];
            const ssize_t got = recv(child.channel.get(), told, sizeof told, 0);
            if (got == 0) {
                gone = true;
                break;
            }
            if (got < 0 && errno != EINTR && errno != EAGAIN) break;
            if (have_clock) cpu = cpu_of(clock);
            if (got > 0 && reached == 0) cpu_at_ready = cpu;
            if (got > 0) reached = told[got - 1];
        } else if (have_clock) {
            cpu = cpu_of(clock);
        }
        if (reached != 0 && cpu - cpu_at_ready >= limits.cpu) {
            ran_out = "CPU time";
        } else if (steady::now() - began >= limits.wall) {
            ran_out = "wall-clock time";
        }
        if (ran_out != nullptr) break;
    }
    // Ended here unless it ended itself, however the watch ended: the wait
    // below must not wait on a child nothing ends. Not yet reaped by
    // anyone while its socket is open.
    if (!gone) kill(child.pid, SIGKILL);
    // A stage told just before the child was ended still counts.
    char told[16];
    for (ssize_t got; (got = recv(child.channel.get(), told, sizeof told, MSG_DONTWAIT)) > 0;)
        reached = told[got - 1];
    int status = 0;
    const bool known = reap(child.pid, &status);
    const auto took = std::chrono::duration_cast<milliseconds>(steady::now() - began).count();

    if (reached == trial_protocol::ended) return {trial_verdict::finished, {}};
    const std::string how = (ran_out != nullptr ? std::string("ran out of ") + ran_out
                                                : "ended early, " + ending_of(status, known)) +
                            " after " + std::to_string(took) + " ms, " +
                            std::to_string((cpu - cpu_at_ready).count()) + " ms of CPU";
    if (reached == 0) return {trial_verdict::not_tried, "the trial program never began its trial: it " + how};
    if (reached == trial_protocol::ready) {
        return {trial_verdict::pages_failed,
                (ran_out != nullptr ? "the page tree takes too long to read" : "PDFium fails to read it") +
                    std::string(": its trial ") + how};
    }
    return {trial_verdict::form_failed,
            (ran_out != nullptr ? "the form takes too long to load" : "PDFium fails to load the form") +
                std::string(": its trial ") + how};
}

}  // namespace quenz_app_docrender
