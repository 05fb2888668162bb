// Raw data access of stream objects, shared with the writer.
#pragma once

#include <cstdint>

#include "object/object.h"

namespace quenz::pdf {

// The direct stream behind a handle: -2, -24, -34.
int stream_target(object* o, object** out) noexcept;
// Up to count raw bytes from the stream's position (its own source, else
// the document's input); *read is 0 at the end of the raw data.
int stream_raw_read(QuenzPdfFile_st* doc, object* stream, uint8_t* buffer, uint32_t count, uint32_t* read) noexcept;
// All raw bytes in one new block, read from the start in 1 MiB pieces.
int stream_raw_read_all(QuenzPdfFile_st* doc, object* stream, uint8_t** data, uint64_t* length) noexcept;
// All bytes decoded through the stream's filters (and the document's
// decryption) in one new block. May also throw (std::bad_alloc).
int stream_decode_all(QuenzPdfFile_st* doc, object* stream, uint8_t** data, uint64_t* length);

}  // namespace quenz::pdf
