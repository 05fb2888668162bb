// Raw data access of stream objects, shared with the writer.
#pragma once

#include <cstdint>

#include "core/allocator.h"
#include "object/object.h"

namespace quenz::pdf {

// The direct stream behind a handle: -2, -24, -34.
int stream_target(object* o, object** out) noexcept;
// Up to count raw bytes from the stream's position (its own source, else
// the document's input); *read is 0 at the end of the raw data.
int stream_raw_read(QuenzPdfFile_st* doc, object* stream, uint8_t* buffer, uint32_t count,
                    uint32_t* read) noexcept;
struct decoded_stream {
    lib_unique<uint8_t> bytes;
    uint64_t length;
};
// All raw bytes of a direct stream in one new block, read from the start in
// 1 MiB pieces; throws pdf_error (-5 when the source ends early).
decoded_stream stream_raw_read_all(QuenzPdfFile_st* doc, object* stream);
// All bytes of a stream handle decoded through its filters (and the
// document's decryption); throws pdf_error with the code of the handle
// check (-2, -24, -34) or of the decoder, or std::bad_alloc.
decoded_stream decode_stream(QuenzPdfFile_st* doc, object* stream);

}  // namespace quenz::pdf
