// Running another program of the installation (the configuration tool)
// and waiting for it.
//
// The program is started directly, never through a command interpreter,
// so no part of its path or arguments can be read as a command. It gets
// nothing of the service but standard input, output and error and the
// environment: every other descriptor (the pid file and its lock, the
// FIFO, the broker's socket) is closed in the child, and it starts with an
// empty signal mask and every signal at its default action (the service
// ignores SIGPIPE, which a program would otherwise inherit).
#ifndef MOBILEKEY_CHILD_PROCESS_H
#define MOBILEKEY_CHILD_PROCESS_H

#include <string>
#include <vector>

namespace mobilekey {

struct ChildProcessResult {
    // errno of the failed step when the program could not be started (or
    // not be waited for); 0 when it ran.
    int start_error = 0;
    // waitpid's status once it ran.
    int wait_status = 0;

    // Started, and ended by exit status 0.
    bool Succeeded() const;
    // Why it did not succeed: the system's text for start_error, "exit
    // status N", or "killed by signal N"; empty when it succeeded.
    std::string Reason() const;
};

// Runs `path` with argv [path, arguments...] and waits for it to end (a
// wait cut short by a signal is taken up again).
ChildProcessResult RunChildProcess(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace mobilekey

#endif
