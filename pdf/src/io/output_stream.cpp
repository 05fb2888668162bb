// The output stream record and its wrappers.
#include "io/output_stream.h"

#include "core/allocator.h"
#include "core/sync.h"
#include "io/input_stream.h"
#include "io/streams.h"

using namespace quenz::pdf;

namespace {

// Wraps a sink's callbacks in a reference-counted record, much as input streams are wrapped. A
// sink is opened before it is written to, can be read back and repositioned, and is closed by its
// last release. A sink can also be viewed as an input stream, and this empty close keeps the end
// of that view from closing the sink.
int no_close(void*) {
    return QUENZ_PDF_OK;
}

}  // namespace

namespace quenz::pdf {

// Only copyAll may be null. On failure the context is not closed and stays with the caller.
QuenzPdfOutputStream_st* new_output_stream(void* context, QuenzPdfStreamOpenFunc open,
                                           QuenzPdfStreamWriteFunc write, QuenzPdfStreamCloseFunc close,
                                           QuenzPdfStreamCopyAllFunc copyAll, QuenzPdfStreamReadFunc read,
                                           QuenzPdfStreamSeekFunc seek, QuenzPdfStreamLengthFunc length,
                                           QuenzPdfStreamTellFunc tell) {
    if (!open || !write || !close || !read || !seek || !length || !tell) return nullptr;
    auto* s = make_record_nothrow<output_stream>();
    if (!s) return nullptr;
    *s = {context, open, write, close, copyAll, read, seek, length, tell, 0, -1};
    atomic_set(&s->refs, 1);
    return s;
}

// Must come before the first write to a file sink, which has no descriptor until then. On the
// library's own sinks, opening again discards what was written.
int open_output_stream(QuenzPdfOutputStream_st* stream) {
    return stream->open(stream->context);
}

int output_stream_write(QuenzPdfOutputStream_st* stream, const void* bytes, uint32_t count) {
    if (!stream || (!bytes && count)) return QUENZ_PDF_E_ARGUMENT;
    // An empty write never reaches the callback.
    if (count == 0) return QUENZ_PDF_OK;
    return stream->write(stream->context, static_cast<const uint8_t*>(bytes), count);
}

int output_stream_seek(QuenzPdfOutputStream_st* stream, uint64_t offset) {
    if (!stream) return QUENZ_PDF_E_ARGUMENT;
    return stream->seek(stream->context, offset);
}

int output_stream_read(QuenzPdfOutputStream_st* stream, void* buffer, uint32_t count, uint32_t* got) {
    return stream->read(stream->context, static_cast<uint8_t*>(buffer), count, got);
}

int output_stream_read_n(QuenzPdfOutputStream_st* stream, void* buffer, uint32_t count) {
    if (!stream || (!buffer && count)) return QUENZ_PDF_E_ARGUMENT;
    return callback_read_n(stream->read, stream->context, static_cast<uint8_t*>(buffer), count);
}

int output_stream_get_length(QuenzPdfOutputStream_st* stream, uint64_t* length) {
    if (!stream || !length) return QUENZ_PDF_E_ARGUMENT;
    return stream->length(stream->context, length);
}

// Records which file a caller's own sink writes to; -1 withdraws it. The library's file sink is
// identified without this value.
int output_stream_set_file_descriptor(QuenzPdfOutputStream_st* stream, int fd) {
    if (!stream || fd < -1) return QUENZ_PDF_E_ARGUMENT;
    stream->fd = fd;
    return QUENZ_PDF_OK;
}

QuenzPdfOutputStream_st* output_stream_dup(QuenzPdfOutputStream_st* stream) {
    if (stream) atomic_add(&stream->refs);
    return stream;
}

int free_output_stream(QuenzPdfOutputStream_st* stream) {
    if (!stream) return QUENZ_PDF_OK;
    if (atomic_dec(&stream->refs) != 1) return QUENZ_PDF_OK;
    // The record is freed even if closing fails, so the code returned is the caller's one chance
    // to learn of it.
    int rc = stream->close(stream->context);
    free_record(stream);
    return rc;
}

// The view shares the sink's context, so reading through it moves the position where the next
// write lands. It takes no reference to the sink, which must stay alive as long as the view.
QuenzPdfInputStream_st* get_input_stream_from_output_stream(QuenzPdfOutputStream_st* stream) {
    if (!stream) return nullptr;
    return new_input_stream(stream->context, stream->read, stream->seek, stream->tell, stream->length,
                            &no_close);
}

}  // namespace quenz::pdf
