// A read window over an input stream for the parser, which reads byte by
// byte and puts bytes back: one callback round trip per window instead of
// per byte. The stream's own position is brought to the logical position by
// sync(); a caller that uses the stream in between calls invalidate().
//
// Its steps answer codes rather than throw: the end of the data (-5) is an
// ordinary answer that the parser tests byte by byte in its hot loops, and
// the other codes are the stream's callbacks' own, passed on as they are.
#pragma once

#include <cstdint>

#include "core/limits.h"
#include "io/streams.h"

namespace quenz::pdf {

class byte_source {
public:
    explicit byte_source(input_stream* s) noexcept : s_(s) {}

    // Takes the stream's current position as the starting point.
    int start() noexcept {
        int rc = stream_tell(s_, &base_);
        length_ = index_ = 0;
        return rc < 0 ? rc : 0;
    }
    input_stream* stream() const noexcept { return s_; }
    uint64_t position() const noexcept { return base_ + index_; }

    // 0 with the next byte, -5 at the end of the data, or the stream's code.
    int get(uint8_t* c) noexcept {
        if (index_ == length_) {
            int rc = fill();
            if (rc < 0) return rc;
        }
        *c = window_[index_++];
        return 0;
    }
    // Like get, but the byte stays unread.
    int peek(uint8_t* c) noexcept {
        int rc = get(c);
        if (rc == 0) unget();
        return rc;
    }
    // The bytes of the window not yet read, the window filled first when
    // it holds none: 0, -5 at the end of the data, or the stream's code.
    // consume() then reads `count` of them. For scanning long runs (a
    // hexadecimal string) without a call per byte.
    int unread(const uint8_t** bytes, uint32_t* length) noexcept {
        if (index_ == length_) {
            int rc = fill();
            if (rc < 0) return rc;
        }
        *bytes = window_ + index_;
        *length = length_ - index_;
        return 0;
    }
    void consume(uint32_t count) noexcept { index_ += count; }
    // Puts back the byte just read.
    void unget() noexcept {
        if (index_ > 0) {
            --index_;
        } else {
            base_ -= 1;
            length_ = 0;
        }
    }
    void seek(uint64_t pos) noexcept {
        if (pos >= base_ && pos <= base_ + length_) {
            index_ = static_cast<uint32_t>(pos - base_);
        } else {
            base_ = pos;
            length_ = index_ = 0;
        }
    }
    int sync() noexcept { return stream_seek(s_, position()); }
    void invalidate() noexcept {
        base_ = position();
        length_ = index_ = 0;
    }

private:
    int fill() noexcept {
        base_ += length_;
        length_ = index_ = 0;
        int rc = stream_seek(s_, base_);
        if (rc < 0) return rc;
        uint32_t got = 0;
        rc = stream_read(s_, window_, sizeof window_, &got);
        if (rc < 0) return rc;
        if (got == 0 || got > sizeof window_) return QUENZ_PDF_E_END_OF_STREAM;
        length_ = got;
        return 0;
    }

    input_stream* s_;
    uint64_t base_ = 0;
    uint32_t length_ = 0;
    uint32_t index_ = 0;
    uint8_t window_[limits::parser_window];
};

}  // namespace quenz::pdf
