// The payload of a stream object: a byte range of raw data in its source,
// the dictionary, and the state of a piece-by-piece decode.
#pragma once

#include <cstdint>

#include "io/streams.h"
#include "object/object.h"

namespace quenz::pdf {

struct stream_record {
    uint64_t start = 0;  // raw data offsets in the source
    uint64_t end = 0;
    uint64_t position = 0;                     // absolute in the source
    object* dict = nullptr;                    // counted
    input_stream* source = nullptr;            // counted; nullptr: the document's input
    QuenzPdfStreamFilter_st* chain = nullptr;  // a decode in progress
    uint32_t decoding = 0;
};

// A stream object over [start, end) of source (nullptr: the document's
// input); takes new references to dict and source.
object* new_stream_object(object* dict, input_stream* source, uint64_t start, uint64_t end);

// Frees what a stream record owns besides its dictionary (the chain, the
// source reference) and the record itself.
void free_stream_storage(stream_record* s) noexcept;

}  // namespace quenz::pdf
