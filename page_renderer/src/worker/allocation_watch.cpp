// The worker's allocation functions: the C library's own, watched. A
// program's definitions come first in the dynamic linker's search, so
// PDFium's allocations, and those of the C++ library beneath its operator
// new, come here; each that the C library refuses is noted (crash_note.h)
// before the caller gets its null pointer. free() stays the C library's:
// every block is still one of its own.
//
// Sanitizer builds keep their sanitizer's allocator (which defines these
// itself): there a worker that dies of a refused allocation reads as a
// worker that ended.
#if !defined(QUENZ_SANITIZER_BUILD) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

#include <cerrno>
#include <cstddef>

#include "crash_note.h"

// The C library's allocator under its own names.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

void* watched(void* block, bool wanted) {
    if (block == nullptr && wanted) quenz_app_docrender::crash_note::allocation_refused();
    return block;
}

bool is_power_of_two(std::size_t n) {
    return n != 0 && (n & (n - 1)) == 0;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* malloc(std::size_t size) {
    return watched(__libc_malloc(size), true);
}

__attribute__((visibility("default"))) void* calloc(std::size_t count, std::size_t size) {
    return watched(__libc_calloc(count, size), count != 0 && size != 0);
}

__attribute__((visibility("default"))) void* realloc(void* block, std::size_t size) {
    // realloc(p, 0) frees p and may answer null: nothing was refused.
    return watched(__libc_realloc(block, size), size != 0);
}

__attribute__((visibility("default"))) void* memalign(std::size_t alignment, std::size_t size) {
    return watched(__libc_memalign(alignment, size), true);
}

__attribute__((visibility("default"))) void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return watched(__libc_memalign(alignment, size), true);
}

__attribute__((visibility("default"))) int posix_memalign(void** out, std::size_t alignment,
                                                          std::size_t size) {
    if (!is_power_of_two(alignment) || alignment % sizeof(void*) != 0) return EINVAL;
    void* block = watched(__libc_memalign(alignment, size), true);
    if (block == nullptr) return ENOMEM;
    *out = block;
    return 0;
}

}  // extern "C"

#endif
