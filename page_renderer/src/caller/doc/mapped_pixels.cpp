#include "mapped_pixels.h"

#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <new>

namespace quenz_app_docrender {
namespace {

constexpr int kBlockSize = 1024;
constexpr int kBlocks = 1024;

// An entry is free while its size is 0. It is taken by setting its size,
// then its address: a fork between the two leaves the child an entry
// without an address, which the unload passes over.
struct entry {
    std::atomic<std::uint64_t> size;
    std::atomic<std::uintptr_t> rows;
};
struct block {
    entry entries[kBlockSize];
};
std::atomic<block*> g_blocks[kBlocks];
// Where the next search for a free entry begins: after the last one taken.
std::atomic<int> g_next{0};

entry* entry_at(int index) noexcept {
    std::atomic<block*>& slot = g_blocks[index / kBlockSize];
    block* found = slot.load(std::memory_order_acquire);
    if (found == nullptr) {
        block* made = new (std::nothrow) block();
        if (made == nullptr) return nullptr;
        if (slot.compare_exchange_strong(found, made, std::memory_order_acq_rel)) {
            found = made;
        } else {
            delete made;
        }
    }
    return &found->entries[index % kBlockSize];
}

}  // namespace

int note_mapping(const void* rows, std::uint64_t size) noexcept {
    if (rows == nullptr || size == 0) return -1;
    const int start = g_next.load(std::memory_order_relaxed);
    for (int step = 0; step < kBlockSize * kBlocks; ++step) {
        const int index = (start + step) % (kBlockSize * kBlocks);
        entry* found = entry_at(index);
        if (found == nullptr) return -1;
        std::uint64_t free_size = 0;
        if (!found->size.compare_exchange_strong(free_size, size, std::memory_order_acq_rel)) continue;
        found->rows.store(reinterpret_cast<std::uintptr_t>(rows), std::memory_order_release);
        g_next.store(index + 1, std::memory_order_relaxed);
        return index;
    }
    return -1;
}

void forget_mapping(int index) noexcept {
    if (index < 0) return;
    block* found = g_blocks[index / kBlockSize].load(std::memory_order_acquire);
    if (found == nullptr) return;
    entry& noted = found->entries[index % kBlockSize];
    noted.rows.store(0, std::memory_order_relaxed);
    noted.size.store(0, std::memory_order_release);
}

void unmap_all_at_unload() noexcept {
    for (int b = 0; b < kBlocks; ++b) {
        block* found = g_blocks[b].exchange(nullptr, std::memory_order_acq_rel);
        if (found == nullptr) continue;
        for (entry& noted : found->entries) {
            const std::uintptr_t rows = noted.rows.load(std::memory_order_acquire);
            const std::uint64_t size = noted.size.load(std::memory_order_relaxed);
            if (rows != 0 && size != 0) munmap(reinterpret_cast<void*>(rows), static_cast<std::size_t>(size));
        }
        delete found;
    }
    g_next.store(0, std::memory_order_relaxed);
}

}  // namespace quenz_app_docrender
