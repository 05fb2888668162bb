#include "descriptor.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "worker_spawn.h"

namespace quenz_app_docrender {
namespace {

// The table of the descriptors the library holds: for each number, 0 when
// it holds none there, kHeld, or the pid of the worker whose pidfd it is.
// Atomic entries in blocks made on first use and freed only at unload, so
// that neither a call on another thread nor a fork (whose child holds
// copies of the same numbers) finds it locked or half-changed. Numbers
// from 2^20 on, beyond the kernel's default ceiling, are not counted.
constexpr pid_t kHeld = -1;
constexpr int kBlockSize = 1024;
constexpr int kBlocks = 1024;

struct block {
    std::atomic<pid_t> entries[kBlockSize];
};
std::atomic<block*> g_blocks[kBlocks];

// The entry of `fd`, its block made when `make` is set; null when there is
// none.
std::atomic<pid_t>* entry_of(int fd, bool make) noexcept {
    if (fd < 0 || fd >= kBlockSize * kBlocks) return nullptr;
    std::atomic<block*>& slot = g_blocks[fd / kBlockSize];
    block* found = slot.load(std::memory_order_acquire);
    if (found == nullptr && make) {
        block* made = new (std::nothrow) block();
        if (made == nullptr) return nullptr;
        if (slot.compare_exchange_strong(found, made, std::memory_order_acq_rel)) {
            found = made;
        } else {
            delete made;
        }
    }
    return found == nullptr ? nullptr : &found->entries[fd % kBlockSize];
}

void note(int fd, pid_t what) noexcept {
    if (std::atomic<pid_t>* entry = entry_of(fd, what != 0)) entry->store(what, std::memory_order_release);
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

void descriptor::reset(int fd) noexcept {
    if (fd_ >= 0) {
        // Out of the table first: once closed, the number may be another's.
        note(fd_, 0);
        close(fd_);
    }
    fd_ = own_descriptor(fd);
    if (fd_ >= 0) note(fd_, kHeld);
}

void descriptor::mark_worker(pid_t pid) noexcept {
    if (fd_ >= 0 && pid > 0) note(fd_, pid);
}

void close_all_at_unload() noexcept {
    for (int b = 0; b < kBlocks; ++b) {
        block* found = g_blocks[b].exchange(nullptr, std::memory_order_acq_rel);
        if (found == nullptr) continue;
        for (int i = 0; i < kBlockSize; ++i) {
            const pid_t held = found->entries[i].load(std::memory_order_acquire);
            if (held == 0) continue;
            const int fd = b * kBlockSize + i;
            siginfo_t ended{};
            if (held > 0) reap(fd, held, ended);
            close(fd);
        }
        delete found;
    }
}

}  // namespace quenz_app_docrender
