// Memory for texts and documents of many megabytes, written once soon
// after it is had. On virtual machines the first touch of each 4 KiB page
// can cost more than filling it (a fault, and the host's own page tables
// to fill), even for pages made present beforehand; memory in 2 MiB pages
// takes that cost once per 512 of them. Both helpers are hints: where the
// kernel gives no huge pages or cannot populate, the memory works as any.
#ifndef QV_BASE_LARGE_MEMORY_H
#define QV_BASE_LARGE_MEMORY_H

#include <cstddef>

namespace qv::base {

// The system's page size.
std::size_t page_size() noexcept;

// Asks for huge pages on the whole 2 MiB stretches of [at, at + size), any
// writable anonymous memory (a malloc'd block included), before it is
// first written: for a block filled a part at a time.
void advise_huge_pages(void* at, std::size_t size) noexcept;

// Prepares [at, at + size) of any writable anonymous memory (a malloc'd
// block included) to be written: huge pages asked for on its whole 2 MiB
// stretches, its whole pages made present in one call. Nothing for a
// range under 64 KiB.
void prepare_for_writing(void* at, std::size_t size) noexcept;

// An anonymous private mapping of at least `size` bytes, `mapped` bytes
// long (whole pages), aligned to 2 MiB from that size on, prepared as
// above; munmap(base, mapped) gives it back. Throws std::bad_alloc.
void* map_large(std::size_t size, std::size_t& mapped);

// Grows a mapping from map_large to at least `size` bytes, moving it when
// it must (its pages' mappings move, not their bytes); the new part is
// prepared as above. Throws std::bad_alloc, the old mapping kept.
void* remap_large(void* base, std::size_t& mapped, std::size_t size);

}  // namespace qv::base

#endif
