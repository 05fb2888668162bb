/*
 * Starts the Python peer as a child process and gives tests access to what it recorded. The
 * constructor writes the script to a file in the record directory, spawns the interpreter with its
 * standard output on a pipe, and blocks until the port is announced there. The child writes its
 * records into that same directory, from which the accessors read them by index, so they belong
 * after wait().
 */
#include "scripted_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "child_process.h"

extern char** environ;

namespace quenz::url::test {

namespace {

// The first line of the server's output, "PORT <n>", within 20 s.
int read_port(int fd) {
    std::string line;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int rc = ::poll(&p, 1, 20000);
        if (rc < 0 && errno == EINTR) continue;
        if (rc <= 0) throw std::runtime_error("scripted server: no port announced");
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw std::runtime_error("scripted server: ended before it listened");
        if (c == '\n') break;
        line += c;
    }
    // rfind with position 0 tests for a prefix only: "PORT 40123" passes, and the number is read
    // from offset 5.
    if (line.rfind("PORT ", 0) != 0) throw std::runtime_error("scripted server: unexpected " + line);
    return std::atoi(line.c_str() + 5);
}

// Throws when the file cannot be opened, so a connection without a record is not mistaken for one
// that sent nothing.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("scripted server: no record " + path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

scripted_server::scripted_server(const server_options& options, const tls_options& tls)
    : records_("url-server") {
    // Through a file: a script may be longer than one argument may be
    // (128 KiB), as one with a large LDAP entry in hex is.
    const std::string script = records_ / "script.json";
    {
        std::ofstream out(script, std::ios::binary);
        out << options.script;
        // Flushed explicitly because a write error in the stream's destructor would go unnoticed;
        // the block closes the file before the child starts.
        if (!out.flush()) throw std::runtime_error("scripted server: cannot write " + script);
    }
    std::vector<std::string> args = {"/usr/bin/python3", URL_SCRIPTED_SERVER,
                                     "--host",           options.host,
                                     "--connections",    std::to_string(options.connections),
                                     "--time-limit",     std::to_string(options.time_limit),
                                     "--record",         records_.path(),
                                     "--script-file",    script};
    if (options.udp) args.emplace_back("--udp");
    // The certificate decides whether TLS is used: without one, the key and version are ignored.
    if (!tls.cert.empty()) {
        args.insert(args.end(), {"--tls-cert", tls.cert, "--tls-key", tls.key});
        if (!tls.version.empty()) args.insert(args.end(), {"--tls-version", tls.version});
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2];
    // Once the parent has closed its copy of the write end below, a child that dies early gives
    // read_port end of file at once, not a 20 s wait.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("scripted server: pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("scripted server: cannot start python3");
    }
    try {
        port_ = read_port(out[0]);
    } catch (...) {
        ::close(out[0]);
        // An exception leaving the constructor means the destructor will not run, so the child is
        // killed and reaped here before the error goes on.
        stop_child(pid_, SIGKILL);
        throw;
    }
    ::close(out[0]);
}

scripted_server::~scripted_server() {
    if (pid_ > 0) stop_child(pid_, SIGKILL);
}

int scripted_server::wait() {
    const int status = wait_for_exit(pid_);
    // The child is reaped, so the destructor must not signal its number, which the system may have
    // given to another process.
    pid_ = -1;
    return status;
}

std::string scripted_server::received(int i) const {
    return file_bytes(records_ / ("conn-" + std::to_string(i) + ".bin"));
}

std::string scripted_server::datagram(int i) const {
    return file_bytes(records_ / ("dgram-" + std::to_string(i) + ".bin"));
}

std::optional<std::string> scripted_server::server_name(int i) const {
    const std::string path = records_ / ("sni-" + std::to_string(i) + ".txt");
    // A missing file means that no name was sent; checking first returns nothing where file_bytes
    // would throw.
    if (::access(path.c_str(), F_OK) != 0) return std::nullopt;
    return file_bytes(path);
}

}  // namespace quenz::url::test
