// Stream objects: made, read, encoded and decoded.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

namespace quenz::pdf {

int object_get_stream_dictionary(QuenzPdfObject_st* stream, QuenzPdfObject_st** dictionary);
int object_get_stream_length(QuenzPdfObject_st* stream, uint64_t* length);
// The record's position counts from the start of the source, not of the stream's data. A record
// whose source is nullptr has its data in the document's input, which it does not name itself; the
// file argument supplies it.
int object_stream_seek(QuenzPdfFile_st*, QuenzPdfObject_st* stream, uint64_t offset);
int object_stream_read(QuenzPdfFile_st* doc, QuenzPdfObject_st* stream, uint8_t* buffer, uint32_t count,
                       uint32_t* read);
// Unlike object_stream_read, this has no output for the bytes read, so the return code is all a
// caller learns about a short read.
int object_stream_read_n(QuenzPdfFile_st* doc, QuenzPdfObject_st* stream, uint8_t* buffer, uint32_t count);
int object_stream_decode_all(QuenzPdfFile_st* doc, QuenzPdfObject_st* stream, uint8_t** data,
                             uint64_t* length);
// The state of a piece-by-piece decode (chain, decoding) sits in the stream's record, and no
// handle is given out. Two decodes of one stream object would therefore share that state.
int object_stream_decode_init(QuenzPdfFile_st* doc, QuenzPdfObject_st* stream);
int object_stream_decode_update(QuenzPdfFile_st* doc, QuenzPdfObject_st* stream, uint8_t** data,
                                uint32_t* length, uint32_t* finished);
QuenzPdfObject_st* new_stream_object(QuenzPdfFile_st* doc, QuenzPdfObject_st* dictionary,
                                     QuenzPdfInputStream_st* data);
QuenzPdfObject_st* new_stream_indirect_object(QuenzPdfFile_st* doc, uint64_t number, uint32_t generation,
                                              QuenzPdfObject_st* dictionary, QuenzPdfInputStream_st* data);
// The length is given apart from the bytes, so binary data may hold NUL bytes.
QuenzPdfObject_st* new_memory_stream_indirect_object(QuenzPdfFile_st* doc, uint64_t number,
                                                     uint32_t generation, QuenzPdfObject_st* dictionary,
                                                     const char* bytes, uint64_t length);
int stream_encode_by_filter(QuenzPdfFile_st* doc, QuenzPdfObject_st* stream, const char* filterName,
                            QuenzPdfObject_st* decodeParms, QuenzPdfObject_st** encoded);
int stream_new_indirect_reference(QuenzPdfFile_st* doc, QuenzPdfObject_st* stream,
                                  QuenzPdfObject_st** reference);
// Takes no object number, unlike new_stream_indirect_object; the caller gets the reference through
// the last argument and a code as the result.
int new_stream_indirect_reference(QuenzPdfFile_st* doc, QuenzPdfObject_st* dictionary,
                                  QuenzPdfInputStream_st* data, QuenzPdfObject_st** reference);

}  // namespace quenz::pdf
