/*
 * Hands glyph names to the shared halving search over the constant glyph table.
 */
#include "font_data/glyph_list.h"

#include "font_data/sorted_names.h"

namespace quenz::pdf {

const glyph_list_entry* find_glyph(const char* name) noexcept {
    return find_sorted_name(g_GlyphNameAndCode, k_glyph_list_size, name);
}

}  // namespace quenz::pdf
