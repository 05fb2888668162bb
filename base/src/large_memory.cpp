#include "qv/base/large_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>

namespace qv::base {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;
constexpr std::size_t kPrepareFrom = std::size_t(64) << 10;

// Advice on the whole units of `unit` bytes inside [at, at + size).
[[maybe_unused]] void advise_inner(void* at, std::size_t size, std::size_t unit, int advice) noexcept {
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(at);
    const std::uintptr_t first = (start + unit - 1) / unit * unit;
    const std::uintptr_t end = (start + size) / unit * unit;
    if (at != nullptr && end > first) ::madvise(reinterpret_cast<void*>(first), end - first, advice);
}

std::size_t whole_pages(std::size_t size) {
    const std::size_t page = page_size();
    if (size > SIZE_MAX - kHugePage) throw std::bad_alloc();
    return (size + page - 1) / page * page;
}

// A mapping of ours asks for huge pages as a whole: advice on a part
// would split it in two, and mremap moves no mapping made of parts.
void advise_whole(void* base, std::size_t mapped) noexcept {
#ifdef MADV_HUGEPAGE
    ::madvise(base, mapped, MADV_HUGEPAGE);
#else
    (void)base;
    (void)mapped;
#endif
}

// The whole pages of [at, at + size) made present in one call rather than
// faulted in one by one.
void populate(void* at, std::size_t size) noexcept {
#ifdef MADV_POPULATE_WRITE
    advise_inner(at, size, page_size(), MADV_POPULATE_WRITE);
#else
    (void)at;
    (void)size;
#endif
}

}  // namespace

std::size_t page_size() noexcept {
    static const long size = ::sysconf(_SC_PAGESIZE);
    return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

void advise_huge_pages(void* at, std::size_t size) noexcept {
#ifdef MADV_HUGEPAGE
    advise_inner(at, size, kHugePage, MADV_HUGEPAGE);
#else
    (void)at;
    (void)size;
#endif
}

void prepare_for_writing(void* at, std::size_t size) noexcept {
    if (at == nullptr || size < kPrepareFrom) return;
    advise_huge_pages(at, size);
    populate(at, size);
}

void* map_large(std::size_t size, std::size_t& mapped) {
    const std::size_t length = whole_pages(size == 0 ? 1 : size);
    // From one huge page on, a huge page's worth more is mapped and the
    // ends trimmed, so that the mapping starts on a huge page.
    const std::size_t slack = length >= kHugePage ? kHugePage : 0;
    void* got = ::mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (got == MAP_FAILED) throw std::bad_alloc();
    char* base = static_cast<char*>(got);
    if (slack > 0) {
        const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(got);
        char* aligned = base + ((start + kHugePage - 1) / kHugePage * kHugePage - start);
        if (aligned > base) ::munmap(base, static_cast<std::size_t>(aligned - base));
        const std::size_t after = static_cast<std::size_t>(base + length + slack - (aligned + length));
        if (after > 0) ::munmap(aligned + length, after);
        base = aligned;
    }
    mapped = length;
    advise_whole(base, length);
    populate(base, length);
    return base;
}

void* remap_large(void* base, std::size_t& mapped, std::size_t size) {
    if (size <= mapped) return base;
    const std::size_t length = whole_pages(size);
    void* got = ::mremap(base, mapped, length, MREMAP_MAYMOVE);
    if (got == MAP_FAILED) throw std::bad_alloc();
    const std::size_t old = mapped;
    mapped = length;
    advise_whole(got, length);
    populate(static_cast<char*>(got) + old, length - old);
    return got;
}

}  // namespace qv::base
