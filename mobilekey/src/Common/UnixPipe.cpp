#include "Common/UnixPipe.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "Common/Convert.h"
#include "Common/EndpointName.h"
#include "Common/InterProcessMessage.h"
#include "Common/PipeException.h"
#include "Common/Serializer.h"
#include "qvlog.h"

namespace ipc {
namespace {

constexpr size_t kChunkSize = 64 * 1024;
int64_t now_ms() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// poll for one event on fd: >0 ready, 0 time-out, <0 error (errno). A
// signal does not cut the wait short.
int poll_one(int fd, short events, int timeout_ms) {
    const int64_t deadline = timeout_ms < 0 ? 0 : now_ms() + timeout_ms;
    for (;;) {
        int left = -1;
        if (timeout_ms >= 0) {
            const int64_t remaining = deadline - now_ms();
            left = remaining > 0 ? static_cast<int>(remaining) : 0;
        }
        struct pollfd p {};
        p.fd = fd;
        p.events = events;
        const int n = poll(&p, 1, left);
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool is_ours(const struct stat& st) {
    return S_ISFIFO(st.st_mode) && st.st_uid == geteuid();
}

// The error number for a file that is not a FIFO of ours.
int refusal_of(const struct stat& st) {
    return !S_ISFIFO(st.st_mode) ? EEXIST : EPERM;
}

}  // namespace

unix_pipe::unix_pipe(const std::string& name) : name_(name) {
    if (!is_usable_endpoint_name(name)) throw pipe_exception(EINVAL, Convert::ToLogText(name));
    path_ = endpoint_path(name);
    if (mkfifo(path_.c_str(), 0600) != 0 && errno != EEXIST) throw pipe_exception(errno, name);

    // Whether made just now or found, only a FIFO of ours is taken; the
    // check goes before the open (which must not touch anything else) and
    // again on what was opened, in case the path changed in between.
    struct stat before {};
    if (lstat(path_.c_str(), &before) != 0) throw pipe_exception(errno, name);
    if (!is_ours(before)) throw pipe_exception(refusal_of(before), name);
    const int fd = open(path_.c_str(), O_RDWR | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw pipe_exception(errno, name);
    struct stat opened {};
    int error = 0;
    if (fstat(fd, &opened) != 0) {
        error = errno;
    } else if (!is_ours(opened)) {
        error = refusal_of(opened);
    } else if (opened.st_dev != before.st_dev || opened.st_ino != before.st_ino) {
        error = EAGAIN;
    } else if ((opened.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0) {
        error = errno;
    }
    if (error != 0) {
        close(fd);
        throw pipe_exception(error, name);
    }
    fd_ = fd;
}

unix_pipe::~unix_pipe() {
    if (fd_ >= 0) close(fd_);
}

void unix_pipe::send(const std::string& name, const void* bytes, uint32_t length) {
    if (bytes == nullptr) length = 0;
    write_frame(peer_path(name), static_cast<const char*>(bytes), length);
}

void unix_pipe::send(const std::string& name, const std::string& frame) {
    write_frame(peer_path(name), frame.data(), frame.size());
}

std::string unix_pipe::peer_path(const std::string& name) {
    if (!is_usable_endpoint_name(name))
        throw pipe_exception(EINVAL, kPipePathPrefix + Convert::ToLogText(name));
    return endpoint_path(name);
}

int unix_pipe::open_peer(const std::string& path) {
    // Non-blocking: a requester that has gone (no reader) fails at once.
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) throw pipe_exception(errno, path);
    struct stat st {};
    int error = 0;
    if (fstat(fd, &st) != 0) {
        error = errno;
    } else if (!is_ours(st)) {
        error = S_ISFIFO(st.st_mode) ? EPERM : EINVAL;
    }
    if (error != 0) {
        close(fd);
        throw pipe_exception(error, path);
    }
    return fd;
}

size_t unix_pipe::unread(const std::string& name) {
    const std::string path = peer_path(name);
    const int fd = open_peer(path);
    int count = 0;
    const int error = ioctl(fd, FIONREAD, &count) != 0 ? errno : 0;
    close(fd);
    if (error != 0) throw pipe_exception(error, path);
    return count > 0 ? static_cast<size_t>(count) : 0;
}

void unix_pipe::write_frame(const std::string& path, const char* bytes, size_t length) {
    const int fd = open_peer(path);
    int error = 0;
    // The whole frame goes out: one write call would cut a reply larger
    // than the FIFO's room. A reader that makes no room for the wait
    // limit, or goes away (EPIPE, SIGPIPE being ignored), ends it.
    size_t written = 0;
    while (error == 0 && written < length) {
        const ssize_t n = write(fd, bytes + written, length - written);
        if (n >= 0) {
            written += static_cast<size_t>(n);
        } else if (errno == EAGAIN) {
            const int ready = poll_one(fd, POLLOUT, kSendWaitMilliseconds);
            if (ready == 0) error = ETIMEDOUT;
            if (ready < 0) error = errno;
        } else if (errno != EINTR) {
            error = errno;
        }
    }
    close(fd);
    if (error != 0) throw pipe_exception(error, path);
}

bool unix_pipe::wait_readable(int timeout_ms) {
    const int ready = poll_one(fd_, POLLIN, timeout_ms);
    if (ready < 0) throw pipe_exception(errno, path_);
    return ready > 0;
}

bool unix_pipe::read_up_to(std::string& frame, size_t total, int first_wait_ms) {
    char buffer[kChunkSize];
    int wait_ms = first_wait_ms;
    while (frame.size() < total) {
        const size_t want = total - frame.size() < sizeof buffer ? total - frame.size() : sizeof buffer;
        const ssize_t n = read(fd_, buffer, want);
        if (n > 0) {
            frame.append(buffer, static_cast<size_t>(n));
            wait_ms = kSilenceMilliseconds;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) throw pipe_exception(errno, path_);
        // Empty for now (0 cannot happen while we hold a writer ourselves).
        if (!wait_readable(wait_ms)) return false;
    }
    return true;
}

bool unix_pipe::discard(size_t count) {
    char buffer[kChunkSize];
    while (count > 0) {
        const ssize_t n = read(fd_, buffer, count < sizeof buffer ? count : sizeof buffer);
        if (n > 0) {
            count -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) throw pipe_exception(errno, path_);
        if (!wait_readable(kSilenceMilliseconds)) return false;
    }
    return true;
}

std::string unix_pipe::receive() {
    if (fd_ < 0) throw pipe_exception(EBADF, path_);
    for (;;) {
        std::string frame;
        if (!read_up_to(frame, ipc_message::kHeaderSize, -1)) return frame;
        // Read before the frame grows (and may move).
        const auto* header = reinterpret_cast<const unsigned char*>(frame.data());
        const uint32_t type = Serializer::Read<uint32_t>(header + 12);
        const uint32_t sender_length = Serializer::Read<uint32_t>(header + 16);
        if (sender_length > kMaxEndpointNameLength) {
            // Nobody could be answered, and the length may be anything up
            // to 4 GiB: the declared bytes are drained, not kept, so that a
            // frame written after this one keeps its bounds.
            QVLOG_WARN(
                "Drop an inter process message of type %u: a sender of %u bytes is longer than any "
                "endpoint name.",
                type, sender_length);
            std::string data_length;
            if (discard(sender_length) &&
                read_up_to(data_length, ipc_message::kDataLengthSize, kSilenceMilliseconds))
                discard(
                    Serializer::Read<uint32_t>(reinterpret_cast<const unsigned char*>(data_length.data())));
            continue;
        }
        const size_t data_length_end =
            ipc_message::kHeaderSize + sender_length + ipc_message::kDataLengthSize;
        if (!read_up_to(frame, data_length_end, kSilenceMilliseconds)) return frame;
        const auto* p = reinterpret_cast<const unsigned char*>(frame.data()) + data_length_end;
        const uint32_t size = Serializer::Read<uint32_t>(p - ipc_message::kDataLengthSize);
        if (size > kMaxDataSize) {
            QVLOG_WARN("Drop an inter process message of type %u with %u bytes of data: more than %u.", type,
                       size, kMaxDataSize);
            discard(size);
            continue;
        }
        read_up_to(frame, data_length_end + size, kSilenceMilliseconds);
        return frame;
    }
}

}  // namespace ipc
