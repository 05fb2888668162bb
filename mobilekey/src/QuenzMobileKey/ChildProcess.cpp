/*
 * Starts a program with posix_spawn and blocks until it has ended. RunChildProcess lets
 * SpawnSettings prepare the signal and descriptor settings, builds the argument vector, spawns and
 * waits; the first step that fails leaves its error number in start_error and ends the run.
 * wait_status has a meaning only while start_error is 0, which is why Succeeded and Reason look at
 * start_error first.
 */
#include "QuenzMobileKey/ChildProcess.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Common/SystemError.h"

extern char** environ;

namespace mobilekey {
namespace {

// posix_spawn's attributes and file actions, released on every path.
class SpawnSettings {
public:
    SpawnSettings() {
        attributes_ready_ = posix_spawnattr_init(&attributes_) == 0;
        actions_ready_ = posix_spawn_file_actions_init(&actions_) == 0;
    }
    ~SpawnSettings() {
        if (attributes_ready_) posix_spawnattr_destroy(&attributes_);
        if (actions_ready_) posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    // 0 or the error number of the step that failed.
    int Prepare() {
        // The constructor keeps only whether each init worked, so a failure there is reported as
        // ENOMEM.
        if (!attributes_ready_ || !actions_ready_) return ENOMEM;
        sigset_t empty;
        sigset_t all;
        sigemptyset(&empty);
        sigfillset(&all);
        int error = posix_spawnattr_setsigmask(&attributes_, &empty);
        // Every signal at its default: ignored ones (SIGPIPE) would
        // otherwise survive the exec. SIGKILL and SIGSTOP are skipped by
        // the library.
        if (error == 0) error = posix_spawnattr_setsigdefault(&attributes_, &all);
        // posix_spawn ignores the mask and the default set unless these two flags are set.
        if (error == 0)
            error = posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        // Closes 3 and upwards; 0, 1 and 2 stay open.
        if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
        return error;
    }

    const posix_spawnattr_t* attributes() const { return &attributes_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
    bool attributes_ready_ = false;
    bool actions_ready_ = false;
};

}  // namespace

bool ChildProcessResult::Succeeded() const {
    // WEXITSTATUS is valid only after WIFEXITED, so the order of the tests matters.
    return start_error == 0 && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

std::string ChildProcessResult::Reason() const {
    if (start_error != 0) return common::system::get_error_message(start_error);
    if (WIFEXITED(wait_status)) {
        if (WEXITSTATUS(wait_status) == 0) return std::string();
        return "exit status " + std::to_string(WEXITSTATUS(wait_status));
    }
    if (WIFSIGNALED(wait_status)) return "killed by signal " + std::to_string(WTERMSIG(wait_status));
    return "wait status " + std::to_string(wait_status);
}

ChildProcessResult RunChildProcess(const std::string& path, const std::vector<std::string>& arguments) {
    ChildProcessResult result;
    SpawnSettings settings;
    result.start_error = settings.Prepare();
    if (result.start_error != 0) return result;

    std::vector<char*> argv;
    // Two more than the arguments: the path in front and the null pointer that ends the list. Two
    // arguments give four entries. The pointers refer to the caller's strings, which outlive the
    // spawn.
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    pid_t child = -1;
    result.start_error =
        posix_spawn(&child, path.c_str(), settings.actions(), settings.attributes(), argv.data(), environ);
    if (result.start_error != 0) return result;

    for (;;) {
        if (waitpid(child, &result.wait_status, 0) == child) break;
        // EINTR only means that a signal came in, so the wait is repeated. Any other error leaves
        // no status to report and counts as a failed run.
        if (errno != EINTR) {
            result.start_error = errno;
            break;
        }
    }
    return result;
}

}  // namespace mobilekey
