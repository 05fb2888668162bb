// Internal helpers over the public growable byte buffer.
#pragma once

#include <cstdint>
#include <string_view>

#include "quenz_pdf.h"

namespace quenz::pdf {

// Appends count bytes; -1 without storage or on length overflow, -4.
int buffer_add(QuenzPdfBuffer* buffer, const void* bytes, uint64_t count) noexcept;
inline int buffer_add(QuenzPdfBuffer* buffer, std::string_view text) noexcept {
    return buffer_add(buffer, text.data(), text.size());
}
inline int buffer_add_byte(QuenzPdfBuffer* buffer, uint8_t byte) noexcept {
    return buffer_add(buffer, &byte, 1);
}
int buffer_init(QuenzPdfBuffer* buffer, uint64_t capacity) noexcept;
void buffer_clear(QuenzPdfBuffer* buffer) noexcept;

// Owns a QuenzPdfBuffer for the length of a scope.
class scoped_buffer {
public:
    scoped_buffer() noexcept = default;
    ~scoped_buffer() { buffer_clear(&buf_); }
    scoped_buffer(const scoped_buffer&) = delete;
    scoped_buffer& operator=(const scoped_buffer&) = delete;
    int init(uint64_t capacity = 16) noexcept { return buffer_init(&buf_, capacity); }
    QuenzPdfBuffer* get() noexcept { return &buf_; }
    uint8_t* data() const noexcept { return buf_.data; }
    uint64_t length() const noexcept { return buf_.length; }
    // Hands the storage out and leaves the buffer empty.
    uint8_t* release() noexcept {
        uint8_t* d = buf_.data;
        buf_ = {};
        return d;
    }

private:
    QuenzPdfBuffer buf_{};
};

}  // namespace quenz::pdf

namespace quenz::pdf {

// Behind the exported functions of the same names (src/api/).
int init_buffer_size(QuenzPdfBuffer* buffer, uint64_t capacity);
int init_buffer(QuenzPdfBuffer* buffer);
int clear_buffer(QuenzPdfBuffer* buffer);
int buffer_add_data(QuenzPdfBuffer* buffer, const void* bytes, uint32_t count);
int buffer_detach(QuenzPdfBuffer* buffer, uint8_t** data, uint64_t* length);

}  // namespace quenz::pdf
