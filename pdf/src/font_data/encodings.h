// The six built-in encodings of simple fonts: 256 glyph names indexed by
// code, null where the encoding names no glyph. The first four are the base
// encodings a font may name; the last two are the built-in encodings of the
// Symbol and ZapfDingbats fonts. Constant data (encodings_data.cpp is
// generated, see pdf/tools/font_data/).
#pragma once

#include <cstdint>

namespace quenz::pdf {

extern const char* const g_StandardEncodingName[256];
extern const char* const g_MacRomanEncodingName[256];
extern const char* const g_WinAnsiEncodingName[256];
extern const char* const g_MacExpertEncodingName[256];
extern const char* const g_SymbolEncodingName[256];
extern const char* const g_ZapfDingbatsEncodingName[256];

// The table of a base encoding name (WinAnsiEncoding, MacRomanEncoding,
// MacExpertEncoding, StandardEncoding; whole name, exact bytes); null for
// any other name.
const char* const* base_encoding_by_name(const char* name) noexcept;

// The glyph name of a code: the font's Differences slot for the code when it
// is filled, else the encoding's name. `differences` (256 slots) may be
// null. Null when the code has no glyph.
const char* glyph_name_of_code(const char* const* encoding, const char* const* differences,
                               uint8_t code) noexcept;

}  // namespace quenz::pdf
