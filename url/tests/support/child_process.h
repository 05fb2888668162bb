// The end of a child process a test peer runs (the scripted server,
// OpenSSL's s_server), waited for through signals: the tests set timers
// whose signals would otherwise cut a wait short and leave the child.
#ifndef QUENZ_URL_TESTS_CHILD_PROCESS_H
#define QUENZ_URL_TESTS_CHILD_PROCESS_H

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>

namespace quenz::url::test {

// Waits for the child to end: its exit status, -1 when it was killed or
// cannot be waited for.
inline int wait_for_exit(pid_t pid) {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    return r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Sends the child `signal` and waits until it has ended.
inline void stop_child(pid_t pid, int signal) {
    ::kill(pid, signal);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace quenz::url::test

#endif
