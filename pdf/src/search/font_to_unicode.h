// The font records' view of a ToUnicode map: parsing a font's ToUnicode
// stream once and mapping shown bytes to code points through it.
#pragma once

#include <cstdint>

#include "object/object.h"
#include "search/text_info.h"

namespace quenz::pdf {

struct font_unicode_map;

// Decodes and parses the ToUnicode stream: 0 with a new map; -141 for
// malformed CMap text; -4; the stream decoder's codes.
int font_to_unicode_parse(QuenzPdfFile_st* document, object* stream, font_unicode_map** map) noexcept;

// Whether the map has at least one codespace range.
bool font_to_unicode_has_codespace(const font_unicode_map* map) noexcept;

// Splits the bytes into codes and sets out's code points and per-code
// counts (widths untouched): 0, -143 (a code matches no codespace range),
// -4.
int font_to_unicode_lookup(const font_unicode_map* map, const uint8_t* bytes, uint32_t length,
                           text_info* out) noexcept;

void font_to_unicode_free(font_unicode_map* map) noexcept;

}  // namespace quenz::pdf
