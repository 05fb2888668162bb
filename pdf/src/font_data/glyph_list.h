// The glyph list: Adobe's Glyph List 2.0 merged with the ITC Zapf Dingbats
// glyph list, sorted by glyph name in byte order; each name maps to one to
// four Unicode code points. Names of the uniXXXX form are looked up like any
// other name, never decoded. Constant data (glyph_list_data.cpp is
// generated, see pdf/tools/font_data/).
#pragma once

#include <cstdint>

namespace quenz::pdf {

struct glyph_list_entry {
    const char* name;
    uint32_t count;  // 1 to 4
    uint32_t code_points[4];
};

constexpr uint32_t k_glyph_list_size = 4482;
extern const glyph_list_entry g_GlyphNameAndCode[k_glyph_list_size];

// The entry of a glyph name, found by halving the sorted list with a
// byte-wise comparison; null for a name the list lacks (and for null).
const glyph_list_entry* find_glyph(const char* name) noexcept;

}  // namespace quenz::pdf
