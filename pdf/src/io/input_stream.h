// Input streams.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

namespace quenz::pdf {

// Behind the exported functions of the same names (src/api/): a stream's
// failure is thrown as a pdf_error carrying its code; a function that ends
// with a callback answers that callback's code.

QuenzPdfInputStream_st* new_input_stream(void* context, QuenzPdfStreamReadFunc read,
                                         QuenzPdfStreamSeekFunc seek, QuenzPdfStreamTellFunc tell,
                                         QuenzPdfStreamLengthFunc length, QuenzPdfStreamCloseFunc close);
int input_stream_read(QuenzPdfInputStream_st* stream, void* buffer, uint32_t count, uint32_t* got);
int input_stream_read_n(QuenzPdfInputStream_st* stream, void* buffer, uint32_t count);
int input_stream_seek(QuenzPdfInputStream_st* stream, uint64_t offset);
int input_stream_tell(QuenzPdfInputStream_st* stream, uint64_t* offset);
int input_stream_get_length(QuenzPdfInputStream_st* stream, uint64_t* length);
int input_stream_peek(QuenzPdfInputStream_st* stream, void* buffer, uint32_t count);
int input_stream_seek_back(QuenzPdfInputStream_st* stream, uint32_t count);
int input_stream_skip(QuenzPdfInputStream_st* stream, uint32_t count);
void input_stream_skip_eol(QuenzPdfInputStream_st* stream);
int input_stream_skip_next_line(QuenzPdfInputStream_st* stream);
int input_stream_is_eos(QuenzPdfInputStream_st* stream);
QuenzPdfInputStream_st* input_stream_dup(QuenzPdfInputStream_st* stream);
int free_input_stream(QuenzPdfInputStream_st* stream);
void* input_stream_get_context(QuenzPdfInputStream_st* stream);

}  // namespace quenz::pdf
