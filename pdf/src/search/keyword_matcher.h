// The keyword as code points with its Knuth-Morris-Pratt failure table,
// and the search of one text line for it.
#pragma once

#include <cstdint>

#include "core/allocator.h"

namespace quenz::pdf {

struct text_line;  // search/text_lines.h

struct keyword_record {
    pdf_vector<uint32_t> points;
    pdf_vector<int32_t> next;  // failure table, one entry per code point
    // At most one point per byte of a keyword shorter than 2 GiB.
    uint32_t size() const noexcept { return static_cast<uint32_t>(points.size()); }
};

// Decodes the UTF-8 keyword (one to four bytes per character, shortest
// forms only, values up to U+10FFFF) and builds the failure table: false
// for bytes that are not such UTF-8 or an empty keyword.
bool make_keyword(const char* keyword, keyword_record* out);

// A match found in a line: the items first..last (inclusive).
struct line_match {
    uint32_t first;
    uint32_t last;
};

// Searches the line's code points from the item `*resume` on. On a match,
// *resume becomes the item after the match. Without one, *resume becomes
// max(0, items - n - 1), so a match growing over the line's end is found
// when more text arrives; false then, and also when fewer than n items
// remain (*resume unchanged).
bool KMPSearchOneLine(const keyword_record& keyword, const text_line& line, uint32_t* resume,
                      line_match* match);

}  // namespace quenz::pdf
