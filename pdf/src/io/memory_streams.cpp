// Streams over memory: a source over a block (borrowed, copied or
// attached) and a growable sink.
#include "io/memory_streams.h"

#include <sys/types.h>

#include <cstring>

#include "core/allocator.h"
#include "core/narrow.h"
#include "io/input_stream.h"
#include "io/output_stream.h"
#include "io/streams.h"

using namespace quenz::pdf;

namespace quenz::pdf {

// Serves reads from blocks of memory, and collects writes in a block that grows. Both kinds of
// stream read through this bounded copy, which stops at the end of the data and moves the position
// by what it copied; the file mapping uses it too. An input covers a range of a block that it
// either borrows or owns, and can remember which file the bytes came from. An output keeps one
// position for reading and writing, and its length is the furthest point written.
int read_block(const uint8_t* data, uint64_t end, uint64_t* position, uint8_t* buffer, uint32_t count,
               uint32_t* got) noexcept {
    // With end 10, position 7 and count 8, three bytes are copied and the position becomes 10. At
    // or past the end nothing is left, which also keeps the subtraction from wrapping.
    uint64_t left = *position < end ? end - *position : 0;
    uint32_t n = at_most(left, count);
    if (n) std::memcpy(buffer, data + *position, n);
    *position += n;
    *got = n;
    return QUENZ_PDF_OK;
}

}  // namespace quenz::pdf

namespace {

struct memory_input {
    const uint8_t* data;
    // Callers see offsets counted from here, so seek adds it and tell takes it off.
    uint32_t start;
    uint64_t end;  // exclusive
    // When set, the block is given to lib_free on close, so it must come from the library's
    // allocator.
    bool owns;
    uint64_t position;  // absolute in data
    // The file the bytes were read from, when they were.
    bool from_file;
    dev_t device;
    ino_t inode;
};

int memory_input_read(void* ctx, uint8_t* buffer, uint32_t count, uint32_t* got) {
    auto* m = static_cast<memory_input*>(ctx);
    return read_block(m->data, m->end, &m->position, buffer, count, got);
}

int memory_input_seek(void* ctx, uint64_t offset) {
    auto* m = static_cast<memory_input*>(ctx);
    // With start 4 and end 10, offset 6 is allowed and puts the position at 10, the end; offset 7
    // is refused.
    if (offset > m->end - m->start) return QUENZ_PDF_E_PAST_END;
    m->position = m->start + offset;
    return QUENZ_PDF_OK;
}

int memory_input_tell(void* ctx, uint64_t* offset) {
    auto* m = static_cast<memory_input*>(ctx);
    *offset = m->position - m->start;
    return QUENZ_PDF_OK;
}

int memory_input_length(void* ctx, uint64_t* length) {
    auto* m = static_cast<memory_input*>(ctx);
    *length = m->end - m->start;
    return QUENZ_PDF_OK;
}

int memory_input_close(void* ctx) {
    auto* m = static_cast<memory_input*>(ctx);
    if (m->owns) lib_free(const_cast<uint8_t*>(m->data));
    free_record(m);
    return QUENZ_PDF_OK;
}

// Does not free the data on failure, even with owns set; the callers that hand over a block free
// it themselves.
QuenzPdfInputStream_st* new_memory_input(const uint8_t* data, uint32_t start, uint64_t end, bool owns) {
    auto* m = make_record_nothrow<memory_input>();
    if (!m) return nullptr;
    *m = {data, start, end, owns, start, false, 0, 0};
    auto* s = new_input_stream(m, &memory_input_read, &memory_input_seek, &memory_input_tell,
                               &memory_input_length, &memory_input_close);
    if (!s) free_record(m);
    return s;
}

struct memory_output {
    uint8_t* data;
    uint64_t length;  // the highest end ever written
    uint64_t capacity;
    uint64_t position;
};

// Starts over from empty but keeps the block and its capacity for the next writes.
int memory_output_open(void* ctx) {
    auto* m = static_cast<memory_output*>(ctx);
    m->length = 0;
    m->position = 0;
    return QUENZ_PDF_OK;
}

// Writes at the position, overwriting what is there and growing the block when the end passes its
// capacity. On failure the old block, length and position are unchanged.
int memory_output_write(void* ctx, const uint8_t* bytes, uint32_t count) {
    auto* m = static_cast<memory_output*>(ctx);
    if (m->position > UINT64_MAX - count) return QUENZ_PDF_E_GENERAL;
    uint64_t end = m->position + count;
    if (end > m->capacity) {
        // Doubling keeps repeated small writes from copying the data each time. From capacity 64,
        // an end of 70 gives 128, while an end of 260 is more than double and gives exactly 260.
        // Near the top of the range doubling would wrap, so the end is used as it is.
        uint64_t capacity = m->capacity > UINT64_MAX / 2 ? end : m->capacity * 2;
        if (capacity < end) capacity = end;
        auto* data = static_cast<uint8_t*>(lib_malloc(capacity));
        if (!data) return QUENZ_PDF_E_NO_MEMORY;
        // Only the bytes written so far are copied; the rest of the old block holds nothing of
        // use.
        if (m->length) std::memcpy(data, m->data, m->length);
        lib_free(m->data);
        m->data = data;
        m->capacity = capacity;
    }
    std::memcpy(m->data + m->position, bytes, count);
    m->position = end;
    // Overwriting earlier bytes must not shorten the stream, so the length only moves up here.
    if (end > m->length) m->length = end;
    return QUENZ_PDF_OK;
}

int memory_output_read(void* ctx, uint8_t* buffer, uint32_t count, uint32_t* got) {
    auto* m = static_cast<memory_output*>(ctx);
    return read_block(m->data, m->length, &m->position, buffer, count, got);
}

int memory_output_seek(void* ctx, uint64_t offset) {
    auto* m = static_cast<memory_output*>(ctx);
    // Seeking past the written length is refused, so a write cannot leave a gap of unset bytes in
    // the block.
    if (offset > m->length) return QUENZ_PDF_E_PAST_END;
    m->position = offset;
    return QUENZ_PDF_OK;
}

int memory_output_tell(void* ctx, uint64_t* offset) {
    *offset = static_cast<memory_output*>(ctx)->position;
    return QUENZ_PDF_OK;
}

int memory_output_length(void* ctx, uint64_t* length) {
    *length = static_cast<memory_output*>(ctx)->length;
    return QUENZ_PDF_OK;
}

int memory_output_close(void* ctx) {
    auto* m = static_cast<memory_output*>(ctx);
    lib_free(m->data);
    free_record(m);
    return QUENZ_PDF_OK;
}

}  // namespace

namespace quenz::pdf {

// Has no effect on a stream that is not a memory input; the close callback tells which record lies
// behind the context.
void memory_input_set_file(input_stream* s, dev_t device, ino_t inode) noexcept {
    if (!s || s->close != &memory_input_close) return;
    auto* m = static_cast<memory_input*>(s->context);
    m->from_file = true;
    m->device = device;
    m->inode = inode;
}

// Answers false, with the outputs untouched, unless the stream is a memory input that was given a
// file.
bool memory_input_file(input_stream* s, dev_t* device, ino_t* inode) noexcept {
    if (!s || s->close != &memory_input_close) return false;
    auto* m = static_cast<memory_input*>(s->context);
    if (!m->from_file) return false;
    *device = m->device;
    *inode = m->inode;
    return true;
}

}  // namespace quenz::pdf

namespace quenz::pdf {

// Without copy the stream reads the caller's block, which must stay valid until the stream is
// closed. With offset 4 and length 6, the borrowed range is 4 to 10 and the copy is a new block
// from 0 to 6; callers see positions 0 to 6 in both.
QuenzPdfInputStream_st* new_memory_input_stream(const void* data, uint32_t offset, uint64_t length,
                                                int copy) {
    if (!data || length > UINT64_MAX - offset) return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!copy) return new_memory_input(bytes, offset, offset + length, false);
    if (length > SIZE_MAX) return nullptr;
    // An empty copy still asks for one byte, so that a null result means the allocation failed.
    auto* block = static_cast<uint8_t*>(lib_malloc(length ? length : 1));
    if (!block) return nullptr;
    if (length) std::memcpy(block, bytes + offset, static_cast<size_t>(length));
    auto* s = new_memory_input(block, 0, length, true);
    if (!s) lib_free(block);
    return s;
}

// Takes over the block only on success; after a null result the caller must still free it. Unlike
// new_memory_input_stream, it refuses a length of 0.
QuenzPdfInputStream_st* new_memory_input_stream_attach(uint8_t* block, uint32_t offset, uint64_t length) {
    if (!block || length == 0 || length > UINT64_MAX - offset) return nullptr;
    return new_memory_input(block, offset, offset + length, true);
}

QuenzPdfOutputStream_st* new_memory_output_stream(uint32_t initialCapacity) {
    auto* m = make_record_nothrow<memory_output>();
    if (!m) return nullptr;
    // A starting capacity of at least 64 means that doubling in memory_output_write has something
    // to work with.
    uint64_t capacity = initialCapacity < 64 ? 64 : initialCapacity;
    *m = {static_cast<uint8_t*>(lib_malloc(capacity)), 0, capacity, 0};
    QuenzPdfOutputStream_st* s = nullptr;
    if (m->data)
        s = new_output_stream(m, &memory_output_open, &memory_output_write, &memory_output_close, nullptr,
                              &memory_output_read, &memory_output_seek, &memory_output_length,
                              &memory_output_tell);
    if (!s) memory_output_close(m);
    return s;
}

// Lends the sink's own block without copying it. The pointer holds only until a write grows the
// block or the stream is closed. The length covers everything written, wherever the position is.
int memory_output_stream_peek(QuenzPdfOutputStream_st* stream, const uint8_t** data, uint64_t* length) {
    if (!stream->context) return QUENZ_PDF_E_GENERAL;
    // Only our own memory sink has this layout behind its context.
    if (stream->write != &memory_output_write) return QUENZ_PDF_E_ARGUMENT;
    auto* m = static_cast<memory_output*>(stream->context);
    *data = m->data;
    *length = m->length;
    return QUENZ_PDF_OK;
}

}  // namespace quenz::pdf
