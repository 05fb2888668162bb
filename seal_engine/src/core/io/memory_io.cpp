/*
 * Serves reads from a block of caller memory by bounds check and copy. It holds only the pointer
 * and size, so the block must outlive the last read.
 */
#include "io/memory_io.h"

#include <algorithm>

#include "platform_compatibility.h"

namespace quenz::app::seal {

memory_io::memory_io(const void* data, const unsigned long& size) noexcept
    : basic_io(type_memory), data_(data), size_(size) {}

unsigned long memory_io::read(const unsigned long&, const unsigned long&, chunk_callback_t, void*) {
    return 0;
}

// A range that does not fit is refused, not shortened: with size 100, offset 90 and length 20
// exceed the 10 bytes left and give 0. Length 10 into a buffer of 4 copies 4.
unsigned long memory_io::read(void* buffer, const unsigned long& buffer_size, const unsigned long& length,
                              const unsigned long& offset) {
    if (buffer == nullptr || data_ == nullptr) return 0;
    // Checked without overflow: offset + length may exceed the range of the
    // type for a hostile caller.
    if (offset > size_ || length > size_ - offset) return 0;
    const unsigned long count = std::min(length, buffer_size);
    if (count != 0)
        __memcpy_s(__FILE__, __LINE__, buffer, buffer_size, static_cast<const unsigned char*>(data_) + offset,
                   count);
    return count;
}

unsigned long memory_io::write(const void*, const unsigned long&, const unsigned long&) {
    return 0;
}

}  // namespace quenz::app::seal
