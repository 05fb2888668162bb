// The library's replaceable allocator and the C++ helpers built on it.
//
// Every block the library allocates goes through the hooks set with
// set_memory_allocator, except registry tables and entries, mutexes
// and handler-library handles, which use the system allocator. STL
// containers used inside the library take hook_allocator for that reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "quenz_pdf.h"

namespace quenz::pdf {

// nullptr when the hook fails.
void* lib_malloc(uint64_t size) noexcept;
void lib_free(void* p) noexcept;

// Throws std::bad_alloc when the hook fails.
inline void* lib_alloc(uint64_t size) {
    void* p = lib_malloc(size);
    if (!p) throw std::bad_alloc();
    return p;
}

// A copy of bytes with a NUL behind them, or nullptr.
char* lib_strdup(const void* bytes, size_t length) noexcept;

// `size` zero bytes, or nullptr. With the default hooks the system's
// calloc gives them: a large block is fresh pages, zero until used, only
// while the allocator maps blocks that large; once the process has freed
// a larger mapped block it takes them from the heap and clears them.
void* lib_zeroed(uint64_t size) noexcept;

// Zeroed room of which little may be written (a signature's megabyte):
// with the default hooks, pages of the kernel's that are zero without
// being cleared and cost nothing until used; through the caller's hooks,
// lib_zeroed. get() is nullptr when no memory could be had.
class zeroed_room {
public:
    explicit zeroed_room(uint64_t size) noexcept;
    ~zeroed_room();
    zeroed_room(const zeroed_room&) = delete;
    zeroed_room& operator=(const zeroed_room&) = delete;
    uint8_t* get() const noexcept { return bytes_; }

private:
    uint8_t* bytes_ = nullptr;
    uint64_t size_ = 0;
    bool mapped_ = false;
};

// A block of `size` bytes grown to `new_size`, its first `size` bytes
// kept, or nullptr (the block is then still the caller's). With the
// default hooks the system's realloc grows it, which moves a large block's
// pages instead of copying them.
void* lib_grow(void* block, uint64_t size, uint64_t new_size) noexcept;

struct lib_deleter {
    void operator()(void* p) const noexcept { lib_free(p); }
};
template <class T>
using lib_unique = std::unique_ptr<T, lib_deleter>;

template <class T>
struct hook_allocator {
    using value_type = T;
    hook_allocator() noexcept = default;
    template <class U>
    hook_allocator(const hook_allocator<U>&) noexcept {}
    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(lib_alloc(n * sizeof(T)));
    }
    void deallocate(T* p, size_t) noexcept { lib_free(p); }
    template <class U>
    bool operator==(const hook_allocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const hook_allocator<U>&) const noexcept {
        return false;
    }
};

template <class T>
using pdf_vector = std::vector<T, hook_allocator<T>>;
using pdf_bytes = pdf_vector<uint8_t>;
using pdf_string = std::basic_string<char, std::char_traits<char>, hook_allocator<char>>;

// Records (objects, streams, handler instances) live in hook memory.
template <class T, class... A>
T* make_record(A&&... args) {
    void* p = lib_alloc(sizeof(T));
    try {
        return new (p) T(std::forward<A>(args)...);
    } catch (...) {
        lib_free(p);
        throw;
    }
}
template <class T>
T* make_record_nothrow() noexcept {
    void* p = lib_malloc(sizeof(T));
    return p ? new (p) T() : nullptr;
}
template <class T>
void free_record(T* p) noexcept {
    if (!p) return;
    p->~T();
    lib_free(p);
}

// Hands bytes to a caller as one block of library memory (at least one
// byte, so an empty result is still a valid pointer).
uint8_t* lib_block_copy(const uint8_t* bytes, uint64_t length);

}  // namespace quenz::pdf

namespace quenz::pdf {

// Behind the exported functions of the same names (src/api/).
int set_memory_allocator(void* userData, QuenzPdfAllocateFunc allocate, QuenzPdfDeallocateFunc deallocate);
int free_memory(void* pointer);
char* dup_string(const void* source, int length);

}  // namespace quenz::pdf
