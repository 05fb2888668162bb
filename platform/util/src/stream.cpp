/*
 * Implements a byte queue in memory: writes append at the end, reads copy from read_position and
 * move it on. Bytes that were read stay stored, so a rewind makes them readable again, until the
 * content is detached or the stream freed. read_position must not pass the end of the bytes,
 * because reads subtract it from the size. Nothing here takes a lock, so threads sharing a stream
 * must bring their own.
 */
#include <string.h>

#include <limits>

#include "util_internal.h"

using quenz::util::edge;

extern "C" {

QUENZ_STREAM* quenz_stream_new_mem(size_t initial) {
    return edge<QUENZ_STREAM*>(__func__, nullptr, [&] {
        auto* s = new QUENZ_STREAM_st;
        // A hint only: a huge one must not fail the creation.
        try {
            s->bytes.reserve(initial);
        } catch (...) {
        }
        return s;
    });
}

int quenz_stream_writen(QUENZ_STREAM* s, const void* data, size_t length) {
    return edge(__func__, 0, [&] {
        if (s == nullptr || (data == nullptr && length > 0)) return 0;
        const auto* p = static_cast<const unsigned char*>(data);
        s->bytes.insert(s->bytes.end(), p, p + length);
        return 1;
    });
}

int quenz_stream_writefromstream(QUENZ_STREAM* dest, QUENZ_STREAM* src) {
    return edge(__func__, 0, [&] {
        if (dest == nullptr || src == nullptr) return 0;
        // Inserting a vector's own range into itself is undefined, as growth can move the elements
        // being copied.
        if (dest == src) return 0;
        // Just the unread part moves: with 10 bytes and read_position 4, six are appended and the
        // source then stands at 10.
        auto first = src->bytes.begin() + static_cast<std::ptrdiff_t>(src->read_position);
        dest->bytes.insert(dest->bytes.end(), first, src->bytes.end());
        src->read_position = src->bytes.size();
        return 1;
    });
}

// Returns 0 at the end of the data and for a size of 0, and -1 for a null argument. A short count
// means that the data ran out.
long quenz_stream_read(QUENZ_STREAM* s, void* buffer, size_t size) {
    if (s == nullptr || (buffer == nullptr && size > 0)) return -1;
    size_t available = s->bytes.size() - s->read_position;
    size_t n = size < available ? size : available;
    // The count is returned as a long, so one call hands over no more than that type can hold.
    if (n > static_cast<size_t>(std::numeric_limits<long>::max())) n = std::numeric_limits<long>::max();
    if (n > 0) memcpy(buffer, s->bytes.data() + s->read_position, n);
    s->read_position += n;
    return static_cast<long>(n);
}

int quenz_stream_ctrl(QUENZ_STREAM* s, int command, void* argument) {
    if (s == nullptr) return 0;
    switch (command) {
        case QUENZ_STREAM_CTRL_REWIND:
            s->read_position = 0;
            return 1;
        // Reports the bytes stored, including those already read, not the rest still to read.
        case QUENZ_STREAM_CTRL_LENGTH:
            if (argument == nullptr) return 0;
            *static_cast<size_t*>(argument) = s->bytes.size();
            return 1;
        default:
            return 0;
    }
}

// Copies the content into a quenz_malloc buffer with an uncounted zero byte after it, then empties
// the stream, which can be written again. If the allocation fails, the stream keeps its content
// and position.
int quenz_memstreamdeatch(QUENZ_STREAM* s, unsigned char** out, size_t* out_length) {
    if (s == nullptr || out == nullptr) return 0;
    auto* buffer = static_cast<unsigned char*>(quenz_malloc(s->bytes.size() + 1, __FILE__, __LINE__));
    if (buffer == nullptr) return 0;
    if (!s->bytes.empty()) memcpy(buffer, s->bytes.data(), s->bytes.size());
    buffer[s->bytes.size()] = 0;
    *out = buffer;
    if (out_length != nullptr) *out_length = s->bytes.size();
    s->bytes.clear();
    s->bytes.shrink_to_fit();
    s->read_position = 0;
    return 1;
}

void quenz_stream_free(QUENZ_STREAM* s) {
    delete s;
}

}  // extern "C"
