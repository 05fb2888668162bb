/*
 * Runs `openssl s_server` under `timeout` as a child whose output goes to a log file and whose
 * standard input is a pipe held by this object. The constructor spawns it and polls the log until
 * the line with the chosen port is complete. After that, wait() or the destructor closes the pipe
 * and reaps the child, and pid_ is -1 once nothing is left to reap.
 */
#include "openssl_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "child_process.h"

extern char** environ;

namespace quenz::url::test {

namespace {

constexpr char kAccept[] = "ACCEPT 127.0.0.1:";

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

openssl_server::openssl_server(const std::vector<std::string>& arguments, int time_limit_s)
    : dir_("url-s-server") {
    std::vector<std::string> args = {"/usr/bin/timeout", std::to_string(time_limit_s),
                                     "openssl",          "s_server",
                                     "-accept",          "127.0.0.1:0",
                                     "-naccept",         "1"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // The pointers refer into the strings of args, so args must not change from here until the
    // spawn.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string log = dir_ / "output.txt";
    int in[2];
    // Close-on-exec keeps the child from inheriting the write end; holding it, the child would
    // never see end of file on its own input.
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("s_server: pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // Must follow the open of standard output, so that both streams share the log.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    input_ = in[1];
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("s_server: cannot start timeout/openssl");
    }
    // The port appears in its first lines, "ACCEPT 127.0.0.1:<port>".
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string text;
    while (std::chrono::steady_clock::now() < give_up) {
        text = file_text(log);
        const size_t at = text.find(kAccept);
        // Without the newline the number may be half written: "40" of "40123" would pass as a
        // port.
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            // sizeof counts the final NUL, so 18 - 1 = 17 characters are skipped, up to the first
            // digit.
            port_ = std::atoi(text.c_str() + at + sizeof kAccept - 1);
            return;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Already reaped here, so the code below must not signal that process number.
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The destructor does not run for an object that was never made.
    ::close(input_);
    if (pid_ > 0) stop_child(pid_, SIGTERM);
    throw std::runtime_error("s_server did not listen: " + text);
}

openssl_server::~openssl_server() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0) stop_child(pid_, SIGTERM);  // timeout passes it on to s_server
}

int openssl_server::wait() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (pid_ <= 0) return -1;
    const int status = wait_for_exit(pid_);
    pid_ = -1;
    return status;
}

std::string openssl_server::output() const {
    return file_text(dir_ / "output.txt");
}

}  // namespace quenz::url::test
