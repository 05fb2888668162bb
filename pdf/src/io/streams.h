// Input and output stream records: a context and a table of callbacks, so a
// caller can supply its own source or sink.
#pragma once

#include <cstdint>

#include "core/edge.h"
#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

struct QuenzPdfInputStream_st {
    void* context;
    QuenzPdfStreamReadFunc read;
    QuenzPdfStreamSeekFunc seek;
    QuenzPdfStreamTellFunc tell;
    QuenzPdfStreamLengthFunc length;
    QuenzPdfStreamCloseFunc close;
    uint32_t refs;
};

struct QuenzPdfOutputStream_st {
    void* context;
    QuenzPdfStreamOpenFunc open;
    QuenzPdfStreamWriteFunc write;
    QuenzPdfStreamCloseFunc close;
    QuenzPdfStreamCopyAllFunc copy_all;  // optional
    QuenzPdfStreamReadFunc read;
    QuenzPdfStreamSeekFunc seek;
    QuenzPdfStreamLengthFunc length;
    QuenzPdfStreamTellFunc tell;
    uint32_t refs;
    int fd;  // the caller's file behind the callbacks, or -1
};

namespace quenz::pdf {

using input_stream = QuenzPdfInputStream_st;
using output_stream = QuenzPdfOutputStream_st;

// Internal forms of the wrappers (no argument checks beyond the stream).
int stream_read(input_stream* s, uint8_t* buffer, uint32_t count, uint32_t* got) noexcept;
int stream_read_n(input_stream* s, uint8_t* buffer, uint32_t count) noexcept;
// Exactly `count` bytes through a read callback: 0, -5 when the data ends
// first, or the callback's code. Input and output streams share it.
int callback_read_n(QuenzPdfStreamReadFunc read, void* context, uint8_t* buffer, uint32_t count) noexcept;
int stream_seek(input_stream* s, uint64_t offset) noexcept;
int stream_tell(input_stream* s, uint64_t* offset) noexcept;
int stream_length(input_stream* s, uint64_t* length) noexcept;
input_stream* stream_dup(input_stream* s) noexcept;
int stream_release(input_stream* s) noexcept;

// Throwing forms for code that fails by exception: a stream's negative code
// is thrown as a pdf_error carrying it.
inline void read_exactly(input_stream* s, uint8_t* buffer, uint32_t count) {
    check(stream_read_n(s, buffer, count));
}
inline uint64_t position_of(input_stream* s) {
    uint64_t at = 0;
    check(stream_tell(s, &at));
    return at;
}

// The descriptor behind one of the library's own file streams (io/
// file_streams.cpp), or behind a caller's output stream that named it; -1
// for any other stream. Positioned reads of an input's descriptor leave
// the stream as it was; an output's descriptor is written at the stream's
// position.
int file_stream_descriptor(input_stream* s) noexcept;
int file_stream_descriptor(output_stream* s) noexcept;

// The read callback of the streams over a block in memory: up to `count`
// bytes from `*position` on, none at or past `end`.
int read_block(const uint8_t* data, uint64_t end, uint64_t* position, uint8_t* buffer, uint32_t count,
               uint32_t* got) noexcept;

// Owns one reference to an input stream.
struct input_stream_ref {
    input_stream* s = nullptr;
    input_stream_ref() = default;
    explicit input_stream_ref(input_stream* adopt) : s(adopt) {}
    ~input_stream_ref() { stream_release(s); }
    input_stream_ref(const input_stream_ref&) = delete;
    input_stream_ref& operator=(const input_stream_ref&) = delete;
    input_stream* get() const { return s; }
    input_stream* release() {
        input_stream* r = s;
        s = nullptr;
        return r;
    }
};

}  // namespace quenz::pdf
