// The load-time start-up seen from a host process: first log line, clean
// unload, crash handling.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"
#include "test_wait.h"

namespace fs = std::filesystem;

namespace {

// An exit and a death by signal exclude each other here: exit(0) gives exited true, exit_code 0,
// signal 0, while a segmentation fault gives exited false, exit_code -1, signal 11. timed_out
// tells a SIGKILL sent by run from a crash of the child's own.
struct outcome {
    pid_t pid = -1;
    bool exited = false;
    int exit_code = -1;
    int signal = 0;
    bool timed_out = false;
    std::string err;
    // The dates (UTC, as the child's log names them) when the child was
    // started and when it had ended: they differ when it ran past midnight.
    std::string began, ended;
};

// Eight digits such as 20250102, the form in the log's file name. gmtime_r gives the UTC day
// whatever zone the test itself runs in, to match the child's TZ=UTC.
std::string utc_date() {
    time_t now = time(nullptr);
    struct tm tm {};
    gmtime_r(&now, &tm);
    char date[16];
    strftime(date, sizeof date, "%Y%m%d", &tm);
    return date;
}

// Each test gets its own temporary root holding the configuration and an empty log folder. run
// starts the host with that root in its environment, and log_file then finds the child's log by
// process id and date.
class StartupProcess : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = dir_.path();
        logs_ = root_ + "/logs";
        fs::create_directory(logs_);
        write_config(true);
    }

    void write_config(bool enabled) {
        // The stream is a temporary, so the file is flushed and closed when this statement ends,
        // before a child can read it. Opening truncates, so a second call replaces the first
        // configuration. The outer key must equal the module key the probe library passes to
        // start_library_log.
        std::ofstream(root_ + "/AppSealLogConfig.json")
            << R"({"quenz_app_seal": {"Enabled": )" << (enabled ? "true" : "false")
            << R"(, "Level": 5, "Path": ")" << logs_ << R"("}})";
    }

    // Runs the host in a child with our configuration; waits at most the
    // wait bound (a hang ends there).
    outcome run(const char* mode) {
        int pipe_fds[2];
        EXPECT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
        outcome out;
        // Built before the fork, so that the child allocates no memory between fork and execve.
        std::string prefix = "QUENZ_SEALCLIENT_INSTALL_PREFIX=" + root_;
        out.began = utc_date();
        out.pid = fork();
        if (out.pid == 0) {
            // The copy made by dup2 does not carry O_CLOEXEC, so stderr stays open across execve
            // while both original pipe ends close there.
            dup2(pipe_fds[1], STDERR_FILENO);
            // Sanitizer runtimes would otherwise take the fault themselves.
            char* env[] = {const_cast<char*>(prefix.c_str()),
                           const_cast<char*>("ASAN_OPTIONS=handle_segv=0:handle_abort=0:detect_leaks=0"),
                           const_cast<char*>("TSAN_OPTIONS=handle_segv=0:handle_abort=0"),
                           const_cast<char*>("TZ=UTC"), nullptr};
            char* args[] = {const_cast<char*>(PROBE_HOST), const_cast<char*>(PROBE_LIBRARY),
                            const_cast<char*>(mode), nullptr};
            // env replaces the whole environment: the host sees these four variables and nothing
            // of the test's own.
            execve(PROBE_HOST, args, env);
            // Reached only when execve fails. _exit skips the exit handlers and stream buffers
            // copied from the test process; the code 127 matches no result a test expects.
            _exit(127);
        }
        // While the parent holds a write end, the read loop below would never see end of file.
        close(pipe_fds[1]);
        const auto deadline = std::chrono::steady_clock::now() + quenz::test::wait_bound();
        int status = 0;
        for (;;) {
            // WNOHANG makes waitpid return 0 while the child still runs, so the deadline is
            // checked about every 5 ms.
            pid_t r = waitpid(out.pid, &status, WNOHANG);
            if (r == out.pid) break;
            if (std::chrono::steady_clock::now() > deadline) {
                out.timed_out = true;
                kill(out.pid, SIGKILL);
                // This wait may block, since SIGKILL cannot be caught; it reaps the child and
                // fills status for the decoding below.
                waitpid(out.pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        char buffer[4096];
        ssize_t n;
        while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
            out.err.append(buffer, static_cast<size_t>(n));
        close(pipe_fds[0]);
        out.ended = utc_date();
        out.exited = WIFEXITED(status);
        out.exit_code = out.exited ? WEXITSTATUS(status) : -1;
        out.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return out;
    }

    // The child's first log file, dated the day it began or ended (the
    // child runs with TZ=UTC).
    std::string log_file(const outcome& out) const {
        // Process 4321 ending on 20250102 gives "quenz_app_seal_20250102_4321(0).log". If it
        // started before midnight and logged on the 1st, that name does not exist and the one with
        // the starting date is returned, unchecked.
        const std::string tail = "_" + std::to_string(out.pid) + "(0).log";
        const std::string ended = logs_ + "/quenz_app_seal_" + out.ended + tail;
        return fs::exists(ended) ? ended : logs_ + "/quenz_app_seal_" + out.began + tail;
    }

    // A missing file gives an empty text rather than an error, so searches for an expected line
    // fail in the caller.
    static std::string read_text(const std::string& path) {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    quenz::test::temp_dir dir_{"quenz_probe"};
    std::string root_, logs_;
};

TEST_F(StartupProcess, FirstLineGoesToTheDatedProcessFileAndUnloadIsClean) {
    // The first mode unloads by dlclose, the second leaves the unload to process exit; both must
    // end with code 0.
    for (const char* mode : {"log", "log-noclose"}) {
        outcome out = run(mode);
        ASSERT_TRUE(out.exited) << mode << ": " << out.err;
        EXPECT_EQ(out.exit_code, 0) << mode << ": " << out.err;
        std::string log = read_text(log_file(out));
        ASSERT_FALSE(log.empty()) << mode << ": no " << log_file(out);
        // The first line is the entry trace of the first exported call, so nothing may be logged
        // during loading. Without a newline, find returns npos and substr takes the whole text.
        std::string first = log.substr(0, log.find('\n'));
        EXPECT_NE(first.find("[VERBOSE] [QuenzStartupProbeLog] >>>> QuenzStartupProbeLog"), std::string::npos)
            << first;
        EXPECT_NE(log.find("first call"), std::string::npos);
        EXPECT_NE(log.find("<<<< QuenzStartupProbeLog"), std::string::npos);
    }
}

TEST_F(StartupProcess, FaultEndsTheProcessBySigsegvAfterTheFatalLineAndTheHostHandler) {
    // The host's handler returns without repairing the address, so the process must still die of
    // signal 11 instead of going on or looping.
    outcome out = run("segv");
    ASSERT_FALSE(out.timed_out) << "the crash handler must not hang";
    EXPECT_EQ(out.signal, SIGSEGV) << out.err;
    EXPECT_NE(read_text(log_file(out)).find("Segment fault, signal: 11."), std::string::npos);
    EXPECT_NE(out.err.find("host handler ran"), std::string::npos) << "the host's handler must still run";
}

// A host whose handler recovers (a runtime's guard page made writable)
// goes on, also at its next fault, and nothing fatal is logged.
TEST_F(StartupProcess, AHostThatRecoversFromItsFaultsGoesOn) {
    outcome out = run("recover");
    ASSERT_FALSE(out.timed_out) << out.err;
    EXPECT_TRUE(out.exited) << "signal " << out.signal << ": " << out.err;
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_NE(out.err.find("recovered: 2"), std::string::npos) << out.err;
    const std::string log = read_text(log_file(out));
    EXPECT_NE(log.find("about to fault in guard pages"), std::string::npos) << log;
    // Means something only because the line before proved that the log exists and was written to.
    EXPECT_EQ(log.find("Segment fault"), std::string::npos) << log;
}

TEST_F(StartupProcess, FaultWithoutHostHandlerAndAbort) {
    outcome segv = run("segv-nohost");
    ASSERT_FALSE(segv.timed_out);
    EXPECT_EQ(segv.signal, SIGSEGV) << segv.err;
    EXPECT_NE(read_text(log_file(segv)).find("Segment fault, signal: 11."), std::string::npos);
    // A second child has its own process id and so its own log file, though both share the folder.
    outcome abrt = run("abort");
    ASSERT_FALSE(abrt.timed_out);
    EXPECT_EQ(abrt.signal, SIGABRT) << abrt.err;
    std::string log = read_text(log_file(abrt));
    EXPECT_NE(log.find("[FATAL]   [segment_fault_signal_handler] Segment fault, signal: 6."),
              std::string::npos)
        << log;
}

TEST_F(StartupProcess, UnloadGivesTheHostItsHandlerBack) {
    // The host compares the SIGSEGV handler after dlopen, when it must differ from its own, and
    // again after dlclose, when it must be its own.
    outcome out = run("restore");
    EXPECT_TRUE(out.exited) << out.err;
    EXPECT_EQ(out.exit_code, 0) << "6: nothing installed, 7: not restored; " << out.err;
}

TEST_F(StartupProcess, WithLoggingOffTheCrashStillEndsTheProcessAndNoFileAppears) {
    // Replaces the enabled configuration from SetUp before the child starts. The folder itself
    // exists already, so is_empty tests for files and not for a missing folder.
    write_config(false);
    outcome out = run("segv-nohost");
    ASSERT_FALSE(out.timed_out);
    EXPECT_EQ(out.signal, SIGSEGV);
    EXPECT_TRUE(fs::is_empty(logs_));
}

}  // namespace
