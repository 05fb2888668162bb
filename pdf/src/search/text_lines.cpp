#include "search/text_lines.h"

#include <algorithm>

namespace quenz::pdf {

text_line& text_string_buffer::current_line() {
    if (lines_.empty()) add_new_line();
    if (current_ >= lines_.size()) current_ = static_cast<uint32_t>(lines_.size() - 1);
    return lines_[current_];
}

bool text_string_buffer::search_pass(const keyword_record& keyword, text_box* box) {
    const uint32_t n = keyword.size();
    // The lines before the current one were searched to their end.
    lines_.erase(lines_.begin(), lines_.begin() + std::min<size_t>(current_, lines_.size()));
    current_ = 0;
    if (lines_.empty()) return false;
    auto left_in_first = [&] { return lines_[0].item_count() - std::min(resume_, lines_[0].item_count()); };
    if (lines_.size() == 1) {
        if (left_in_first() < n) return false;
        return search_from_current(keyword, box);
    }
    if (left_in_first() >= n) return search_from_current(keyword, box);
    // Drop the lines too short to hold the keyword, except the last one,
    // which may still grow.
    lines_.erase(lines_.begin());
    resume_ = reported_ = 0;
    size_t last = lines_.size() - 1;
    size_t kept = 0;
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (i != last && lines_[i].item_count() < n) continue;
        if (kept != i) lines_[kept] = std::move(lines_[i]);
        ++kept;
    }
    lines_.resize(kept);
    if (lines_.size() == 1 && lines_[0].item_count() < n) return false;
    return search_from_current(keyword, box);
}

bool text_string_buffer::search_from_current(const keyword_record& keyword, text_box* box) {
    for (;;) {
        line_match match{};
        const text_line& line = lines_[current_];
        if (KMPSearchOneLine(keyword, line, &resume_, &match)) {
            reported_ = resume_;
            *box = {line.items[match.first].x1, line.items[match.first].y1, line.items[match.first].x2,
                    line.items[match.first].y2};
            for (uint32_t i = match.first + 1; i <= match.last; ++i) {
                const text_item& item = line.items[i];
                box->x1 = std::min(box->x1, item.x1);
                box->y1 = std::min(box->y1, item.y1);
                box->x2 = std::max(box->x2, item.x2);
                box->y2 = std::max(box->y2, item.y2);
            }
            return true;
        }
        // A search without a match steps back to catch a match growing
        // over the line's end; behind the last match reported it would
        // find that match again (a keyword of one code point, or one found
        // inside one item).
        resume_ = std::max(resume_, reported_);
        if (current_ + 1 >= lines_.size()) return false;
        ++current_;
        resume_ = reported_ = 0;
    }
}

}  // namespace quenz::pdf
