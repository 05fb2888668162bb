// The POSIX primitives the sockets are built on: single reads and writes
// that survive signals, blocking mode, connect completion, and waits on one
// descriptor within a budget of milliseconds.
#ifndef QUENZ_URL_SOCKET_UNIX_H
#define QUENZ_URL_SOCKET_UNIX_H

namespace quenz::url::sys {

// One read of up to size bytes: the count (0 at end of file), or -1 on
// failure with errno set. A read that fails with EINTR is repeated; a read
// that moved bytes is never repeated. With `dont_wait` the call does not
// block (-1 with EAGAIN when nothing is there).
int socket_read(int fd, void* buffer, int size, bool dont_wait = false);
// One write, as socket_read. The host never gets SIGPIPE: a peer that has
// closed makes it fail with EPIPE.
int socket_write(int fd, const void* data, int size, bool dont_wait = false);
// 1 when close succeeded, else 0. The descriptor is gone either way (Linux
// releases it even when close reports EINTR), so it is never closed twice.
int socket_close(int fd);

bool isvalidsocket(int fd);
// errno is EINTR.
bool isrestart();
// errno says a non-blocking connect failed (anything but EINPROGRESS).
bool isconnecterror();

// Clears O_NONBLOCK when `blocking` is non-zero, sets it otherwise: 1, or 0
// when the flags cannot be read or written.
int setsocketblock(int fd, int blocking);
// 1 when a connect on fd has completed without error; a pending error is
// left in errno and gives 0.
int isconnectsocket(int fd);

// The end of a budget of milliseconds, on a clock that never goes back.
class deadline {
public:
    // A negative budget never ends.
    explicit deadline(int budget_ms);
    bool unlimited() const { return end_us_ < 0; }
    // Milliseconds left, rounded up (a wait of that long never ends early);
    // 0 once the end has passed; -1 when unlimited.
    int left_ms() const;

private:
    long long end_us_;
};

long long now_us();

// Waits until fd is ready for `events` (POLLIN, POLLOUT). *budget is the
// time left in ms (negative: no limit) and is reduced by the time waited. A
// signal restarts the wait with the time left; a budget already used up
// still looks once without waiting. 1 ready (also for an error or hang-up
// on fd, which the following call reports), QUENZ_ERR_TIMEOUT when the
// budget ran out, 0 when poll fails.
int wait_ready(int fd, short events, int* budget);

}  // namespace quenz::url::sys

#endif
