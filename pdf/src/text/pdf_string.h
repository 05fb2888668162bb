// String objects: PDF text strings (PDFDocEncoding, UTF-16BE behind FE FF),
// literal escaping and the two written forms.
#pragma once

#include <cstdint>

#include "core/buffer.h"
#include "object/object.h"

namespace quenz::pdf {

// A string made by a caller: literal form, bytes are UTF-8 text.
inline bool is_caller_text(const object* s) {
    return s->string.form == form_literal && !s->string.raw;
}

// The PDF value of a caller's UTF-8 text: the bytes themselves when they are
// all printable ASCII, tab, LF or CR; else FE FF and UTF-16BE. -76 for
// malformed UTF-8 or a surrogate code point.
int encode_text_value(const uint8_t* utf8, uint32_t length, QuenzPdfBuffer* out) noexcept;

// Appends the written form of a string object.
int write_string(QuenzPdfBuffer* out, const object* s) noexcept;

// Decodes a text string's value bytes into UTF-8; throws a pdf_error with
// -49, -50, or the buffer's code.
void decode_text_value(const uint8_t* bytes, uint32_t length, QuenzPdfBuffer* out);

// The Unicode code point of a PDFDocEncoding byte; 0 for undefined codes.
uint32_t pdfdoc_code_point(uint8_t byte) noexcept;

}  // namespace quenz::pdf
