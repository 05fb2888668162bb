/*
 * Builds an in-memory file from bytes a caller's function supplies, and seals it before handing it
 * out. make creates the descriptor, checks that its /proc path resolves, gives fill a writer that
 * appends to it, then adds the seals and wraps the descriptor in a memory_file, which closes it on
 * destruction. Until then a local guard owns the descriptor, so an early return closes it.
 */
#include "document/memory_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "log.h"

namespace quenz::jsonrpc {

namespace {

// Closes the descriptor unless it is handed on.
struct descriptor {
    int fd;
    ~descriptor() {
        if (fd >= 0) ::close(fd);
    }
    int release() noexcept {
        const int kept = fd;
        fd = -1;
        return kept;
    }
};

std::string proc_path(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

memory_file::outcome unavailable(const char* step) {
    JSONRPC_LOG_AS("memory_file", QVLOG_LEVEL_WARN, "no memory file (%s: %s); the document stays in memory",
                   step, std::strerror(errno));
    return memory_file::outcome::unavailable;
}

}  // namespace

memory_file::memory_file(int fd, std::size_t size) : fd_(fd), size_(size), path_(proc_path(fd)) {}

memory_file::~memory_file() {
    ::close(fd_);
}

memory_file::outcome memory_file::make(const std::function<bool(const writer&)>& fill,
                                       std::unique_ptr<memory_file>& made) {
    descriptor file{::memfd_create("quenz-jsonrpc-document", MFD_CLOEXEC | MFD_ALLOW_SEALING)};
    if (file.fd < 0) return unavailable("memfd_create");
    // The engine opens it by this path: without /proc it cannot.
    struct stat st {};
    if (::stat(proc_path(file.fd).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return unavailable("/proc");
    std::size_t size = 0;
    int write_error = 0;
    // write may take fewer bytes than asked: if 4 of 10 go in, the pointer moves on by 4 and 6
    // remain. An interrupted call is simply repeated.
    const writer append = [&](const unsigned char* bytes, std::size_t length) {
        while (length != 0) {
            const ssize_t n = ::write(file.fd, bytes, length);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                write_error = n < 0 ? errno : ENOSPC;
                return false;
            }
            bytes += n;
            length -= static_cast<std::size_t>(n);
            size += static_cast<std::size_t>(n);
        }
        return true;
    };
    const bool filled = fill(append);
    // Tested before filled, because a fill that stops on a failed write also answers false, and
    // that has to count as unavailable, not refused. errno is restored for the log line in
    // unavailable.
    if (write_error != 0) {
        errno = write_error;
        return unavailable("write");
    }
    if (!filled) return outcome::refused;
    // Neither written nor resized again, by anyone.
    if (::fcntl(file.fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        return unavailable("F_ADD_SEALS");
    // The guard lets go only after construction: if the allocation or the path string throws, it
    // still closes the descriptor.
    made.reset(new memory_file(file.fd, size));
    file.release();
    return outcome::made;
}

}  // namespace quenz::jsonrpc
