/*
 * Puts a second stream with a position of its own over an input, so that the input can be taken
 * away while others still hold the view. Each read first seeks the input to the view's position,
 * since other readers may have moved it. After detaching, reads and length queries answer
 * QUENZ_PDF_E_NO_INPUT.
 */
#include "document/input_view.h"

#include "core/allocator.h"
#include "io/input_stream.h"
#include "io/streams.h"

namespace quenz::pdf {
namespace {

struct view {
    input_stream* input;  // counted; nullptr once detached
    uint64_t position;
};

// The view's callbacks are those of a C input stream: they answer codes,
// the input's own passed on as they are.
int view_read(void* context, uint8_t* buffer, uint32_t count, uint32_t* got) {
    auto* v = static_cast<view*>(context);
    *got = 0;
    if (!v->input) return QUENZ_PDF_E_NO_INPUT;
    int rc = stream_seek(v->input, v->position);
    if (rc == 0) rc = stream_read(v->input, buffer, count, got);
    if (rc < 0) return rc;
    // Counts only what arrived: at 100, asking for 50 and getting 20 leaves 120.
    v->position += *got;
    return QUENZ_PDF_OK;
}

int view_seek(void* context, uint64_t offset) {
    static_cast<view*>(context)->position = offset;
    return QUENZ_PDF_OK;
}

int view_tell(void* context, uint64_t* offset) {
    *offset = static_cast<view*>(context)->position;
    return QUENZ_PDF_OK;
}

int view_length(void* context, uint64_t* length) {
    auto* v = static_cast<view*>(context);
    return v->input ? stream_length(v->input, length) : QUENZ_PDF_E_NO_INPUT;
}

int view_close(void* context) {
    auto* v = static_cast<view*>(context);
    stream_release(v->input);
    free_record(v);
    return QUENZ_PDF_OK;
}

}  // namespace

input_stream* new_input_view(input_stream* input) noexcept {
    auto* v = make_record_nothrow<view>();
    if (!v) return nullptr;
    *v = {stream_dup(input), 0};
    input_stream* made = new_input_stream(v, &view_read, &view_seek, &view_tell, &view_length, &view_close);
    // No stream exists to close the record, so its input reference is given back here.
    if (!made) view_close(v);
    return made;
}

void detach_input_view(input_stream* view_stream) noexcept {
    if (!view_stream) return;
    auto* v = static_cast<view*>(view_stream->context);
    stream_release(v->input);
    // Whoever still holds the view may read or close it, which must not reach the released input.
    v->input = nullptr;
    stream_release(view_stream);
}

}  // namespace quenz::pdf
