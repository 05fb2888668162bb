// The input stream record and its wrappers.
#include "io/input_stream.h"

#include <cstring>

#include "core/allocator.h"
#include "core/edge.h"
#include "core/sync.h"
#include "io/streams.h"

namespace quenz::pdf {

// Turns a context and a set of C callbacks into a reference-counted input stream. Reads, seeks and
// queries go straight to the callbacks with the stream's context, and the helpers for peeking,
// skipping and line ends are built on top of them. The stream keeps no position of its own, so
// every holder of a reference moves the same one. A new stream starts with one reference; the last
// release calls the close callback and frees the record.
int stream_read(input_stream* s, uint8_t* buffer, uint32_t count, uint32_t* got) noexcept {
    return s->read(s->context, buffer, count, got);
}

// Calls the callback until count bytes have arrived: for 10 bytes, a first answer of 4 makes the
// next call ask for 6 at buffer + 4. If the data ends early the result is
// QUENZ_PDF_E_END_OF_STREAM, with the bytes so far already in the buffer and consumed. A count of
// 0 succeeds without a call.
int callback_read_n(QuenzPdfStreamReadFunc read, void* context, uint8_t* buffer, uint32_t count) noexcept {
    uint32_t done = 0;
    while (done < count) {
        // Cleared for each call, so a callback that succeeds without setting it counts as the end
        // of the stream.
        uint32_t got = 0;
        // The callback's code is passed on as it is: this is where the
        // caller's C functions answer.
        int rc = read(context, buffer + done, count - done, &got);
        if (rc < 0) return rc;
        if (got == 0) return QUENZ_PDF_E_END_OF_STREAM;
        if (got > count - done) return QUENZ_PDF_E_GENERAL;  // a callback that overran the buffer
        done += got;
    }
    return QUENZ_PDF_OK;
}

int stream_read_n(input_stream* s, uint8_t* buffer, uint32_t count) noexcept {
    return callback_read_n(s->read, s->context, buffer, count);
}

int stream_seek(input_stream* s, uint64_t offset) noexcept {
    return s->seek(s->context, offset);
}
int stream_tell(input_stream* s, uint64_t* offset) noexcept {
    return s->tell(s->context, offset);
}
int stream_length(input_stream* s, uint64_t* length) noexcept {
    return s->length(s->context, length);
}

// Shares the stream and does not copy it, so a seek through one reference is seen by the others.
// Each dup needs its own release.
input_stream* stream_dup(input_stream* s) noexcept {
    if (s) atomic_add(&s->refs);
    return s;
}

int stream_release(input_stream* s) noexcept {
    if (!s) return QUENZ_PDF_OK;
    // Only the release that gets 1 here goes on to close; earlier ones leave the stream alone and
    // report success.
    if (atomic_dec(&s->refs) != 1) return QUENZ_PDF_OK;
    // The record is freed whatever the close callback answers, so a failure code is only a report
    // and the release must not be repeated.
    int rc = s->close(s->context);
    free_record(s);
    return rc;
}

}  // namespace quenz::pdf

using namespace quenz::pdf;

namespace quenz::pdf {

// All five callbacks are required, because the wrappers call them without checking. On failure the
// context is not closed and still belongs to the caller.
QuenzPdfInputStream_st* new_input_stream(void* context, QuenzPdfStreamReadFunc read,
                                         QuenzPdfStreamSeekFunc seek, QuenzPdfStreamTellFunc tell,
                                         QuenzPdfStreamLengthFunc length, QuenzPdfStreamCloseFunc close) {
    if (!read || !seek || !tell || !length || !close) return nullptr;
    auto* s = make_record_nothrow<input_stream>();
    if (!s) return nullptr;
    *s = {context, read, seek, tell, length, close, 0};
    atomic_set(&s->refs, 1);
    return s;
}

int input_stream_read(QuenzPdfInputStream_st* stream, void* buffer, uint32_t count, uint32_t* got) {
    return stream_read(stream, static_cast<uint8_t*>(buffer), count, got);
}

int input_stream_read_n(QuenzPdfInputStream_st* stream, void* buffer, uint32_t count) {
    return stream_read_n(stream, static_cast<uint8_t*>(buffer), count);
}

int input_stream_seek(QuenzPdfInputStream_st* stream, uint64_t offset) {
    return stream_seek(stream, offset);
}

int input_stream_tell(QuenzPdfInputStream_st* stream, uint64_t* offset) {
    return stream_tell(stream, offset);
}

int input_stream_get_length(QuenzPdfInputStream_st* stream, uint64_t* length) {
    return stream_length(stream, length);
}

// Reads and then seeks back to the starting position, so the next read gets the same bytes. The
// stream must therefore be able to seek.
int input_stream_peek(QuenzPdfInputStream_st* stream, void* buffer, uint32_t count) {
    uint64_t pos = position_of(stream);
    read_exactly(stream, static_cast<uint8_t*>(buffer), count);
    return stream_seek(stream, pos);
}

int input_stream_seek_back(QuenzPdfInputStream_st* stream, uint32_t count) {
    uint64_t pos = position_of(stream);
    // Stops the subtraction from wrapping: going back 5 from position 3 would otherwise give a
    // huge offset.
    if (count > pos) throw pdf_error(QUENZ_PDF_E_GENERAL);
    return stream_seek(stream, pos - count);
}

int input_stream_skip(QuenzPdfInputStream_st* stream, uint32_t count) {
    uint64_t pos = position_of(stream);
    // Guards only against the sum wrapping. Whether a target past the end is accepted depends on
    // the seek callback: file_input_seek takes it, mapped_seek does not.
    if (pos > UINT64_MAX - count) throw pdf_error(QUENZ_PDF_E_GENERAL);
    return stream_seek(stream, pos + count);
}

// Consumes exactly one line end at the current position: LF, CR or CR LF. Any other byte is an
// error, as is a CR with nothing behind it, which input_stream_skip_next_line accepts.
void input_stream_skip_eol(QuenzPdfInputStream_st* stream) {
    uint8_t c;
    uint32_t got = 0;
    if (stream_read(stream, &c, 1, &got) < 0 || got == 0) throw pdf_error(QUENZ_PDF_E_GENERAL);
    if (c == '\n') return;
    if (c != '\r') throw pdf_error(QUENZ_PDF_E_GENERAL);
    // A CR ends the line alone or with the LF behind it; anything else
    // behind it stays unread.
    uint64_t pos = position_of(stream);
    got = 0;
    check(stream_read(stream, &c, 1, &got));
    if (got == 0) throw pdf_error(QUENZ_PDF_E_GENERAL);
    // The position was taken just after the CR, so going back there returns the byte that was read
    // to look ahead.
    if (c != '\n') check(stream_seek(stream, pos));
}

// Drops the rest of the current line with its line end: from the start of "ab", CR, LF, "cd", the
// next read gives "c". The data must contain a line end, though a CR may be its last byte.
int input_stream_skip_next_line(QuenzPdfInputStream_st* stream) {
    for (;;) {
        uint8_t c;
        read_exactly(stream, &c, 1);
        if (c == '\n') return QUENZ_PDF_OK;
        if (c == '\r') {
            uint64_t pos = position_of(stream);
            uint32_t got = 0;
            check(stream_read(stream, &c, 1, &got));
            if (got == 1 && c != '\n') return stream_seek(stream, pos);
            return QUENZ_PDF_OK;
        }
    }
}

int input_stream_is_eos(QuenzPdfInputStream_st* stream) {
    if (!stream) return 0;
    uint64_t pos, len;
    // A stream that cannot tell its position or length is answered as not at its end, so 0 does
    // not prove that more can be read.
    if (stream_tell(stream, &pos) < 0 || stream_length(stream, &len) < 0) return 0;
    return pos == len ? 1 : 0;
}

QuenzPdfInputStream_st* input_stream_dup(QuenzPdfInputStream_st* stream) {
    return stream_dup(stream);
}

int free_input_stream(QuenzPdfInputStream_st* stream) {
    return stream_release(stream);
}

// The stream keeps the context, and its close callback still receives it at the last release.
void* input_stream_get_context(QuenzPdfInputStream_st* stream) {
    return stream ? stream->context : nullptr;
}

}  // namespace quenz::pdf
