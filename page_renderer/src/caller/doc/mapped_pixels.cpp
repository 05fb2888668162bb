#include "mapped_pixels.h"

#include <sys/mman.h>

#include <atomic>
#include <cstddef>

#include "../atomic_table.h"

namespace quenz_app_docrender {
namespace {

// An entry is free while its size is 0. It is taken by setting its size,
// then its address: a fork between the two leaves the child an entry
// without an address, which the unload passes over.
struct entry {
    std::atomic<std::uint64_t> size;
    std::atomic<std::uintptr_t> rows;
};
using table = atomic_table<entry, 1024, 1024>;
table g_table;
// Where the next search for a free entry begins: after the last one taken.
std::atomic<int> g_next{0};

}  // namespace

int note_mapping(const void* rows, std::uint64_t size) noexcept {
    if (rows == nullptr || size == 0) return -1;
    const int start = g_next.load(std::memory_order_relaxed);
    for (int step = 0; step < table::kSize; ++step) {
        const int index = (start + step) % table::kSize;
        entry* found = g_table.at(index, true);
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
    entry* noted = g_table.at(index, false);
    if (noted == nullptr) return;
    noted->rows.store(0, std::memory_order_relaxed);
    noted->size.store(0, std::memory_order_release);
}

void unmap_all_at_unload() noexcept {
    g_table.drain([](int, const entry& noted) {
        const std::uintptr_t rows = noted.rows.load(std::memory_order_acquire);
        const std::uint64_t size = noted.size.load(std::memory_order_relaxed);
        if (rows != 0 && size != 0) munmap(reinterpret_cast<void*>(rows), static_cast<std::size_t>(size));
    });
    g_next.store(0, std::memory_order_relaxed);
}

}  // namespace quenz_app_docrender
