// Streams over memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

namespace quenz::pdf {

// Creates memory streams that borrow, copy or take over a block, or collect output;
// memory_output_stream_peek lends the collected bytes, which stay the stream's own.
QuenzPdfInputStream_st* new_memory_input_stream(const void* data, uint32_t offset, uint64_t length, int copy);
QuenzPdfInputStream_st* new_memory_input_stream_attach(uint8_t* block, uint32_t offset, uint64_t length);
QuenzPdfOutputStream_st* new_memory_output_stream(uint32_t initialCapacity);
int memory_output_stream_peek(QuenzPdfOutputStream_st* stream, const uint8_t** data, uint64_t* length);

}  // namespace quenz::pdf
