/*
 * Supplies the library's memory through one replaceable pair of hooks, which start out as malloc
 * and free. Allocation, growth and copying helpers read that shared pair on every call, and take
 * shortcuts such as calloc, realloc or mmap only while the default allocate hook is installed. A
 * block is released through whichever hook is current at that time, so the hooks should be set
 * before the first allocation.
 */
#include "core/allocator.h"

#include <sys/mman.h>

#include <cstdlib>

#include "core/edge.h"

namespace quenz::pdf {
namespace {

void* default_allocate(void*, uint64_t size) {
    // Matters where size_t is 32 bits: without it a request for 4294967297 bytes would be cut to 1
    // and appear to succeed.
    if (size > SIZE_MAX) return nullptr;
    // malloc(0) may return null, so one byte is requested instead and null keeps meaning failure.
    return std::malloc(size ? static_cast<size_t>(size) : 1);
}

void default_free(void*, void* p) {
    if (p) std::free(p);
}

// Static data, ready before any code runs: constant initialisation.
struct allocator_hooks {
    void* user;
    QuenzPdfAllocateFunc allocate;
    QuenzPdfDeallocateFunc deallocate;
};
allocator_hooks g_hooks = {nullptr, &default_allocate, &default_free};

}  // namespace

void* lib_malloc(uint64_t size) noexcept {
    return g_hooks.allocate(g_hooks.user, size);
}

void lib_free(void* p) noexcept {
    if (p) g_hooks.deallocate(g_hooks.user, p);
}

void* lib_zeroed(uint64_t size) noexcept {
    // calloc can be used only with the default hooks, whose free matches it. A block from a custom
    // hook has unknown content and is cleared by hand below.
    if (g_hooks.allocate == &default_allocate) {
        if (size > SIZE_MAX) return nullptr;
        return std::calloc(size ? static_cast<size_t>(size) : 1, 1);
    }
    void* p = lib_malloc(size);
    if (p && size) std::memset(p, 0, static_cast<size_t>(size));
    return p;
}

zeroed_room::zeroed_room(uint64_t size) noexcept : size_(size) {
    // Below a few pages calloc's own memory does as well.
    constexpr uint64_t k_mapped_from = uint64_t{64} << 10;
    // The limit is 64 << 10, or 65536 bytes: 65535 goes to lib_zeroed, 65536 is mapped. Fresh
    // anonymous pages read as zero, so no clearing is needed. If mapping fails, control falls
    // through to lib_zeroed.
    if (g_hooks.allocate == &default_allocate && size >= k_mapped_from && size <= SIZE_MAX) {
        void* p = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p != MAP_FAILED) {
            bytes_ = static_cast<uint8_t*>(p);
            mapped_ = true;
            return;
        }
    }
    bytes_ = static_cast<uint8_t*>(lib_zeroed(size));
}

zeroed_room::~zeroed_room() {
    // A mapping must be returned with munmap and its full size, never with free, so mapped_
    // records which way the block was obtained.
    if (mapped_) {
        ::munmap(bytes_, static_cast<size_t>(size_));
    } else {
        lib_free(bytes_);
    }
}

// size is the old size and is used only with custom hooks. On failure both paths return null and
// leave the old block valid, so callers must keep their old pointer until they have checked the
// result.
void* lib_grow(void* block, uint64_t size, uint64_t new_size) noexcept {
    if (g_hooks.allocate == &default_allocate) {
        if (new_size > SIZE_MAX) return nullptr;
        return std::realloc(block, new_size ? static_cast<size_t>(new_size) : 1);
    }
    void* grown = lib_malloc(new_size);
    if (!grown) return nullptr;
    // Copies the smaller size: growing 40 to 100 copies 40 and leaves 60 bytes unset, shrinking
    // 100 to 40 copies 40.
    if (block && size) std::memcpy(grown, block, static_cast<size_t>(size < new_size ? size : new_size));
    lib_free(block);
    return grown;
}

char* lib_strdup(const void* bytes, size_t length) noexcept {
    // With a 64-bit size_t, adding the terminator to this length would wrap to 0 and the copy
    // would overrun the block.
    if (length == SIZE_MAX) return nullptr;
    auto* out = static_cast<char*>(lib_malloc(uint64_t{length} + 1));
    if (!out) return nullptr;
    if (length) std::memcpy(out, bytes, length);
    out[length] = 0;
    return out;
}

uint8_t* lib_block_copy(const uint8_t* bytes, uint64_t length) {
    auto* out = static_cast<uint8_t*>(lib_alloc(length ? length : 1));
    if (length) std::memcpy(out, bytes, static_cast<size_t>(length));
    return out;
}

}  // namespace quenz::pdf

using namespace quenz::pdf;

namespace quenz::pdf {

int set_memory_allocator(void* userData, QuenzPdfAllocateFunc allocate, QuenzPdfDeallocateFunc deallocate) {
    // Both hooks are required, so blocks are not allocated by one scheme and released by another.
    // On refusal the current pair stays in place.
    if (!allocate || !deallocate) return QUENZ_PDF_E_GENERAL;
    g_hooks = {userData, allocate, deallocate};
    return QUENZ_PDF_OK;
}

int free_memory(void* pointer) {
    // Unlike lib_free, this forwards null as well, so an installed deallocate hook has to accept
    // it, as default_free does.
    g_hooks.deallocate(g_hooks.user, pointer);
    return QUENZ_PDF_OK;
}

char* dup_string(const void* source, int length) {
    // A negative length means the source is zero-terminated and gets measured: "abc" with -1 gives
    // 3 and a 4-byte copy. A length of 0 gives an empty string.
    size_t n = length < 0 ? std::strlen(static_cast<const char*>(source)) : static_cast<size_t>(length);
    return lib_strdup(source, n);
}

}  // namespace quenz::pdf
