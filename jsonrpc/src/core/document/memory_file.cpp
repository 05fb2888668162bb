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

memory_file::outcome memory_file::make(std::size_t bound, const filler& fill,
                                       std::unique_ptr<memory_file>& made) {
    descriptor file{::memfd_create("quenz-jsonrpc-document", MFD_CLOEXEC | MFD_ALLOW_SEALING)};
    if (file.fd < 0) return unavailable("memfd_create");
    // The engine opens it by this path: without /proc it cannot.
    struct stat st {};
    if (::stat(proc_path(file.fd).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return unavailable("/proc");
    const std::size_t room = bound != 0 ? bound : 1;
    if (::ftruncate(file.fd, static_cast<off_t>(room)) != 0) return unavailable("ftruncate");
    void* mapped = ::mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, file.fd, 0);
    if (mapped == MAP_FAILED) return unavailable("mmap");
    std::size_t written = 0;
    bool filled = false;
    try {
        filled = fill(static_cast<unsigned char*>(mapped), written);
    } catch (...) {
        ::munmap(mapped, room);
        throw;
    }
    ::munmap(mapped, room);
    if (!filled) return outcome::refused;
    if (::ftruncate(file.fd, static_cast<off_t>(written)) != 0) return unavailable("ftruncate");
    // Neither written nor resized again, by anyone.
    if (::fcntl(file.fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
        return unavailable("F_ADD_SEALS");
    made.reset(new memory_file(file.fd, written));
    file.release();
    return outcome::made;
}

}  // namespace quenz::jsonrpc
