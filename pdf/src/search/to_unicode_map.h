// ToUnicode maps: a font's ToUnicode CMap (an embedded stream) parsed into
// codespace ranges and mapping entries, and the lookup that splits the bytes
// of a shown string into codes and maps each to Unicode.
//
// Failures throw pdf_error: QUENZ_PDF_E_BAD_TOUNICODE for malformed CMap
// text, QUENZ_PDF_E_TOUNICODE_CODE for a shown code outside every codespace
// range, the stream decoder's code from decoding; std::bad_alloc when memory
// runs out. A failed call hands out nothing.
//
// Maps are read-only once parsed; a document, and so its maps, is used by
// one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "core/allocator.h"
#include "font_data/builtin_cmaps.h"
#include "quenz_pdf.h"
#include "search/code_point_run.h"

namespace quenz::pdf {

// A destination holds at most this many code points; more is malformed.
constexpr uint32_t k_max_code_points_per_code = 4;
// A bfrange maps at most this many codes; codes above its first 65,536 are
// left unmapped.
constexpr uint64_t k_max_bfrange_codes = 65536;

enum : uint32_t {
    k_to_unicode_single = 1,  // one code and its destination
    k_to_unicode_range = 2,   // low..high, the low code's code point counting up
};

struct to_unicode_entry {
    uint32_t kind;
    uint32_t low;    // the code of a single entry
    uint32_t high;   // range: the last code mapped (at most 65,535 above low)
    uint32_t count;  // single: 1 to 4 code points; range: 1
    uint32_t code_points[k_max_code_points_per_code];  // range: the low code's code point first
};

// Both lists in the order of the CMap text (the first entry that covers a
// code wins).
//
// Maps of embedded CJK fonts run to thousands of entries, and every shown
// code is looked up, so parsing ends with an index that finds the first
// covering entry by halving: the first single entry of each code, and the
// range entries sorted by low code when no two of them overlap (else they
// are scanned in CMap order).
struct QuenzPdfToUnicodeMap {
    pdf_vector<codespace_range> codespaces;
    pdf_vector<to_unicode_entry> entries;

    struct indexed {
        uint32_t code;   // a single's code, a range's low code
        uint32_t entry;  // index in entries
    };
    pdf_vector<indexed> singles;  // sorted by code, one per code
    pdf_vector<indexed> ranges;   // sorted by low code if disjoint, else in CMap order
    bool ranges_disjoint = true;
};

// Frees the map; null is accepted.
void FreeToUnicodeMapTable(QuenzPdfToUnicodeMap* map) noexcept;

struct to_unicode_map_free {
    void operator()(QuenzPdfToUnicodeMap* map) const noexcept { FreeToUnicodeMapTable(map); }
};
using to_unicode_map_ptr = std::unique_ptr<QuenzPdfToUnicodeMap, to_unicode_map_free>;

// Decodes the stream and parses its CMap text. Empty data gives an empty map.
to_unicode_map_ptr DecodeToUnicodeStream(QuenzPdfFile_st* doc, QuenzPdfObject_st* stream);

// Parses CMap text already decoded.
to_unicode_map_ptr parse_to_unicode_map(const uint8_t* text, size_t length);

// Splits the bytes into codes through the codespace ranges (in their order)
// and maps each: a single entry gives its code points, a range entry one
// code point, a code no entry covers k_no_value (one code point).
code_point_run GetTextCodeFromToUnicodeTable(const QuenzPdfToUnicodeMap& map, const uint8_t* codes,
                                             uint32_t length);

}  // namespace quenz::pdf
