// The standard 14 fonts: their names and aliases, the FontBBox a font of
// that name gets when it has no FontDescriptor, the advance widths of their
// glyphs (Adobe's Core 14 metrics, by glyph name) and each face's own
// encoding. Constant data (standard_fonts_data.cpp is generated, see
// pdf/tools/font_data/).
#pragma once

#include <cstdint>

namespace quenz::pdf {

struct glyph_width {
    const char* name;
    uint32_t width;
};

struct std_font_face {
    const char* name;
    const char* alias;          // null for Symbol and ZapfDingbats
    const char* bbox[4];        // lower-left x, lower-left y, upper-right x, upper-right y
    const glyph_width* widths;  // sorted by glyph name in byte order; null for the Courier faces
    uint32_t width_count;
    const char* const* encoding;  // used when a font names no base encoding
};

constexpr uint32_t k_std_font_face_count = 14;
extern const std_font_face g_StdFontFaces[k_std_font_face_count];

// Every code of the Courier family is this wide.
constexpr uint32_t k_courier_width = 600;

// The face of a standard name or alias (whole name, exact bytes); null for
// any other name.
const std_font_face* find_std_font(const char* name) noexcept;

// 1 for one of the 14 standard names or 12 aliases, else 0.
int IsStdFontName(const char* name) noexcept;

inline bool is_courier(const std_font_face& face) noexcept {
    return face.widths == nullptr;
}

// The width of a glyph of the face, found by halving its width table;
// `missing` when the name is null or not in the table. The Courier faces
// answer 600 for everything.
uint32_t std_font_glyph_width(const std_font_face& face, const char* glyph, uint32_t missing) noexcept;

// The width of a one-byte code: its glyph name through the Differences slots
// (may be null) over `encoding` (null: the face's own encoding), then the
// glyph's width; `missing` for a code without a glyph or a glyph the table
// lacks. The Courier faces answer 600 whatever the encoding.
uint32_t std_font_code_width(const std_font_face& face, const char* const* encoding,
                             const char* const* differences, uint8_t code, uint32_t missing) noexcept;

}  // namespace quenz::pdf
