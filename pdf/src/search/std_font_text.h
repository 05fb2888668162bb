// Widths and code points of one-byte codes through the built-in tables:
// a base encoding (or a standard face's own), a font's Differences, the
// standard metrics and the glyph list.
#pragma once

#include <cstdint>

#include "core/allocator.h"
#include "search/text_info.h"

namespace quenz::pdf {

// One width per code for a standard name or alias: the glyph of each code
// (through the Differences slots, when given, over `encoding`, or over the
// face's own encoding when `encoding` is null) looked up in the face's
// metrics; `missing` for a code without a glyph or a glyph the metrics
// lack. The Courier family is 600 wide throughout. Throws pdf_error -1 for
// any other name.
void GetDefaultStdFontWidth(const char* const* encoding, const char* base_font, const uint8_t* codes,
                            uint32_t count, pdf_vector<uint32_t>* widths, uint32_t missing);
void GetDefaultStdFontWidthWithDifferences(const char* const* encoding, const char* const* differences,
                                           const char* base_font, const uint8_t* codes, uint32_t count,
                                           pdf_vector<uint32_t>* widths, uint32_t missing);

// Code points of each code's glyph through the glyph list (one to four; a
// code without a glyph, or a glyph the list lacks, gives k_no_value);
// sets out's code points and per-code counts.
void GetTextCodeFromEncoding(const char* const* encoding, const char* const* differences,
                             const uint8_t* codes, uint32_t count, text_info* out);

// The same through a standard face's own encoding. Throws pdf_error -1
// for a name that is no standard name or alias.
void GetStdFontTextCode(const char* base_font, const char* const* differences, const uint8_t* codes,
                        uint32_t count, text_info* out);

}  // namespace quenz::pdf
