// Shown text laid out for the search: lines of items, one item per
// character code with its code points and its box in text-line space.
#pragma once

#include <cstdint>

#include "core/allocator.h"
#include "search/keyword_matcher.h"

namespace quenz::pdf {

struct text_item {
    uint32_t first_point;  // into the line's code points
    uint32_t point_count;  // at least one
    double x1, y1, x2, y2;
};

struct text_line {
    pdf_vector<uint32_t> points;
    pdf_vector<text_item> items;
    // Each item has points, and an item is refused when its first point's
    // index would not fit 32 bits.
    uint32_t item_count() const noexcept { return static_cast<uint32_t>(items.size()); }
};

struct text_box {
    double x1, y1, x2, y2;
};

// The lines not yet searched. Shown text goes to the current line; a new
// line is appended at a line move, and the current line moves only when a
// search pass goes over the lines.
class text_string_buffer {
public:
    text_string_buffer() { lines_.reserve(4); }

    // AddNewLine: an empty line behind the others.
    void add_new_line() { lines_.emplace_back(); }

    // The line shown text goes to (one is made when there is none).
    text_line& current_line();

    // A search pass over the lines (dropping those too short for the
    // keyword first). True with the box of the matched items when a match
    // is found; false when the lines hold none (yet).
    bool search_pass(const keyword_record& keyword, text_box* box);

    uint32_t line_count() const noexcept { return static_cast<uint32_t>(lines_.size()); }

private:
    bool search_from_current(const keyword_record& keyword, text_box* box);

    pdf_vector<text_line> lines_;
    uint32_t current_ = 0;
    uint32_t resume_ = 0;
    // The current line's items before this one end a match already
    // reported: a search that steps back never goes behind it.
    uint32_t reported_ = 0;
};

}  // namespace quenz::pdf
