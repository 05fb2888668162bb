#include "worker_spawn.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../../protocol/worker_protocol.h"
#include "spawn_thread.h"

// Whether ThreadSanitizer instruments this code: GCC says so by a macro,
// clang (which has no such macro) by its feature test.
#if defined(__SANITIZE_THREAD__)
#define DOCRENDER_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DOCRENDER_THREAD_SANITIZER 1
#endif
#endif
#ifndef DOCRENDER_THREAD_SANITIZER
#define DOCRENDER_THREAD_SANITIZER 0
#endif

extern char** environ;

namespace quenz_app_docrender {
namespace {

// The child's stack while it shares the caller's memory: it makes a few
// system calls and nothing else.
constexpr std::size_t kChildStack = 64 * 1024;
// The exit status of a child that could not run the program.
constexpr int kNotStarted = 127;

// What the child is to do, and what it tells of its failure: it writes
// here, in the caller's memory, before it ends.
struct child_plan {
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    worker_descriptors descriptors;
    pid_t host = 0;
    int error = 0;
    const char* step = nullptr;
};

// Gives the child `from` as `to`, without close-on-exec. Raw system calls
// (see child_main). A descriptor already there (the document's memory
// file may be 3 in the caller too) only loses its close-on-exec.
__attribute__((no_sanitize("address", "thread", "undefined"))) bool place(int from, int to) {
    if (from == to) return syscall(SYS_fcntl, to, F_SETFD, 0) == 0;
    return syscall(SYS_dup3, from, to, 0) >= 0;
}

// Closes every descriptor of the child from `first` up. By close_range,
// else (a kernel before 5.9, or a container's filter that refuses the
// call, with ENOSYS or EPERM) one by one: those /proc lists, else every
// number below the descriptors' limit. Raw system calls (see child_main).
__attribute__((no_sanitize("address", "thread", "undefined"))) bool close_from(int first) {
    if (syscall(SYS_close_range, first, ~0U, 0) == 0) return true;
    const int listing =
        static_cast<int>(syscall(SYS_openat, AT_FDCWD, "/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (listing >= 0) {
        // linux_dirent64: its record length at byte 16, its name at 19.
        alignas(8) char entries[2048];
        long got = 0;
        while ((got = syscall(SYS_getdents64, listing, entries, sizeof entries)) > 0) {
            for (long at = 0; at < got;) {
                unsigned short length = 0;
                __builtin_memcpy(&length, entries + at + 16, sizeof length);
                int fd = 0;
                bool number = true;
                for (const char* digit = entries + at + 19; *digit != '\0'; ++digit) {
                    number = number && *digit >= '0' && *digit <= '9';
                    fd = fd * 10 + (*digit - '0');
                }
                // "." and ".." are no numbers; the listing closes last.
                if (number && fd >= first && fd != listing) syscall(SYS_close, fd);
                at += length;
            }
        }
        syscall(SYS_close, listing);
        if (got == 0) return true;
    }
    rlimit limit{};
    if (syscall(SYS_prlimit64, 0, RLIMIT_NOFILE, nullptr, &limit) != 0) return false;
    // One opened before the limit was lowered may lie above it.
    const rlim_t last = limit.rlim_max > limit.rlim_cur ? limit.rlim_max : limit.rlim_cur;
    for (rlim_t fd = static_cast<rlim_t>(first); fd < last; ++fd) syscall(SYS_close, static_cast<int>(fd));
    return true;
}

// The child, until the program runs. Raw system calls only: it shares the
// caller's memory and runs on a stack of its own, where neither a
// sanitizer's bookkeeping nor a library's lock has any place.
__attribute__((no_sanitize("address", "thread", "undefined"))) int child_main(void* argument) {
    auto* plan = static_cast<child_plan*>(argument);
    const char* step = "setting its parent-death signal";
    if (syscall(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) == 0) {
        // The host ended before the signal was set: no one would end this
        // worker, and no one waits for it.
        if (syscall(SYS_getppid) != plan->host) syscall(SYS_exit_group, kNotStarted);
        const worker_descriptors& fds = plan->descriptors;
        step = "setting its descriptors";
        // Every one given is above 2 (descriptor.h), so 0 to 2 are set
        // from descriptors still as they were; 3 comes last.
        if (place(fds.channel, worker_protocol::kChannelFd) && place(fds.null, 1) && place(fds.null, 2) &&
            place(fds.document, worker_protocol::kDocumentFd) &&
            close_from(worker_protocol::kDocumentFd + 1)) {
            step = "running it";
            syscall(SYS_execve, plan->program, plan->argv, plan->envp);
        }
    }
    plan->error = errno;
    plan->step = step;
    syscall(SYS_exit_group, kNotStarted);
    return kNotStarted;
}

// Starts the child on the calling thread: the spawn thread.
void start_child(child_plan& plan, spawned_worker& spawned) {
    void* stack =
        mmap(nullptr, kChildStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) {
        spawned.error = std::string("no stack for its start: ") + std::strerror(errno);
        return;
    }
    // Every signal blocked, glibc's own too, while the child shares this
    // thread's memory; the spawn thread blocks all it can already.
    const unsigned long all = ~0UL;
    unsigned long previous = 0;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all, &previous, sizeof all);
    int pidfd = -1;
#if DOCRENDER_THREAD_SANITIZER
    // ThreadSanitizer's clone() takes every child for a fork's, and in one
    // that shares the caller's memory its bookkeeping breaks: in thread
    // builds the child gets a copy, a fork without the C library's fork
    // handlers. Only what the child tells of its failure is lost (its
    // exit status tells it still).
    const auto pid = static_cast<pid_t>(
        syscall(SYS_clone, CLONE_VFORK | CLONE_PIDFD | SIGCHLD, nullptr, &pidfd, nullptr, nullptr));
    if (pid == 0) child_main(&plan);
#else
    // CLONE_VFORK: this thread waits until the child runs the program or
    // ends.
    const pid_t pid = clone(&child_main, static_cast<char*>(stack) + kChildStack,
                            CLONE_VM | CLONE_VFORK | CLONE_PIDFD | SIGCHLD, &plan, &pidfd);
#endif
    const int clone_error = errno;
    syscall(SYS_rt_sigprocmask, SIG_SETMASK, &previous, nullptr, sizeof previous);
    munmap(stack, kChildStack);
    if (pid < 0) {
        spawned.error = std::strerror(clone_error);
        return;
    }
    spawned.pid = pid;
    spawned.pidfd.reset(pidfd);
    spawned.pidfd.mark_worker(pid);
    if (plan.step == nullptr) return;
    spawned.error = std::string(plan.step) + ": " + std::strerror(plan.error);
    siginfo_t ended{};
    reap(spawned.pidfd.get(), pid, ended);
    spawned.pidfd.reset();
    spawned.pid = -1;
}

}  // namespace

bool reap(int pidfd, pid_t pid, siginfo_t& ended) {
    for (;;) {
        if (waitid(kWaitByPidfd, static_cast<id_t>(pidfd), &ended, WEXITED) == 0) return true;
        if (errno == ECHILD) return false;
        if (errno != EINTR) break;
    }
    // The pidfd's call refused: by the pid, while it is the worker's.
    if (!pid_is_unreaped(pidfd, pid)) return false;
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, 0) == pid) break;
        if (errno != EINTR) return false;
    }
    ended = siginfo_t{};
    ended.si_pid = pid;
    if (WIFEXITED(status)) {
        ended.si_code = CLD_EXITED;
        ended.si_status = WEXITSTATUS(status);
    } else {
        ended.si_code = WCOREDUMP(status) ? CLD_DUMPED : CLD_KILLED;
        ended.si_status = WTERMSIG(status);
    }
    return true;
}

bool pid_is_unreaped(int pidfd, pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fdinfo/%d", pidfd);
    const int note = open(path, O_RDONLY | O_CLOEXEC);
    if (note < 0) return false;
    char text[1024];
    const ssize_t size = read(note, text, sizeof text - 1);
    close(note);
    if (size <= 0) return false;
    text[size] = '\0';
    // "Pid:" names it in the PID namespace of the /proc that was read,
    // which need not be this process's (a host in a PID namespace of its
    // own under its parent's /proc); the last number of "NSpid:" names it
    // in its own, this process's. Both are -1 once it is reaped.
    const char* line = std::strstr(text, "\nNSpid:");
    const char* number = line == nullptr ? nullptr : line + 7;
    if (number == nullptr) {
        line = std::strstr(text, "\nPid:");
        if (line == nullptr) return false;
        number = line + 5;
    }
    // The numbers of its line, separated by tabs.
    long last = 0;
    for (char* end = nullptr;; number = end) {
        while (*number == '\t' || *number == ' ') ++number;
        if (*number != '-' && (*number < '0' || *number > '9')) break;
        const long read = std::strtol(number, &end, 10);
        if (end == number) break;
        last = read;
    }
    return last == pid;
}

spawned_worker spawn_worker(const std::string& program, const worker_descriptors& descriptors) {
    spawned_worker spawned;
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    child_plan plan;
    plan.program = program.c_str();
    plan.argv = argv;
    plan.envp = environ;
    plan.descriptors = descriptors;
    plan.host = getpid();
    std::string error;
    if (!run_on_spawn_thread([&] { start_child(plan, spawned); }, error)) spawned.error = error;
    return spawned;
}

}  // namespace quenz_app_docrender
