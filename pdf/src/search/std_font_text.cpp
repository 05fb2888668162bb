/*
 * Turns the one-byte codes of a string into advance widths and, separately, into code points. Both
 * paths take a glyph from a base encoding with optional per-code Differences over it; widths then
 * come from a standard face's metrics, code points from the glyph list. The code-point path goes
 * through a table shared by all calls and built on first use, and it leaves the widths in the
 * text_info alone, so a caller needing both makes two calls.
 */
#include "search/std_font_text.h"

#include <array>
#include <iterator>

#include "core/edge.h"
#include "font_data/encodings.h"
#include "font_data/glyph_list.h"
#include "font_data/no_value.h"
#include "font_data/standard_fonts.h"

namespace quenz::pdf {
namespace {

// The glyph-list entries of every code of each built-in encoding, found
// once: looking a glyph's name up for each code of each string was most of
// the time a search spent on text in a standard font.
struct encoding_glyphs {
    const char* const* encoding;
    // Indexed by code; null where the glyph list has no entry for the code's name.
    const glyph_list_entry* glyphs[256];
};

const glyph_list_entry* const* glyphs_of(const char* const* encoding) {
    // A function-local static is initialised once even when threads race to the first call, and is
    // only read afterwards.
    static const auto tables = [] {
        const char* const* encodings[] = {g_StandardEncodingName, g_MacRomanEncodingName,
                                          g_WinAnsiEncodingName,  g_MacExpertEncodingName,
                                          g_SymbolEncodingName,   g_ZapfDingbatsEncodingName};
        std::array<encoding_glyphs, std::size(encodings)> made{};
        for (size_t e = 0; e < made.size(); ++e) {
            made[e].encoding = encodings[e];
            for (int code = 0; code < 256; ++code) made[e].glyphs[code] = find_glyph(encodings[e][code]);
        }
        return made;
    }();
    // Encodings are matched by address, not by content: a copy of a built-in table gets null here,
    // and its caller then looks each name up.
    for (const encoding_glyphs& table : tables)
        if (table.encoding == encoding) return table.glyphs;
    return nullptr;
}

}  // namespace

void GetDefaultStdFontWidthWithDifferences(const char* const* encoding, const char* const* differences,
                                           const char* base_font, const uint8_t* codes, uint32_t count,
                                           pdf_vector<uint32_t>* widths, uint32_t missing) {
    const std_font_face* face = find_std_font(base_font);
    // Thrown before the clear, so an unknown name leaves the caller's widths as they were.
    if (!face) throw pdf_error(QUENZ_PDF_E_GENERAL);
    widths->clear();
    widths->reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        widths->push_back(std_font_code_width(*face, encoding, differences, codes[i], missing));
}

void GetDefaultStdFontWidth(const char* const* encoding, const char* base_font, const uint8_t* codes,
                            uint32_t count, pdf_vector<uint32_t>* widths, uint32_t missing) {
    GetDefaultStdFontWidthWithDifferences(encoding, nullptr, base_font, codes, count, widths, missing);
}

void GetTextCodeFromEncoding(const char* const* encoding, const char* const* differences,
                             const uint8_t* codes, uint32_t count, text_info* out) {
    pdf_vector<uint32_t>& points = out->run.code_points;
    pdf_vector<uint32_t>& per_code = out->run.per_code_counts;
    points.clear();
    per_code.clear();
    // Widened to 64 bits first: in 32 bits a count of 0xFFFFFFFF plus 8 would wrap to 7.
    points.reserve(uint64_t{count} + 8);
    per_code.reserve(count);
    const glyph_list_entry* const* known = glyphs_of(encoding);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t code = codes[i];
        // The table knows base encodings only, so a code with its own Differences slot is looked
        // up by name, while the string's other codes still use the table.
        const glyph_list_entry* entry = known && !(differences && differences[code])
                                            ? known[code]
                                            : find_glyph(glyph_name_of_code(encoding, differences, code));
        if (!entry) {
            // A placeholder keeps the counts summing to the number of points: codes giving one
            // point, none and two yield counts 1, 1, 2 and four points.
            points.push_back(k_no_value);
            per_code.push_back(1);
            continue;
        }
        points.insert(points.end(), entry->code_points, entry->code_points + entry->count);
        per_code.push_back(entry->count);
    }
}

void GetStdFontTextCode(const char* base_font, const char* const* differences, const uint8_t* codes,
                        uint32_t count, text_info* out) {
    const std_font_face* face = find_std_font(base_font);
    if (!face) throw pdf_error(QUENZ_PDF_E_GENERAL);
    GetTextCodeFromEncoding(face->encoding, differences, codes, count, out);
}

}  // namespace quenz::pdf
