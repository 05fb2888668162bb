// Streams over files.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

namespace quenz::pdf {

// Opens files as buffered, mapped or in-memory input streams, or as an output sink; these
// functions return null on failure, and the caller releases the stream.
QuenzPdfInputStream_st* new_file_input_stream(const char* path);
QuenzPdfInputStream_st* new_file_mapping_input_stream(const char* path);
QuenzPdfInputStream_st* new_file_mapping_or_memory_input_stream(const char* path, uint64_t mapAbove);
QuenzPdfOutputStream_st* new_file_output_stream(const char* path);

}  // namespace quenz::pdf
