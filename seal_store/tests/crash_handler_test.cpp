// The crash handler that QuenzAppStampEnvInitialize installs, in child
// processes: its FATAL line, the signal handed on, no stacking.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "QUENZ_APP_STAMP.h"

namespace {

struct child_result {
    std::string out;  // standard output
    int status = 0;
};

// Runs `body` in a child whose standard output is a pipe.
template <class Body>
child_result in_child(Body body) {
    int pipe_fds[2];
    EXPECT_EQ(pipe(pipe_fds), 0);
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        body();
        _exit(0);
    }
    close(pipe_fds[1]);
    child_result r;
    char buffer[512];
    for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
        r.out.append(buffer, static_cast<size_t>(n));
    close(pipe_fds[0]);
    waitpid(pid, &r.status, 0);
    return r;
}

std::string fatal_line(int signal) {
    return " [FATAL]    [segment_fault_signal_handler] Segment fault, signal: " + std::to_string(signal) +
           ". (crash_handler.cpp:";
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(StampCrashHandler, OneLineThenTheDefaultAction) {
    for (int signal : {SIGSEGV, SIGILL, SIGABRT}) {
        const auto r = in_child([signal] {
            // A host without handlers of its own (a sanitizer runtime's
            // would otherwise take over).
            ::signal(signal, SIG_DFL);
            QuenzAppStampEnvInitialize(nullptr);
            QuenzAppStampEnvInitialize(nullptr);  // does not stack
            raise(signal);
        });
        ASSERT_TRUE(WIFSIGNALED(r.status)) << signal << " status " << r.status << "\n" << r.out;
        EXPECT_EQ(WTERMSIG(r.status), signal);
        EXPECT_EQ(count_of(r.out, fatal_line(signal)), 1u) << r.out;
        EXPECT_EQ(r.out.rfind(fatal_line(signal), 0), 0u) << r.out;
        EXPECT_EQ(r.out.back(), '\n');
    }
}

// A host with a handler of its own decides what a fault means: a runtime
// that recovers from its faults would otherwise find a FATAL line written
// for each of them. The handler is handed the signal; no line is written.
TEST(StampCrashHandler, TheHostsHandlerDecides) {
    const auto r = in_child([] {
        struct sigaction host {};
        host.sa_handler = [](int) {
            const char text[] = "host handler\n";
            (void)!write(STDOUT_FILENO, text, sizeof text - 1);
            _exit(7);
        };
        sigemptyset(&host.sa_mask);
        sigaction(SIGSEGV, &host, nullptr);
        QuenzAppStampEnvInitialize(nullptr);
        raise(SIGSEGV);
    });
    ASSERT_TRUE(WIFEXITED(r.status)) << r.out;
    EXPECT_EQ(WEXITSTATUS(r.status), 7);
    EXPECT_EQ(r.out, "host handler\n");
}

}  // namespace
