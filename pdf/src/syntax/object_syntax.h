// Reading objects from and writing them to text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

namespace quenz::pdf {

// Behind the exported functions of the same names (src/api/): a failure past
// the argument checks is thrown as a pdf_error carrying its code.

int is_white_space_byte(int byte);
int is_delimiter_byte(int byte);
int skip_white_space(QuenzPdfInputStream_st* stream);
int read_object_from(int plain, QuenzPdfFile_st* file, QuenzPdfInputStream_st* stream,
                     QuenzPdfObject_st* owner, QuenzPdfObject_st** obj);
void read_fractional_part(QuenzPdfInputStream_st* stream, uint32_t* fraction, uint32_t* digits);
int write_object_in_buffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file, QuenzPdfObject_st* obj);
int write_indirect_object_in_buffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file, QuenzPdfObject_st* obj);
int write_boolean_in_buffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st*, QuenzPdfObject_st* obj);
int write_integer_in_buffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st*, QuenzPdfObject_st* obj);
int write_real_in_buffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st*, QuenzPdfObject_st* obj);
int write_name_in_buffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st*, QuenzPdfObject_st* obj);
int write_null_in_buffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st*, QuenzPdfObject_st* obj);
int write_array_in_buffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file, QuenzPdfObject_st* obj);
int write_dictionary_in_buffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file, QuenzPdfObject_st* obj);
int write_stream_in_buffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file, QuenzPdfObject_st* obj);
void object_encode(QuenzPdfFile_st* file, QuenzPdfObject_st* obj, uint8_t** data, uint64_t* length);

}  // namespace quenz::pdf
