// The scripted peer (tools/scripted_server.py) as a test's child process:
// it listens on an ephemeral port of 127.0.0.1 or ::1, runs its script on
// every connection and records what it received.
#ifndef QUENZ_URL_TESTS_SCRIPTED_SERVER_H
#define QUENZ_URL_TESTS_SCRIPTED_SERVER_H

#include <sys/types.h>

#include <optional>
#include <string>

#include "temp_dir.h"

namespace quenz::url::test {

struct server_options {
    // A JSON list of steps, or a list of such lists (one per connection).
    std::string script = "[]";
    int connections = 1;
    double time_limit = 30;
    bool udp = false;  // a datagram echo
    std::string host = "127.0.0.1";
};

// A server that speaks TLS: the certificate with the chain it sends, and
// its key (PEM files); version "1.2" or "1.3" allows that version only.
struct tls_options {
    std::string cert;
    std::string key;
    std::string version;
};

class scripted_server {
public:
    // Starts the server and waits until it listens; throws
    // std::runtime_error when it does not come up.
    explicit scripted_server(const server_options& options, const tls_options& tls = {});
    // Ends a server that still runs.
    ~scripted_server();
    scripted_server(const scripted_server&) = delete;
    scripted_server& operator=(const scripted_server&) = delete;

    int port() const { return port_; }
    // Waits until the server ends: its exit status (0 when every connection
    // ran its script, 3 at the time limit), -1 when it did not exit
    // normally.
    int wait();
    // What connection i (datagram i) brought, once the server has ended.
    std::string received(int i) const;
    std::string datagram(int i) const;
    // The server name (SNI) the client of TLS connection i sent, once the
    // server has ended; nothing when it sent none.
    std::optional<std::string> server_name(int i) const;

private:
    quenz::test::temp_dir records_;
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace quenz::url::test

#endif
