// String values: their text and bytes, encrypted and decrypted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

namespace quenz::pdf {

int object_get_string_type(QuenzPdfObject_st* string, uint32_t* form);
int object_get_string_value(QuenzPdfFile_st* file, QuenzPdfObject_st* string, uint8_t** bytes,
                            uint32_t* length);
int object_get_string_text(QuenzPdfFile_st* file, QuenzPdfObject_st* string, char** utf8, uint32_t* length);
int string_encrypt(QuenzPdfFile_st* file, QuenzPdfObject_st* owner, QuenzPdfObject_st* string);
// Throws a pdf_error for a failure.
void write_string_in_buffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st*, QuenzPdfObject_st* obj);

}  // namespace quenz::pdf
