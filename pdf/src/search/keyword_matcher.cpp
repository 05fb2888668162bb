#include "search/keyword_matcher.h"

#include <algorithm>
#include <cstring>

#include "search/text_lines.h"

namespace quenz::pdf {
namespace {

// One character of the keyword: its value and byte count, or false.
bool decode_one(const uint8_t* s, size_t length, size_t pos, uint32_t* value, size_t* used) {
    uint8_t lead = s[pos];
    size_t count;
    uint32_t v;
    uint32_t minimum;
    if (lead < 0x80) {
        *value = lead;
        *used = 1;
        return true;
    }
    if ((lead & 0xE0) == 0xC0) {
        count = 2, v = lead & 0x1Fu, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 3, v = lead & 0x0Fu, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 4, v = lead & 0x07u, minimum = 0x10000;
    } else {
        return false;
    }
    if (length - pos < count) return false;
    for (size_t i = 1; i < count; ++i) {
        if ((s[pos + i] & 0xC0) != 0x80) return false;
        v = v << 6 | (s[pos + i] & 0x3Fu);
    }
    if (v < minimum || v > 0x10FFFF) return false;
    *value = v;
    *used = count;
    return true;
}

}  // namespace

bool make_keyword(const char* keyword, keyword_record* out) {
    const auto* s = reinterpret_cast<const uint8_t*>(keyword);
    size_t length = std::strlen(keyword);
    out->points.clear();
    for (size_t pos = 0; pos < length;) {
        uint32_t value = 0;
        size_t used = 0;
        if (!decode_one(s, length, pos, &value, &used)) return false;
        out->points.push_back(value);
        pos += used;
    }
    if (out->points.empty()) return false;
    const pdf_vector<uint32_t>& p = out->points;
    size_t n = p.size();
    out->next.assign(n, -1);
    int64_t k = -1;
    for (size_t i = 0; i + 1 < n; ++i) {
        while (k >= 0 && p[i] != p[static_cast<size_t>(k)]) k = out->next[static_cast<size_t>(k)];
        ++k;
        out->next[i + 1] = p[i + 1] == p[static_cast<size_t>(k)] ? out->next[static_cast<size_t>(k)]
                                                                 : static_cast<int32_t>(k);
    }
    return true;
}

bool KMPSearchOneLine(const keyword_record& keyword, const text_line& line, uint32_t* resume,
                      line_match* match) {
    const uint32_t n = keyword.size();
    const uint32_t items = line.item_count();
    if (*resume > items || items - *resume < n) return false;
    int64_t j = 0;
    for (uint32_t i = *resume; i < items; ++i) {
        const text_item& item = line.items[i];
        for (uint32_t k = 0; k < item.point_count; ++k) {
            uint32_t c = line.points[item.first_point + k];
            while (j >= 0 && c != keyword.points[static_cast<size_t>(j)])
                j = keyword.next[static_cast<size_t>(j)];
            ++j;
            if (j < static_cast<int64_t>(n)) continue;
            // The item holding the first matched code point: walk back
            // over the n code points of the match.
            uint32_t first = i;
            uint32_t back = n - (k + 1);  // matched code points before this item
            while (back > 0 && first > *resume) {
                --first;
                back -= std::min(back, line.items[first].point_count);
            }
            match->first = first;
            match->last = i;
            // The search goes on behind the item even when the match ends
            // inside it: resuming within it would find the same match again.
            *resume = i + 1;
            return true;
        }
    }
    *resume = items > n + 1 ? items - n - 1 : 0;
    return false;
}

}  // namespace quenz::pdf
