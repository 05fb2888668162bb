// Output streams.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

namespace quenz::pdf {

// Creates and drives output streams built from callbacks. A stream is opened, written, optionally
// read back, and freed once for its creation and once for each dup; the last free closes it.
QuenzPdfOutputStream_st* new_output_stream(void* context, QuenzPdfStreamOpenFunc open,
                                           QuenzPdfStreamWriteFunc write, QuenzPdfStreamCloseFunc close,
                                           QuenzPdfStreamCopyAllFunc copyAll, QuenzPdfStreamReadFunc read,
                                           QuenzPdfStreamSeekFunc seek, QuenzPdfStreamLengthFunc length,
                                           QuenzPdfStreamTellFunc tell);
int open_output_stream(QuenzPdfOutputStream_st* stream);
int output_stream_write(QuenzPdfOutputStream_st* stream, const void* bytes, uint32_t count);
int output_stream_seek(QuenzPdfOutputStream_st* stream, uint64_t offset);
int output_stream_read(QuenzPdfOutputStream_st* stream, void* buffer, uint32_t count, uint32_t* got);
int output_stream_read_n(QuenzPdfOutputStream_st* stream, void* buffer, uint32_t count);
int output_stream_get_length(QuenzPdfOutputStream_st* stream, uint64_t* length);
// The stream only notes the descriptor and does not close it.
int output_stream_set_file_descriptor(QuenzPdfOutputStream_st* stream, int fd);
QuenzPdfOutputStream_st* output_stream_dup(QuenzPdfOutputStream_st* stream);
int free_output_stream(QuenzPdfOutputStream_st* stream);
// The caller frees the result with free_input_stream, before the output stream goes.
QuenzPdfInputStream_st* get_input_stream_from_output_stream(QuenzPdfOutputStream_st* stream);

}  // namespace quenz::pdf
