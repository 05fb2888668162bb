/*
 * Recognises the standard fonts by name or alias and answers glyph widths for them. A code width
 * goes from code to glyph name to width, with the Courier faces answered before any lookup.
 */
#include "font_data/standard_fonts.h"

#include <cstring>

#include "font_data/encodings.h"
#include "font_data/sorted_names.h"

namespace quenz::pdf {

const std_font_face* find_std_font(const char* name) noexcept {
    if (name == nullptr) return nullptr;
    for (const std_font_face& face : g_StdFontFaces) {
        if (std::strcmp(name, face.name) == 0) return &face;
        // Symbol and ZapfDingbats have a null alias, which must not reach strcmp.
        if (face.alias != nullptr && std::strcmp(name, face.alias) == 0) return &face;
    }
    return nullptr;
}

int IsStdFontName(const char* name) noexcept {
    return find_std_font(name) != nullptr ? 1 : 0;
}

uint32_t std_font_glyph_width(const std_font_face& face, const char* glyph, uint32_t missing) noexcept {
    if (is_courier(face)) return k_courier_width;
    const glyph_width* entry = find_sorted_name(face.widths, face.width_count, glyph);
    return entry != nullptr ? entry->width : missing;
}

uint32_t std_font_code_width(const std_font_face& face, const char* const* encoding,
                             const char* const* differences, uint8_t code, uint32_t missing) noexcept {
    // Tested before the glyph name is looked up, so a Courier code without a glyph is still 600
    // wide and not `missing`.
    if (is_courier(face)) return k_courier_width;
    const char* glyph = glyph_name_of_code(encoding != nullptr ? encoding : face.encoding, differences, code);
    return std_font_glyph_width(face, glyph, missing);
}

}  // namespace quenz::pdf
