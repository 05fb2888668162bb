/*
 * Keeps bytes in one contiguous block that is replaced by a larger one when an append does not
 * fit. Initialising gives the storage that appending requires, and clearing or detaching leaves
 * the struct zeroed, so it must be initialised again before more is added. Results are codes, and
 * an append that fails leaves the buffer unchanged.
 */
#include "core/buffer.h"

#include <cmath>
#include <cstring>

#include "core/allocator.h"

namespace quenz::pdf {
namespace {

constexpr double two_to_64 = 18446744073709551616.0;

// Capacity growth by factors of 1.6, each product truncated; a capacity too
// small to grow that way (0 or 1) jumps to exactly what is needed.
uint64_t grown_capacity(uint64_t capacity, uint64_t needed) {
    double first = std::trunc(static_cast<double>(capacity) * 1.6);
    // Converting a double of 2^64 or more to uint64_t is undefined, hence the test before the
    // cast. Capacity 1 gives 1.6, cut to 1, which would never grow.
    if (first >= two_to_64 || static_cast<uint64_t>(first) <= capacity) return needed;
    uint64_t candidate = static_cast<uint64_t>(first);
    // From 16 with 50 needed the steps are 25, 40, 64, and 64 is the answer.
    while (candidate < needed) {
        double next = std::trunc(static_cast<double>(candidate) * 1.6);
        if (next >= two_to_64) return needed;
        candidate = static_cast<uint64_t>(next);
    }
    return candidate;
}

}  // namespace

int buffer_init(QuenzPdfBuffer* buffer, uint64_t capacity) noexcept {
    if (!buffer) return QUENZ_PDF_E_ARGUMENT;
    auto* data = static_cast<uint8_t*>(lib_malloc(capacity));
    if (!data) return QUENZ_PDF_E_NO_MEMORY;
    // The old data pointer is overwritten, not freed, so a buffer that holds storage has to be
    // cleared first.
    buffer->data = data;
    buffer->length = 0;
    buffer->capacity = capacity;
    return QUENZ_PDF_OK;
}

void buffer_clear(QuenzPdfBuffer* buffer) noexcept {
    if (!buffer) return;
    lib_free(buffer->data);
    *buffer = {};
}

int buffer_add(QuenzPdfBuffer* buffer, const void* bytes, uint64_t count) noexcept {
    if (!buffer || (!bytes && count)) return QUENZ_PDF_E_ARGUMENT;
    if (!buffer->data || buffer->length > UINT64_MAX - count) return QUENZ_PDF_E_GENERAL;
    uint64_t needed = buffer->length + count;
    if (needed > buffer->capacity) {
        uint64_t capacity = grown_capacity(buffer->capacity, needed);
        auto* data = static_cast<uint8_t*>(lib_malloc(capacity));
        if (!data) return QUENZ_PDF_E_NO_MEMORY;
        if (buffer->length) std::memcpy(data, buffer->data, buffer->length);
        // The old block goes before the new bytes are copied in, so bytes must not point into this
        // buffer's own storage.
        lib_free(buffer->data);
        buffer->data = data;
        buffer->capacity = capacity;
    }
    if (count) std::memcpy(buffer->data + buffer->length, bytes, count);
    buffer->length = needed;
    return QUENZ_PDF_OK;
}

}  // namespace quenz::pdf

using namespace quenz::pdf;

namespace quenz::pdf {

int init_buffer_size(QuenzPdfBuffer* buffer, uint64_t capacity) {
    return buffer_init(buffer, capacity);
}

int init_buffer(QuenzPdfBuffer* buffer) {
    return buffer_init(buffer, 16);
}

int clear_buffer(QuenzPdfBuffer* buffer) {
    buffer_clear(buffer);
    return QUENZ_PDF_OK;
}

int buffer_add_data(QuenzPdfBuffer* buffer, const void* bytes, uint32_t count) {
    return buffer_add(buffer, bytes, count);
}

int buffer_detach(QuenzPdfBuffer* buffer, uint8_t** data, uint64_t* length) {
    *data = buffer->data;
    *length = buffer->length;
    *buffer = {};
    return QUENZ_PDF_OK;
}

}  // namespace quenz::pdf
