// The input stream record and its wrappers.
#include "io/input_stream.h"

#include <cstring>

#include "core/allocator.h"
#include "core/edge.h"
#include "core/sync.h"
#include "io/streams.h"

namespace quenz::pdf {

int stream_read(input_stream* s, uint8_t* buffer, uint32_t count, uint32_t* got) noexcept {
    return s->read(s->context, buffer, count, got);
}

int stream_read_n(input_stream* s, uint8_t* buffer, uint32_t count) noexcept {
    uint32_t done = 0;
    while (done < count) {
        uint32_t got = 0;
        int rc = s->read(s->context, buffer + done, count - done, &got);
        if (rc < 0) return rc;
        if (got == 0) return QUENZ_PDF_E_END_OF_STREAM;
        if (got > count - done) return QUENZ_PDF_E_GENERAL;  // a callback that overran the buffer
        done += got;
    }
    return QUENZ_PDF_OK;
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

input_stream* stream_dup(input_stream* s) noexcept {
    if (s) atomic_add(&s->refs);
    return s;
}

int stream_release(input_stream* s) noexcept {
    if (!s) return QUENZ_PDF_OK;
    if (atomic_dec(&s->refs) != 1) return QUENZ_PDF_OK;
    int rc = s->close(s->context);
    free_record(s);
    return rc;
}

}  // namespace quenz::pdf

using namespace quenz::pdf;

namespace quenz::pdf {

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

int input_stream_peek(QuenzPdfInputStream_st* stream, void* buffer, uint32_t count) {
    uint64_t pos;
    int rc = stream_tell(stream, &pos);
    if (rc < 0) return rc;
    rc = stream_read_n(stream, static_cast<uint8_t*>(buffer), count);
    if (rc < 0) return rc;
    return stream_seek(stream, pos);
}

int input_stream_seek_back(QuenzPdfInputStream_st* stream, uint32_t count) {
    uint64_t pos;
    int rc = stream_tell(stream, &pos);
    if (rc < 0) return rc;
    if (count > pos) return QUENZ_PDF_E_GENERAL;
    return stream_seek(stream, pos - count);
}

int input_stream_skip(QuenzPdfInputStream_st* stream, uint32_t count) {
    uint64_t pos;
    int rc = stream_tell(stream, &pos);
    if (rc < 0) return rc;
    if (pos > UINT64_MAX - count) return QUENZ_PDF_E_GENERAL;
    return stream_seek(stream, pos + count);
}

int input_stream_skip_eol(QuenzPdfInputStream_st* stream) {
    uint8_t c;
    uint32_t got = 0;
    if (stream_read(stream, &c, 1, &got) < 0 || got == 0) return QUENZ_PDF_E_GENERAL;
    if (c == '\n') return QUENZ_PDF_OK;
    if (c != '\r') return QUENZ_PDF_E_GENERAL;
    // A CR ends the line alone or with the LF behind it; anything else
    // behind it stays unread.
    uint64_t pos;
    int rc = stream_tell(stream, &pos);
    if (rc < 0) return rc;
    got = 0;
    rc = stream_read(stream, &c, 1, &got);
    if (rc < 0) return rc;
    if (got == 0) return QUENZ_PDF_E_GENERAL;
    if (c == '\n') return QUENZ_PDF_OK;
    rc = stream_seek(stream, pos);
    return rc < 0 ? rc : QUENZ_PDF_OK;
}

int input_stream_skip_next_line(QuenzPdfInputStream_st* stream) {
    for (;;) {
        uint8_t c;
        int rc = stream_read_n(stream, &c, 1);
        if (rc < 0) return rc;
        if (c == '\n') return QUENZ_PDF_OK;
        if (c == '\r') {
            uint64_t pos;
            rc = stream_tell(stream, &pos);
            if (rc < 0) return rc;
            uint32_t got = 0;
            rc = stream_read(stream, &c, 1, &got);
            if (rc < 0) return rc;
            if (got == 1 && c != '\n') return stream_seek(stream, pos);
            return QUENZ_PDF_OK;
        }
    }
}

int input_stream_is_eos(QuenzPdfInputStream_st* stream) {
    if (!stream) return 0;
    uint64_t pos, len;
    if (stream_tell(stream, &pos) < 0 || stream_length(stream, &len) < 0) return 0;
    return pos == len ? 1 : 0;
}

QuenzPdfInputStream_st* input_stream_dup(QuenzPdfInputStream_st* stream) {
    return stream_dup(stream);
}

int free_input_stream(QuenzPdfInputStream_st* stream) {
    return stream_release(stream);
}

void* input_stream_get_context(QuenzPdfInputStream_st* stream) {
    return stream ? stream->context : nullptr;
}

}  // namespace quenz::pdf
