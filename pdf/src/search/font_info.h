// What the text search knows about one font: a record built once per font
// dictionary and document from an accepted font, kept in the document's
// font table keyed by the font's object number and generation.
#pragma once

#include <cstdint>

#include "core/allocator.h"
#include "object/object.h"

namespace quenz::pdf {

struct QuenzPdfToUnicodeMap;  // search/to_unicode_map.h

// A font's Differences: the glyph name of each code it names. The names
// point into the array's name objects, kept alive by the held reference.
struct QuenzPdfFontDifferences {
    object* array = nullptr;  // counted
    const char* slots[256] = {};

    QuenzPdfFontDifferences() = default;
    QuenzPdfFontDifferences(const QuenzPdfFontDifferences&) = delete;
    QuenzPdfFontDifferences& operator=(const QuenzPdfFontDifferences&) = delete;
    ~QuenzPdfFontDifferences() { release(array); }
};

enum : uint32_t { cid_width_single = 1, cid_width_range = 2 };

// One item of a CIDFont's W array: a single CID (first == last) or a range
// of CIDs sharing one width.
struct cid_width_item {
    uint32_t kind;
    uint32_t first;
    uint32_t last;
    uint32_t width;
};

// The items of W in array order; the first item covering a CID wins.
struct QuenzPdfCIDFontWidths {
    pdf_vector<cid_width_item> items;
};

constexpr uint64_t k_no_font_number = UINT64_MAX;
constexpr uint32_t k_no_font_generation = UINT32_MAX;

struct QuenzPdfFontInfo {
    // Key: the font dictionary's number and generation; all bits set for a
    // direct font dictionary, which is told apart by the dictionary itself
    // (held here, so it stays the same object while the record lives).
    uint64_t number = k_no_font_number;
    uint32_t generation = k_no_font_generation;
    object* direct = nullptr;  // counted
    lib_unique<char> subtype;
    lib_unique<char> base_font;
    uint32_t standard = 0;  // a standard name or alias (simple fonts)
    uint32_t simple = 1;    // Type1, MMType1, TrueType
    uint32_t missing_width = 0;
    lib_unique<char> bbox[4];  // lower-left x, lower-left y, upper-right x, upper-right y
    // Simple fonts with a FontDescriptor: Widths[code - first_char].
    uint32_t first_char = 0;
    uint32_t last_char = 0;
    pdf_vector<uint32_t> widths;
    bool has_widths = false;
    uint32_t has_encoding = 0;
    uint32_t encoding_kind = 0;      // type code of the Encoding value
    lib_unique<char> encoding_name;  // base encoding name; the CMap name of a Type0 font
    QuenzPdfToUnicodeMap* to_unicode = nullptr;
    QuenzPdfFontDifferences* differences = nullptr;
    lib_unique<char> registry;  // Type0 without ToUnicode: the descendant's CIDSystemInfo
    lib_unique<char> ordering;
    uint32_t default_width = 1000;
    QuenzPdfCIDFontWidths* cid_widths = nullptr;

    QuenzPdfFontInfo() = default;
    QuenzPdfFontInfo(const QuenzPdfFontInfo&) = delete;
    QuenzPdfFontInfo& operator=(const QuenzPdfFontInfo&) = delete;
    ~QuenzPdfFontInfo();
};

// A new empty record keyed by the font object (throws on no memory).
QuenzPdfFontInfo* NewFontInfo(object* font);
void FreeFontInfo(QuenzPdfFontInfo* info) noexcept;

// A new Differences record holding a reference to the array (throws).
QuenzPdfFontDifferences* NewDifferences(object* array);
// Frees a Differences record, releasing its array.
void FreeDifferences(QuenzPdfFontDifferences* differences) noexcept;
void FreeCIDFontW(QuenzPdfCIDFontWidths* widths) noexcept;

QuenzPdfCIDFontWidths* NewCIDFontW();  // throws
// Appends an item (throws on no memory).
void CIDFontWAddItem(QuenzPdfCIDFontWidths* widths, const cid_width_item& item);

// A copy of text in library memory (throws on no memory).
lib_unique<char> copy_text(const char* text);

}  // namespace quenz::pdf
