/*
 * Wraps POSIX calls on one descriptor so that callers see a count or a small result code, with the
 * cause of a failed call in errno. Reads and writes go round again when isrestart sees EINTR, so
 * errno must be tested before another call can change it. Waiting goes through wait_ready, which
 * turns the caller's budget into a deadline on the monotonic clock and hands back what is left, so
 * one budget can be spent over several waits.
 */
#include "QUENZ_Socket_Unix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "edge.h"

namespace quenz::url::sys {

int socket_read(int fd, void* buffer, int size, bool dont_wait) {
    for (;;) {
        // recv on a socket, read on anything else (the white-box tests use
        // pipes too).
        ssize_t n = ::recv(fd, buffer, static_cast<size_t>(size), dont_wait ? MSG_DONTWAIT : 0);
        // errno still holds the result of recv here; read sets it anew, so the EINTR test below
        // covers whichever call ran last.
        if (n < 0 && errno == ENOTSOCK) n = ::read(fd, buffer, static_cast<size_t>(size));
        if (n >= 0) return static_cast<int>(n);
        if (!isrestart()) return -1;
    }
}

int socket_write(int fd, const void* data, int size, bool dont_wait) {
    const int flags = MSG_NOSIGNAL | (dont_wait ? MSG_DONTWAIT : 0);
    for (;;) {
        const ssize_t n = ::send(fd, data, static_cast<size_t>(size), flags);
        if (n >= 0) return static_cast<int>(n);
        if (!isrestart()) return -1;
    }
}

int socket_close(int fd) {
    return ::close(fd) == 0 ? 1 : 0;
}

bool isvalidsocket(int fd) {
    return fd >= 0;
}

bool isrestart() {
    return errno == EINTR;
}

bool isconnecterror() {
    return errno != EINPROGRESS;
}

int setsocketblock(int fd, int blocking) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1) return 0;
    // Only O_NONBLOCK changes; the other status flags are written back as they were read, since
    // F_SETFL replaces the whole set.
    const int wanted = blocking != 0 ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, wanted) == -1 ? 0 : 1;
}

int isconnectsocket(int fd) {
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return 0;
    if (error != 0) {
        // Reading SO_ERROR also clears it on the socket, so this copy in errno is what remains of
        // the cause.
        errno = error;
        return 0;
    }
    return 1;
}

long long now_us() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

// The long long factor keeps a budget above 2147483 ms from overflowing int when turned into
// microseconds. The value -1 marks a deadline without end.
deadline::deadline(int budget_ms) : end_us_(budget_ms < 0 ? -1 : now_us() + budget_ms * 1000LL) {}

int deadline::left_ms() const {
    if (unlimited()) return -1;
    const long long left_us = end_us_ - now_us();
    // Rounds up: 1 us left gives 1 ms, 1000 us give 1 and 1001 give 2. Rounding down would make
    // poll spin with a zero timeout during the last millisecond.
    return left_us <= 0 ? 0 : static_cast<int>((left_us + 999) / 1000);
}

int wait_ready(int fd, short events, int* budget) {
    const deadline end(*budget);
    pollfd p{fd, events, 0};
    int result;
    for (;;) {
        // The time left is worked out afresh on each pass, so repeated signals cannot stretch the
        // wait. Without a limit it is -1, which poll takes as waiting for ever.
        const int rc = ::poll(&p, 1, end.left_ms());
        if (rc > 0) {
            result = 1;
        } else if (rc == 0) {
            result = kTimeout;
        } else if (isrestart()) {
            continue;  // interrupted: wait again for what is left
        } else {
            result = kFail;
        }
        break;
    }
    *budget = end.left_ms();
    return result;
}

}  // namespace quenz::url::sys
