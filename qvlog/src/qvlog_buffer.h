// One buffer of the asynchronous mode: a zeroed byte array, its capacity
// and the number of bytes still free. Lines are appended under the logger's
// lock; the room a line needs (its length and one byte for the terminator
// that formatting writes) is checked before it is appended, so appending
// never cuts a line.
#ifndef QVLOG_BUFFER_H
#define QVLOG_BUFFER_H

#include <stdarg.h>
#include <stdio.h>

namespace qvlog::detail {

class qvlog_buffer {
public:
    // A zeroed buffer of `capacity` bytes, or null when memory runs out.
    static qvlog_buffer* create(size_t capacity);
    static void destroy(qvlog_buffer* buffer);

    size_t capacity() const { return capacity_; }
    size_t free_bytes() const { return free_; }
    size_t used() const { return capacity_ - free_; }
    bool empty() const { return free_ == capacity_; }

    // Sink interface of the line emitter. Text that does not fit is cut at
    // the last free byte; the free count never goes below 0.
    void put(const char* text, size_t length);
    void put(const char* text);
    void vprint(const char* format, va_list args);

    // Writes the used bytes to `out` and flushes it.
    void flush(FILE* out) const;
    // Zeroes the array and makes all of it free again.
    void clear();

private:
    qvlog_buffer(char* data, size_t capacity) : data_(data), capacity_(capacity), free_(capacity) {}

    char* data_;
    size_t capacity_;
    size_t free_;
};

}  // namespace qvlog::detail

#endif
