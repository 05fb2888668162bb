// The POSIX primitives under the sockets, white-box.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "QUENZ_Socket_Unix.h"
#include "quenz_url.h"

namespace sys = quenz::url::sys;

namespace {

struct socket_pair {
    socket_pair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd); }
    ~socket_pair() {
        ::close(fd[0]);
        ::close(fd[1]);
    }
    int fd[2] = {-1, -1};
};

long long since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

std::atomic<int> g_signals{0};
void note_signal(int) {
    ++g_signals;
}

}  // namespace

// A read that moved bytes is never repeated, even with EINTR left in errno
// by an earlier call (a repeat would block: the receive time-out turns it
// into a failure here).
TEST(SocketUnix, ReadThatMovedBytesIsNotRepeated) {
    socket_pair p;
    const timeval second{1, 0};
    ASSERT_EQ(::setsockopt(p.fd[0], SOL_SOCKET, SO_RCVTIMEO, &second, sizeof second), 0);
    ASSERT_EQ(::write(p.fd[1], "abc", 3), 3);
    char buffer[16];
    errno = EINTR;
    EXPECT_EQ(sys::socket_read(p.fd[0], buffer, sizeof buffer), 3);
}

// A read interrupted before any byte arrived is repeated.
TEST(SocketUnix, InterruptedReadIsRepeated) {
    socket_pair p;
    struct sigaction sa {};
    struct sigaction old {};
    sa.sa_handler = note_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the read fails with EINTR
    ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
    g_signals = 0;
    const itimerval once{{0, 0}, {0, 100000}};
    setitimer(ITIMER_REAL, &once, nullptr);
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        (void)!::write(p.fd[1], "late", 4);
    });
    char buffer[16];
    const int n = sys::socket_read(p.fd[0], buffer, sizeof buffer);
    writer.join();
    sigaction(SIGALRM, &old, nullptr);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(g_signals.load(), 1);
}

TEST(SocketUnix, WriteToAClosedPeerFailsWithoutSignal) {
    socket_pair p;
    struct sigaction dfl {};
    struct sigaction old {};
    dfl.sa_handler = SIG_DFL;
    ASSERT_EQ(sigaction(SIGPIPE, &dfl, &old), 0);
    ::close(p.fd[1]);
    p.fd[1] = ::open("/dev/null", O_RDONLY);  // closed twice otherwise
    EXPECT_EQ(sys::socket_write(p.fd[0], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    sigaction(SIGPIPE, &old, nullptr);
}

TEST(SocketUnix, BlockingModeAndClose) {
    socket_pair p;
    ASSERT_EQ(sys::setsocketblock(p.fd[0], 0), 1);
    EXPECT_NE(::fcntl(p.fd[0], F_GETFL) & O_NONBLOCK, 0);
    ASSERT_EQ(sys::setsocketblock(p.fd[0], 1), 1);
    EXPECT_EQ(::fcntl(p.fd[0], F_GETFL) & O_NONBLOCK, 0);

    const int fd = ::dup(p.fd[0]);
    EXPECT_EQ(sys::socket_close(fd), 1);
    EXPECT_EQ(sys::setsocketblock(fd, 1), 0);
    EXPECT_EQ(sys::socket_close(fd), 0);
    EXPECT_FALSE(sys::isvalidsocket(-1));
    EXPECT_TRUE(sys::isvalidsocket(0));
}

// A non-blocking connect to a port without a listener completes with its
// error, which isconnectsocket hands on in errno.
TEST(SocketUnix, ConnectCompletion) {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t length = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
    ::close(listener);  // nothing listens there now

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    if (rc != 0) {
        EXPECT_FALSE(sys::isconnecterror() && errno != ECONNREFUSED);
        int budget = 2000;
        EXPECT_EQ(sys::wait_ready(fd, POLLOUT, &budget), 1);
    }
    EXPECT_EQ(sys::isconnectsocket(fd), 0);
    EXPECT_EQ(errno, ECONNREFUSED);
    ::close(fd);

    socket_pair p;
    EXPECT_EQ(sys::isconnectsocket(p.fd[0]), 1);
}

// The budget is reduced by the time waited; a used-up budget still sees a
// descriptor that is ready.
TEST(SocketUnix, WaitReadyCountsTheBudgetDown) {
    socket_pair p;
    int budget = 200;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sys::wait_ready(p.fd[0], POLLIN, &budget), QUENZ_ERR_TIMEOUT);
    EXPECT_GE(since(start), 200);
    EXPECT_EQ(budget, 0);

    budget = 0;
    EXPECT_EQ(sys::wait_ready(p.fd[0], POLLIN, &budget), QUENZ_ERR_TIMEOUT);
    ASSERT_EQ(::write(p.fd[1], "x", 1), 1);
    EXPECT_EQ(sys::wait_ready(p.fd[0], POLLIN, &budget), 1);

    budget = 5000;
    EXPECT_EQ(sys::wait_ready(p.fd[0], POLLIN, &budget), 1);
    EXPECT_GT(budget, 0);
    EXPECT_LE(budget, 5000);

    budget = -1;
    EXPECT_EQ(sys::wait_ready(p.fd[0], POLLIN, &budget), 1);
    EXPECT_EQ(budget, -1);
}

TEST(SocketUnix, Deadline) {
    const sys::deadline none(-1);
    EXPECT_TRUE(none.unlimited());
    EXPECT_EQ(none.left_ms(), -1);
    const sys::deadline soon(1000);
    EXPECT_FALSE(soon.unlimited());
    EXPECT_GT(soon.left_ms(), 900);
    EXPECT_LE(soon.left_ms(), 1000);
    const sys::deadline now(0);
    EXPECT_EQ(now.left_ms(), 0);
}
