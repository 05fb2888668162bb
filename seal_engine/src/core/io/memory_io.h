// A document held in the caller's memory. The bytes are not copied: the
// caller keeps them valid and unchanged until the engine has used them
// (the sealing call has returned).
#ifndef QUENZ_APP_SEAL_IO_MEMORY_IO_H
#define QUENZ_APP_SEAL_IO_MEMORY_IO_H

#include "io/basic_io.h"

namespace quenz::app::seal {

class memory_io : public basic_io {
public:
    // The pointer and size are the ones given here, taken by value: a caller
    // that reuses its record for another document after setting this one
    // does not change what this document reads.
    memory_io(const void* data, const unsigned long& size) noexcept;

    unsigned long get_size() const noexcept { return size_; }
    const void* get_data() const noexcept { return data_; }

    // Memory documents are read whole, never in chunks: answers 0.
    unsigned long read(const unsigned long& length, const unsigned long& offset, chunk_callback_t callback,
                       void* context) override;
    // Nothing (0) when offset + length runs past the size; otherwise the
    // smaller of length and buffer_size bytes from offset.
    unsigned long read(void* buffer, const unsigned long& buffer_size, const unsigned long& length,
                       const unsigned long& offset) override;
    unsigned long write(const void* data, const unsigned long& size, const unsigned long& offset) override;

private:
    const void* data_;
    unsigned long size_;
};

}  // namespace quenz::app::seal

#endif
