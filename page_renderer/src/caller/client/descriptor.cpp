#include "descriptor.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "../atomic_table.h"
#include "worker_spawn.h"

namespace quenz_app_docrender {
namespace {

// The table of the descriptors the library holds: for each number, 0 when
// it holds none there, kHeld, or the pid of the worker whose pidfd it is;
// and the file it holds there. Numbers from 2^20 on, beyond the kernel's
// default ceiling, are not counted.
constexpr pid_t kHeld = -1;

struct entry {
    std::atomic<pid_t> what;
    std::atomic<dev_t> device;
    std::atomic<ino_t> inode;
};
atomic_table<entry, 1024, 1024> g_table;

// Notes `fd` as `what`, holding the file `device` and `inode`.
void note(int fd, pid_t what, dev_t device = 0, ino_t inode = 0) noexcept {
    entry* found = g_table.at(fd, what != 0);
    if (found == nullptr) return;
    if (what != 0) {
        found->device.store(device, std::memory_order_relaxed);
        found->inode.store(inode, std::memory_order_relaxed);
    }
    found->what.store(what, std::memory_order_release);
}

// Whether `fd` is open on the file `device` and `inode`.
bool holds(int fd, dev_t device, ino_t inode) noexcept {
    struct stat file {};
    return fstat(fd, &file) == 0 && file.st_dev == device && file.st_ino == inode;
}

}  // namespace

int own_descriptor(int fd) noexcept {
    if (fd < 0 || fd > 2) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int error = errno;
    close(fd);
    // F_DUPFD's EINVAL: the process may have no number above 2.
    errno = error == EINVAL ? EMFILE : error;
    return moved;
}

bool descriptor::still_ours() const noexcept {
    return fd_ >= 0 && holds(fd_, device_, inode_);
}

void descriptor::reset(int fd) noexcept {
    // A number that holds another file now is the host's (or, noted in the
    // table, another descriptor's of the library): left as it is.
    if (still_ours()) {
        // Out of the table first: once closed, the number may be another's.
        note(fd_, 0);
        close(fd_);
    }
    fd_ = own_descriptor(fd);
    device_ = 0;
    inode_ = 0;
    if (fd_ < 0) return;
    struct stat file {};
    if (fstat(fd_, &file) != 0) {
        // A number just made that cannot be looked at: not kept.
        const int error = errno;
        close(fd_);
        fd_ = -1;
        errno = error;
        return;
    }
    device_ = file.st_dev;
    inode_ = file.st_ino;
    note(fd_, kHeld, device_, inode_);
}

void descriptor::mark_worker(pid_t pid) noexcept {
    if (fd_ >= 0 && pid > 0) note(fd_, pid, device_, inode_);
}

void close_all_at_unload() noexcept {
    g_table.drain([](int fd, const entry& noted) {
        const pid_t held = noted.what.load(std::memory_order_acquire);
        if (held == 0) return;
        // Closed behind the library's back, another file in its place (a
        // forked child's own): not the library's to touch.
        if (!holds(fd, noted.device.load(std::memory_order_relaxed),
                   noted.inode.load(std::memory_order_relaxed)))
            return;
        siginfo_t ended{};
        if (held > 0) reap(fd, held, ended);
        close(fd);
    });
}

}  // namespace quenz_app_docrender
