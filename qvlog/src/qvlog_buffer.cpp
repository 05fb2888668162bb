/*
 * Allocates, fills, writes out and empties a fixed-size byte array that never grows. The free
 * count is the only position kept: the next byte goes to capacity minus free, so each append just
 * lowers it and clearing restores it.
 */
#include "qvlog_buffer.h"

#include <stdlib.h>
#include <string.h>

#include <new>

namespace qvlog::detail {

qvlog_buffer* qvlog_buffer::create(size_t capacity) {
    char* data = static_cast<char*>(calloc(capacity, 1));
    if (data == nullptr) return nullptr;
    qvlog_buffer* buffer = new (std::nothrow) qvlog_buffer(data, capacity);
    // Without the object nothing would own the array, so it is released here.
    if (buffer == nullptr) free(data);
    return buffer;
}

void qvlog_buffer::destroy(qvlog_buffer* buffer) {
    if (buffer == nullptr) return;
    free(buffer->data_);
    delete buffer;
}

void qvlog_buffer::put(const char* text, size_t length) {
    if (length > free_) length = free_;
    memcpy(data_ + used(), text, length);
    free_ -= length;
}

void qvlog_buffer::put(const char* text) {
    put(text, strlen(text));
}

void qvlog_buffer::vprint(const char* format, va_list args) {
    // With no byte free, the free_ - 1 below would wrap around.
    if (free_ == 0) return;
    int n = vsnprintf(data_ + used(), free_, format, args);
    if (n <= 0) return;
    // vsnprintf keeps one byte for its terminator; a cut text counts only
    // what it stored, so the terminator is never written out.
    size_t stored = static_cast<size_t>(n) < free_ ? static_cast<size_t>(n) : free_ - 1;
    // With 10 bytes free, a 9-character text stores 9, and so does one of 10 or more.
    free_ -= stored;
}

void qvlog_buffer::flush(FILE* out) const {
    if (out == nullptr) return;
    fwrite(data_, 1, used(), out);
    fflush(out);
}

void qvlog_buffer::clear() {
    memset(data_, 0, capacity_);
    free_ = capacity_;
}

}  // namespace qvlog::detail
