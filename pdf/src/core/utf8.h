// UTF-8 checks and conversions shared by the string code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/buffer.h"

namespace quenz::pdf {

// The lenient check of texts entering the library: surrogates accepted.
bool is_utf8(const uint8_t* bytes, size_t length) noexcept;

// Decodes one strict UTF-8 character at bytes[*pos] (surrogates, overlong
// forms and values above U+10FFFF refused). false on malformed input.
bool next_code_point(const uint8_t* bytes, size_t length, size_t* pos, uint32_t* code_point) noexcept;

// Appends a code point as UTF-8.
int append_utf8(QuenzPdfBuffer* buffer, uint32_t code_point) noexcept;

}  // namespace quenz::pdf

namespace quenz::pdf {

// Behind the exported functions of the same names (src/api/).
int is_utf8_string(const uint8_t* bytes, int length);

}  // namespace quenz::pdf
