// `openssl s_server` as a test's peer: on 127.0.0.1 with an ephemeral port,
// one connection (-naccept 1), standard input held open by the test (as
// `sleep N |` would) so the server neither sends nor ends on its own, and
// `timeout` around it.
#ifndef QUENZ_URL_TESTS_OPENSSL_SERVER_H
#define QUENZ_URL_TESTS_OPENSSL_SERVER_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "temp_dir.h"

namespace quenz::url::test {

class openssl_server {
public:
    // Starts `openssl s_server` with the arguments after the address and
    // waits until it listens; throws std::runtime_error when it does not.
    explicit openssl_server(const std::vector<std::string>& arguments, int time_limit_s = 30);
    // Ends a server that still runs.
    ~openssl_server();
    openssl_server(const openssl_server&) = delete;
    openssl_server& operator=(const openssl_server&) = delete;

    int port() const { return port_; }
    // Closes the server's standard input and waits until it ends: its exit
    // status, -1 when it did not exit normally.
    int wait();
    // What it printed on standard output and standard error so far.
    std::string output() const;

private:
    quenz::test::temp_dir dir_;
    pid_t pid_ = -1;
    int input_ = -1;  // the write end of its standard input
    int port_ = 0;
};

}  // namespace quenz::url::test

#endif
