// The reading side of an HTTP/1.1 response: the head (status line and
// header lines, with folding) and the body, framed after RFC 9112 (no body
// for 1xx, 204 and 304; chunked when the last transfer coding is chunked;
// else Content-Length; else up to the close). Bytes come from a source one
// read at a time into a line buffer of 2048 bytes, which also keeps body
// bytes that arrived with the head.
#ifndef QUENZ_URL_HTTP_RESPONSE_READER_H
#define QUENZ_URL_HTTP_RESPONSE_READER_H

#include <cstdint>
#include <string_view>

#include "name_value_list.h"

namespace quenz::url {

// Where the response bytes come from.
class byte_source {
public:
    virtual ~byte_source() = default;
    // One read of up to size (> 0) bytes: 1 with *got bytes, *got 0 when
    // the peer closed; otherwise the failure code of the read.
    virtual int read(char* buffer, int size, int* got) = 0;
};

class http_response_reader {
public:
    // The longest line of a head or chunk, its CR LF included.
    static constexpr int kLineBufferSize = 2048;
    // Header and trailer lines of one response: a peer that never ends its
    // head must not take all memory.
    static constexpr int kMaxFields = 1000;

    // A new request: nothing buffered, no head.
    void reset() noexcept;
    // The next head on the same connection (after an interim response):
    // the head is forgotten, the bytes buffered stay.
    void start_head() noexcept;

    // Reads a head: 1; 0 for a malformed line (status -1 for a malformed
    // status line), a line longer than the buffer, too many header lines or
    // a close before the empty line; else the source's code.
    int read_head(byte_source& source);
    // Chooses the body framing of the head just read: 1, or 0 when its
    // Content-Length is invalid.
    int begin_body();
    // Up to size bytes of body: 1 with *got, *got 0 at the end of the body;
    // 0 for a close before the end, a malformed chunk or a byte after the
    // last chunk (and for every later call); else the source's code.
    int read_body(byte_source& source, char* buffer, int size, int* got);

    bool complete() const noexcept { return complete_; }
    int status() const noexcept { return status_; }
    const name_value_list& headers() const noexcept { return headers_; }
    bool chunked() const noexcept { return mode_ == body_mode::chunked; }

private:
    enum class body_mode { none, length, chunked, close };
    enum class chunk_state { size_line, data, data_end, trailers, done };

    // The end of the first complete line (the index of its LF), -1 when
    // there is none yet, -2 for a line that no HTTP peer sends (a CR
    // inside it, a zero byte).
    int line_end() const noexcept;
    // The line ending at `lf`, without its CR LF.
    std::string_view line_at(int lf) const noexcept;
    void consume(int count) noexcept;
    // Reads more into the free part of the buffer: 1; 0 when the buffer is
    // full or the peer closed; else the source's code.
    int fill_more(byte_source& source);
    // Reads until the buffer holds a whole line and sets `lf` to its end:
    // 1; 0 for a line no peer sends or one longer than the buffer; else
    // the source's code.
    int next_line(byte_source& source, int& lf);
    bool parse_status(std::string_view line);
    bool add_header(std::string_view line);
    // Body bytes from the buffer first, else one read of the source.
    int read_raw(byte_source& source, char* buffer, int size, int* got);
    int read_chunked(byte_source& source, char* buffer, int size, int* got);

    char buffer_[kLineBufferSize] = {};
    int fill_ = 0;
    bool complete_ = false;
    int status_ = -1;
    int fields_ = 0;
    name_value_list headers_;
    body_mode mode_ = body_mode::none;
    std::uint64_t length_left_ = 0;
    chunk_state chunk_ = chunk_state::size_line;
    int chunk_left_ = 0;
    bool body_failed_ = false;
};

}  // namespace quenz::url

#endif
