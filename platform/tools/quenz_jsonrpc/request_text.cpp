/*
 * Holds one growing run of bytes in a memory mapping that a single object owns. Appending goes
 * through extend, which calls reserve when the room runs out. Moves hand the mapping over and
 * leave the source empty, so it is unmapped once.
 */
#include "request_text.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "qv/base/large_memory.h"

namespace quenz::jsonrpc_host {

request_text::~request_text() {
    if (base_ != nullptr) ::munmap(base_, capacity_);
}

request_text::request_text(request_text&& other) noexcept
    : base_(other.base_), size_(other.size_), capacity_(other.capacity_) {
    other.base_ = nullptr;
    other.size_ = other.capacity_ = 0;
}

request_text& request_text::operator=(request_text&& other) noexcept {
    if (this != &other) {
        if (base_ != nullptr) ::munmap(base_, capacity_);
        base_ = other.base_;
        size_ = other.size_;
        capacity_ = other.capacity_;
        other.base_ = nullptr;
        other.size_ = other.capacity_ = 0;
    }
    return *this;
}

void request_text::reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    // Growing may move the text, so pointers from data or extend must not be kept across it.
    base_ = static_cast<char*>(base_ == nullptr ? qv::base::map_large(capacity, capacity_)
                                                : qv::base::remap_large(base_, capacity_, capacity));
}

char* request_text::extend(std::size_t n) {
    if (n > SIZE_MAX - size_) throw std::bad_alloc();
    // Grown by half again at least: a text of unknown length is moved a
    // few times only (mremap moves the pages' mappings, not their bytes).
    const std::size_t need = size_ + n;
    // With 65536 bytes mapped and full, one more byte asks for 98304.
    if (need > capacity_) reserve(std::max(need, capacity_ + capacity_ / 2));
    char* at = base_ + size_;
    size_ += n;
    return at;
}

void request_text::append(const char* data, std::size_t n) {
    // An empty object may have no memory yet, and memcpy must not get a null pointer.
    if (n == 0) return;
    std::memcpy(extend(n), data, n);
}

void request_text::truncate(std::size_t size) noexcept {
    // The memory stays mapped, so the next extend reuses it.
    if (size < size_) size_ = size;
}

}  // namespace quenz::jsonrpc_host
