// The sockets through the exported interface, against scripted peers on
// loopback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "alarm_storm.h"
#include "quenz_url.h"
#include "scripted_server.h"
#include "url_test_support.h"

using namespace quenz::url::test;

namespace {

// Sends text and reads the reply of `expected`'s length.
void exchange(QUENZ_SOCKET* s, const std::string& text, const std::string& expected) {
    // An ASSERT in a helper leaves only the helper: after a failed write the reply is not read,
    // but the calling test goes on with its next line.
    ASSERT_EQ(quenz_socket_writen(s, text.data(), static_cast<int>(text.size())), 1);
    std::string reply(expected.size(), '\0');
    // readn asks for the exact length, so a reply that arrives in pieces still fills the string.
    // If the peer sends more than `expected`, the rest stays unread in the connection.
    ASSERT_EQ(quenz_socket_readn(s, reply.data(), static_cast<int>(reply.size())), 1);
    EXPECT_EQ(reply, expected);
}

// A port on which nothing listens (bound once, then released).
int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves sin_port at 0, which asks the kernel to pick a free port.
    // getsockname then writes the chosen port back into the same struct.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(fd);
    // The port is kept in network byte order. On a little-endian machine port 8080 (0x1F90) would
    // read as 36895 (0x901F) without the conversion.
    return ntohs(a.sin_port);
}

// A listener whose accept queue is full, so a further connect gets no
// answer: the kernel drops its SYN until the queue has room.
class full_listener {
public:
    full_listener() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 0);
        socklen_t length = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
        port_ = ntohs(a.sin_port);
        // With a backlog of 0, Linux lets one finished connection wait in the queue, so three
        // connects more than fill it. They are non-blocking because the ones that get no answer
        // would otherwise hold up the constructor. Their target is `a`, which has held the real
        // port since getsockname.
        for (int i = 0; i < 3; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
            // The descriptors stay open until the destructor, so the unanswered connects remain
            // pending for as long as the listener object lives.
            fillers_.push_back(fd);
        }
        ::usleep(100 * 1000);
    }
    ~full_listener() {
        for (int fd : fillers_) ::close(fd);
        ::close(listener_);
    }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

}  // namespace

TEST(Socket, NewTakesTcpAndUdpOnly) {
    const struct {
        int type;
        bool made;
    } cases[] = {{QUENZ_SOCKET_TCP, true}, {QUENZ_SOCKET_UDP, true}, {2, false}, {-1, false}};
    for (const auto& c : cases) {
        const socket_ptr s(quenz_socket_new(c.type));
        EXPECT_EQ(s != nullptr, c.made) << "type " << c.type;
    }
}

// Null handles, negative sizes and unconnected sockets are refused and
// change nothing.
TEST(Socket, BadArgumentsAreRefused) {
    // This one socket is used for the whole table and never gets connected. Its zero-length readn
    // and writen still answer 1, because a transfer of nothing is complete at once.
    const socket_ptr s = new_socket();
    const ustring_ptr host = utf8("127.0.0.1");
    char buffer[8] = {};
    // 77 is a value that no transfer through the 8-byte buffer could report, so finding it
    // afterwards proves that the refused calls left the output arguments alone.
    int got = 77;
    int written = 77;
    // The calls run while the array is being initialised, and a braced list is evaluated from
    // first to last. The order matters: reconnect comes after three refused connects and must
    // still find no host and port to go back to.
    const struct {
        const char* what;
        int result;
        int expected;
    } cases[] = {
        {"settimeout NULL", quenz_socket_settimeout(nullptr, 100), 0},
        {"connect NULL socket", quenz_socket_connect(nullptr, host.get(), 80, 100), 0},
        {"connect NULL host", quenz_socket_connect(s.get(), nullptr, 80, 100), 0},
        {"connect port 0", quenz_socket_connect(s.get(), host.get(), 0, 100), 0},
        {"connect port -5", quenz_socket_connect(s.get(), host.get(), -5, 100), 0},
        {"reconnect NULL", quenz_socket_reconnect(nullptr, 100), 0},
        {"reconnect never connected", quenz_socket_reconnect(s.get(), 100), 0},
        {"disconnect NULL", quenz_socket_disconnect(nullptr), 0},
        {"disconnect unconnected", quenz_socket_disconnect(s.get()), 0},
        {"read NULL", quenz_socket_read(nullptr, buffer, 8, &got), 0},
        {"read unconnected", quenz_socket_read(s.get(), buffer, 8, &got), 0},
        {"read size -1", quenz_socket_read(s.get(), buffer, -1, &got), 0},
        {"readn NULL", quenz_socket_readn(nullptr, buffer, 8), 0},
        {"readn -1", quenz_socket_readn(s.get(), buffer, -1), 0},
        {"readn unconnected", quenz_socket_readn(s.get(), buffer, 8), 0},
        {"readn 0", quenz_socket_readn(s.get(), buffer, 0), 1},
        {"write NULL", quenz_socket_write(nullptr, buffer, 8, &written), 0},
        {"write unconnected", quenz_socket_write(s.get(), buffer, 8, &written), 0},
        {"writen NULL", quenz_socket_writen(nullptr, buffer, 8), 0},
        {"writen -1", quenz_socket_writen(s.get(), buffer, -1), 0},
        {"writen 0", quenz_socket_writen(s.get(), buffer, 0), 1},
        {"setreadbuflen unconnected", quenz_socket_setreadbuflen(s.get(), 4096), 0},
        {"setwritebuflen NULL", quenz_socket_setwritebuflen(nullptr, 4096), 0},
        {"setssl", quenz_socket_setssl(s.get(), nullptr), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
    EXPECT_EQ(got, 77);
    EXPECT_EQ(written, 77);
    EXPECT_EQ(quenz_socket_getsslservercert(s.get()), nullptr);
    // There is no result to check here. The test passes if freeing null simply returns.
    quenz_socket_free(nullptr);
}

TEST(Socket, ConnectsWithDefaultAndWithoutBudget) {
    // The script runs for two connections, one for each budget in the loop below.
    scripted_server server({R"([{"recv": 4}, {"send": "pong"}])", 2});
    // Neither value may be taken as a budget that is already used up: with both, the connect has
    // to succeed and carry a full exchange.
    for (const int ms : {0, -1}) {
        const socket_ptr s = connected("127.0.0.1", server.port(), ms);
        ASSERT_NE(s, nullptr) << "budget " << ms;
        exchange(s.get(), "ping", "pong");
    }
    EXPECT_EQ(server.wait(), 0);
    EXPECT_EQ(server.received(0), "ping");
    EXPECT_EQ(server.received(1), "ping");
}

TEST(Socket, RefusedConnectLeavesNothingOpen) {
    const int port = closed_port();
    // Taken before the first attempt, so a descriptor left behind by either refused connect shows
    // up as a difference in the set.
    const auto before = open_descriptors();
    const socket_ptr s = new_socket();
    const ustring_ptr host = utf8("127.0.0.1");
    EXPECT_EQ(quenz_socket_connect(s.get(), host.get(), port, 2000), 0);
    // Without a limit the refusal must still end the call. The answer is 0 in both cases, not
    // QUENZ_ERR_TIMEOUT, since the peer's host did reply.
    EXPECT_EQ(quenz_socket_connect(s.get(), host.get(), port, -1), 0);
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_EQ(quenz_socket_disconnect(s.get()), 0);

    // The same socket connects once a server is there.
    scripted_server server({R"([{"recv": 4}, {"send": "pong"}])"});
    ASSERT_EQ(quenz_socket_connect(s.get(), host.get(), server.port(), 2000), 1);
    exchange(s.get(), "ping", "pong");
}

TEST(Socket, ConnectEndsWhenTheBudgetIsUsedUp) {
    // The listener has to exist before the snapshot on the next line. It holds four descriptors,
    // its own and three fillers, which would otherwise count as left open by the connect.
    const full_listener listener;
    const auto before = open_descriptors();
    const socket_ptr s = new_socket();
    const ustring_ptr host = utf8("127.0.0.1");
    const stopwatch clock;
    EXPECT_EQ(quenz_socket_connect(s.get(), host.get(), listener.port(), 300), QUENZ_ERR_TIMEOUT);
    const long long elapsed = clock.ms();
    EXPECT_GE(elapsed, 300);
    // The kernel's own connect would retry for over two minutes and then
    // fail the same way: only the time tells the two apart.
    EXPECT_LT(elapsed, 60000);
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_EQ(quenz_socket_disconnect(s.get()), 0);
}

TEST(Socket, ConnectOnAConnectedSocketChangesNothing) {
    scripted_server first({R"([{"recv": 4}, {"send": "one!"}])"});
    // The two servers differ only in their reply, so the text read at the end tells which of them
    // the socket is talking to.
    scripted_server second({R"([{"recv": 4}, {"send": "two!"}])"});
    const socket_ptr s = connected("127.0.0.1", first.port());
    ASSERT_NE(s, nullptr);
    const ustring_ptr host = utf8("127.0.0.1");
    EXPECT_EQ(quenz_socket_connect(s.get(), host.get(), second.port(), 2000), 0);
    char buffer[4];
    int got = 77;
    // Unlike readn, which accepts a size of 0, a plain read of 0 bytes is refused even on a
    // connected socket. An accepted one could not be told from the peer's close, which is also
    // reported as 0 bytes.
    EXPECT_EQ(quenz_socket_read(s.get(), buffer, 0, &got), 0);
    EXPECT_EQ(quenz_socket_read(s.get(), buffer, -1, &got), 0);
    EXPECT_EQ(quenz_socket_write(s.get(), buffer, -1, &got), 0);
    EXPECT_EQ(quenz_socket_read(s.get(), nullptr, 4, &got), 0);
    EXPECT_EQ(quenz_socket_read(s.get(), buffer, 4, nullptr), 0);
    EXPECT_EQ(got, 77);
    // Still getting the first server's reply shows that neither the second connect nor the refused
    // reads and writes disturbed the connection or consumed data.
    exchange(s.get(), "ping", "one!");
}

// An IPv6 peer and a host text that is neither an IDN host nor ASCII.
TEST(Socket, HostForms) {
    // The middle values are there only so that the positional initialiser reaches the last one,
    // the address to listen on.
    scripted_server server({R"([{"recv": 4}, {"send": "six!"}])", 1, 30, false, "::1"});
    const socket_ptr s = connected("::1", server.port());
    ASSERT_NE(s, nullptr);
    exchange(s.get(), "ping", "six!");

    // A fresh socket is needed: connect on the connected `s` would answer 0 whatever the host text
    // is, and the check would prove nothing.
    const socket_ptr t = new_socket();
    const ustring_ptr snowman = utf8("\xE2\x98\x83.example");
    // A null host is refused with 0 as well, so the conversion must have worked for the result
    // below to be about the text itself.
    ASSERT_NE(snowman, nullptr);
    EXPECT_EQ(quenz_socket_connect(t.get(), snowman.get(), server.port(), 1000), 0);
}

TEST(Socket, DescriptorIsCloseOnExec) {
    scripted_server server({R"([{"recv_all": true}])"});
    // The server is already running, so descriptors it holds in this process are in the snapshot
    // and the difference leaves just the socket's own.
    const auto before = open_descriptors();
    const socket_ptr s = connected("127.0.0.1", server.port());
    ASSERT_NE(s, nullptr);
    std::vector<int> added;
    for (int fd : open_descriptors()) {
        if (before.count(fd) == 0) added.push_back(fd);
    }
    ASSERT_EQ(added.size(), 1u);
    EXPECT_NE(::fcntl(added[0], F_GETFD) & FD_CLOEXEC, 0);
    // Blocking again after the connect's non-blocking wait.
    EXPECT_EQ(::fcntl(added[0], F_GETFL) & O_NONBLOCK, 0);
}

// A silent peer: the read answers 0x10005 no earlier than the time-out and
// long before the peer ever answers, and the connection still works
// afterwards.
TEST(Socket, SilentPeerReadTimesOutAndStaysConnected) {
    // The peer sends only after it has received 4 bytes. Nothing can arrive during the first read,
    // so its time-out does not depend on scheduling.
    scripted_server server({R"([{"recv": 4}, {"send": "late"}])"});
    const socket_ptr s = connected("127.0.0.1", server.port());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(quenz_socket_settimeout(s.get(), 1000), 1);
    char buffer[16];
    int got = -1;
    const stopwatch clock;
    EXPECT_EQ(quenz_socket_read(s.get(), buffer, sizeof buffer, &got), QUENZ_ERR_TIMEOUT);
    const long long elapsed = clock.ms();
    EXPECT_GE(elapsed, 1000);
    // A time-out leaves the count untouched: -1 is the value it was given above, not a result of
    // the read.
    EXPECT_EQ(got, -1);
    exchange(s.get(), "ping", "late");
}

TEST(Socket, ReadsSegmentsAndThePeersClose) {
    scripted_server server(
        {R"([{"send": "abc"}, {"send": "defg", "delay": 0.1}, {"send": "hij", "delay": 0.1}, {"close": true}])"});
    const socket_ptr s = connected("127.0.0.1", server.port());
    ASSERT_NE(s, nullptr);
    std::string all(10, '\0');
    // One call has to gather all three segments, 3 + 4 + 3 bytes, across the pauses between them.
    ASSERT_EQ(quenz_socket_readn(s.get(), all.data(), 10), 1);
    EXPECT_EQ(all, "abcdefghij");
    char buffer[4];
    int got = -1;
    // The end of the stream is a success with a count of 0. Starting `got` at -1 separates that
    // from a call that never set it.
    EXPECT_EQ(quenz_socket_read(s.get(), buffer, sizeof buffer, &got), 1);
    EXPECT_EQ(got, 0);
}

TEST(Socket, ReadnOfMoreThanThePeerSendsIsAFailure) {
    scripted_server server({R"([{"send": "abcd"}, {"close": true}])"});
    const socket_ptr s = connected("127.0.0.1", server.port());
    ASSERT_NE(s, nullptr);
    char buffer[10];
    // After 4 of the 10 bytes the stream ends. The partial transfer is reported as a plain
    // failure, 0, and not as a time-out.
    EXPECT_EQ(quenz_socket_readn(s.get(), buffer, 10), 0);
}

// readn waits once for the whole transfer: segments that each come within
// the time-out do not extend it (with a time-out per read the last one
// would complete the transfer at 2.7 s: no time-out, whatever the clock).
TEST(Socket, ReadnSharesOneBudget) {
    scripted_server server({R"([{"send": "ab"}, {"send": "cd", "delay": 0.9}, {"send": "ef", "delay": 0.9},
                                {"send": "gh", "delay": 0.9}, {"sleep": 3}])"});
    const socket_ptr s = connected("127.0.0.1", server.port());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(quenz_socket_settimeout(s.get(), 1000), 1);
    char buffer[8];
    const stopwatch clock;
    // The segments are due at about 0, 0.9, 1.8 and 2.7 s, so when the budget of 1 s runs out only
    // 4 of the 8 bytes have come.
    EXPECT_EQ(quenz_socket_readn(s.get(), buffer, 8), QUENZ_ERR_TIMEOUT);
    const long long elapsed = clock.ms();
    EXPECT_GE(elapsed, 1000);
}

// The host keeps SIGPIPE at its default action (which would end it): a
// peer that goes away makes the writes answer 0 and nothing else.
TEST(Socket, WritesToAPeerThatClosesAnswerZeroWithoutSigpipe) {
    struct sigaction old {};
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ASSERT_EQ(sigaction(SIGPIPE, &dfl, &old), 0);
    // The peer goes away in two ways, an orderly close and a reset, and the writer must see the
    // same answer for both.
    for (const char* close_step : {R"({"close": true})", R"({"close": true, "reset": true})"}) {
        SCOPED_TRACE(close_step);
        scripted_server server({std::string(R"([{"recv": 1000}, )") + close_step + "]"});
        const socket_ptr s = connected("127.0.0.1", server.port());
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(quenz_socket_settimeout(s.get(), 10000), 1);
        // 8 << 20 is 8388608 bytes against the 1000 that the peer reads, so the transfer is still
        // under way when the peer closes.
        const std::string big(8 << 20, 'x');
        EXPECT_EQ(quenz_socket_writen(s.get(), big.data(), static_cast<int>(big.size())), 0);
        int written = -1;
        // Writing again on a connection already known to be broken is the classic trigger for
        // SIGPIPE. If the signal were let through, the whole test process would die here instead
        // of reporting a failure.
        EXPECT_EQ(quenz_socket_write(s.get(), "more", 4, &written), 0);
        EXPECT_EQ(server.wait(), 0);
    }
    sigaction(SIGPIPE, &old, nullptr);
}

// A signal that interrupts a wait does not end it, and the wait goes on
// with the time left (a restart with the whole time-out would never end
// under a signal every 50 ms).
TEST(Socket, ReadsGoOnThroughSignals) {
    scripted_server server({R"([{"send": "hello", "delay": 0.5}, {"recv": 4}])"});
    const socket_ptr s = connected("127.0.0.1", server.port());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(quenz_socket_settimeout(s.get(), 5000), 1);
    {
        // The storm lives only inside this block, so the signals have stopped before the closing
        // write.
        const quenz::test::alarm_storm storm(50);
        std::string hello(5, '\0');
        int got = -1;
        EXPECT_EQ(quenz_socket_read(s.get(), hello.data(), 5, &got), 1);
        // A single read may return fewer bytes than asked for, so only the part that was reported
        // is compared.
        EXPECT_EQ(hello.substr(0, static_cast<size_t>(got)), "hello");
        // In a wait of 500 ms a signal every 50 ms makes about ten. Asking for three leaves room
        // for a slow machine and still proves that the read was interrupted.
        EXPECT_GE(storm.count(), 3);

        // The peer is now waiting for its 4 bytes and sends nothing more, so this read can end
        // only by its time-out.
        ASSERT_EQ(quenz_socket_settimeout(s.get(), 600), 1);
        char buffer[4];
        const stopwatch clock;
        EXPECT_EQ(quenz_socket_read(s.get(), buffer, sizeof buffer, &got), QUENZ_ERR_TIMEOUT);
        const long long elapsed = clock.ms();
        EXPECT_GE(elapsed, 600);
    }
    int written = 0;
    // These 4 bytes are what the peer's last step waits for, and they show that the connection
    // outlived both the signals and the time-out.
    EXPECT_EQ(quenz_socket_write(s.get(), "done", 4, &written), 1);
}

// Descriptors above 1023 do not fit a select() set; connect and read
// still work there.
TEST(Socket, WorksOnDescriptorsAbove1023) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit old = limit;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 1300)
        GTEST_SKIP() << "hard descriptor limit too low";
    // Only the soft limit is raised, and never lowered if it is already higher. 1300 covers the
    // 1100 fillers plus whatever else the process has open.
    limit.rlim_cur = std::max<rlim_t>(limit.rlim_cur, 1300);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);

    scripted_server server({R"([{"recv": 4}, {"send": "high", "delay": 0.2}])"});
    std::vector<int> filler;
    // open returns the lowest free number, so after 1100 of them every lower number is taken and
    // the next descriptor is at least 1100. The probe confirms this, and closing it frees that
    // number for the socket.
    for (int i = 0; i < 1100; ++i) filler.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GT(probe, 1023);
    ::close(probe);
    {
        const socket_ptr s = connected("127.0.0.1", server.port());
        // This is an EXPECT with an `if` and not an ASSERT, so that a failed connect still reaches
        // the lines that close the fillers and restore the limit.
        EXPECT_NE(s, nullptr);
        if (s) {
            ASSERT_EQ(quenz_socket_settimeout(s.get(), 5000), 1);
            exchange(s.get(), "ping", "high");
        }
    }
    for (int fd : filler) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &old);
}

TEST(Socket, UdpToADatagramEcho) {
    server_options options;
    options.udp = true;
    scripted_server server(options);
    const socket_ptr s = connected("127.0.0.1", server.port(), 2000, QUENZ_SOCKET_UDP);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(quenz_socket_settimeout(s.get(), 5000), 1);
    int written = 0;
    ASSERT_EQ(quenz_socket_write(s.get(), "datagram-7", 10, &written), 1);
    EXPECT_EQ(written, 10);
    // The buffer is larger than the datagram on purpose: read returns the 10 bytes that came and
    // does not wait for 64.
    std::string echo(64, '\0');
    int got = 0;
    ASSERT_EQ(quenz_socket_read(s.get(), echo.data(), 64, &got), 1);
    EXPECT_EQ(echo.substr(0, static_cast<size_t>(got)), "datagram-7");
    EXPECT_EQ(server.wait(), 0);
    EXPECT_EQ(server.datagram(0), "datagram-7");
}

TEST(Socket, ReconnectsToTheLastHostAndPort) {
    // Each connection gets its own script in turn, so the numbered replies show which connection
    // an exchange ran on.
    scripted_server server({R"([[{"recv": 6}, {"send": "pong-0"}], [{"recv": 6}, {"send": "pong-1"}],
                                [{"recv": 6}, {"send": "pong-2"}]])",
                            3});
    const socket_ptr s = connected("127.0.0.1", server.port());
    ASSERT_NE(s, nullptr);
    exchange(s.get(), "ping-0", "pong-0");
    EXPECT_EQ(quenz_socket_disconnect(s.get()), 1);
    EXPECT_EQ(quenz_socket_disconnect(s.get()), 0);
    char buffer[4];
    int got = -1;
    // After the disconnect the socket no longer reads, yet it still knows its host and port, which
    // the reconnect below takes from it.
    EXPECT_EQ(quenz_socket_read(s.get(), buffer, sizeof buffer, &got), 0);

    ASSERT_EQ(quenz_socket_reconnect(s.get(), 2000), 1);
    exchange(s.get(), "ping-1", "pong-1");
    // Reconnecting a connected socket closes the old connection first.
    const auto before = open_descriptors();
    ASSERT_EQ(quenz_socket_reconnect(s.get(), -1), 1);
    // The sizes are compared and not the sets, because the new connection may get another
    // descriptor number. One closed and one opened keeps the count equal.
    EXPECT_EQ(open_descriptors().size(), before.size());
    exchange(s.get(), "ping-2", "pong-2");
    EXPECT_EQ(server.wait(), 0);
    EXPECT_EQ(server.received(0), "ping-0");
    EXPECT_EQ(server.received(1), "ping-1");
    EXPECT_EQ(server.received(2), "ping-2");
}

// A new socket has no descriptor: a buffer size set on it must not reach
// descriptor 0, whatever that is in the host.
TEST(Socket, BufferSizesNeedAConnection) {
    // A socket is placed on descriptor 0 because a buffer size set there would really take effect.
    // On a terminal or a file the option call would just fail, and a stray call would go
    // unnoticed.
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    // The host's own standard input is kept here and put back once the sizes have been compared.
    const int saved_stdin = ::dup(0);
    ASSERT_EQ(::dup2(pair[0], 0), 0);
    int before = 0;
    socklen_t length = sizeof before;
    ::getsockopt(0, SOL_SOCKET, SO_RCVBUF, &before, &length);

    const socket_ptr s = new_socket();
    EXPECT_EQ(quenz_socket_setreadbuflen(s.get(), 8192), 0);
    EXPECT_EQ(quenz_socket_setwritebuflen(s.get(), 8192), 0);
    int after = 0;
    ::getsockopt(0, SOL_SOCKET, SO_RCVBUF, &after, &length);
    EXPECT_EQ(after, before);
    ::dup2(saved_stdin, 0);
    ::close(saved_stdin);
    ::close(pair[0]);
    ::close(pair[1]);

    scripted_server server({R"([{"recv_all": true}])"});
    const socket_ptr c = connected("127.0.0.1", server.port());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(quenz_socket_setreadbuflen(c.get(), 65536), 1);
    EXPECT_EQ(quenz_socket_setwritebuflen(c.get(), 65536), 1);
    // With a connection in place the size itself is checked: 0 and negative values are refused.
    EXPECT_EQ(quenz_socket_setreadbuflen(c.get(), 0), 0);
    EXPECT_EQ(quenz_socket_setwritebuflen(c.get(), -1), 0);
}
