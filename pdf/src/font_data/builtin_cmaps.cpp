/*
 * Turns the bytes of a shown string into CIDs: find_builtin_cmap picks a table by name,
 * match_codespace cuts one code off the bytes, and builtin_cmap_cid maps that code. The caller
 * moves on by the matched length. The functions keep no state and only read constant tables.
 */
#include "font_data/builtin_cmaps.h"

#include <cstring>

#include "font_data/no_value.h"

namespace quenz::pdf {

const QuenzPdfBuiltInCMap* find_builtin_cmap(const char* name) noexcept {
    if (name == nullptr) return nullptr;
    size_t length = std::strlen(name);
    for (const QuenzPdfBuiltInCMap& cmap : g_BuiltInCMaps) {
        // Horizontal names end in "H"; the vertical twin differs only there.
        if (std::strlen(cmap.name) != length || std::strncmp(name, cmap.name, length - 1) != 0) continue;
        // "GBK-EUC-V" gets the entry named "GBK-EUC-H", so the writing direction has to be taken
        // from the requested name, not from the entry.
        if (name[length - 1] == 'H' || name[length - 1] == 'V') return &cmap;
    }
    return nullptr;
}

bool match_codespace(const codespace_range* ranges, uint32_t count, const uint8_t* bytes, size_t available,
                     uint32_t* code, uint32_t* length) noexcept {
    if (ranges == nullptr || bytes == nullptr) return false;
    for (uint32_t r = 0; r < count; ++r) {
        const codespace_range& range = ranges[r];
        uint32_t n = range.byte_count;
        if (n < 1 || n > 4 || available < n) continue;
        uint32_t value = 0;
        bool inside = true;
        for (uint32_t i = 0; i < n && inside; ++i) {
            unsigned shift = 8 * (n - 1 - i);
            uint32_t low = (range.low >> shift) & 0xFF, high = (range.high >> shift) & 0xFF;
            // Bytes are compared one by one, not as a whole value: in a range 0x8140 to 0xFEFE the
            // bytes 90 20 fail, since 0x20 is below 0x40, although 0x9020 lies between the bounds.
            inside = bytes[i] >= low && bytes[i] <= high;
            value = (value << 8) | bytes[i];
        }
        if (inside) {
            *code = value;
            *length = n;
            return true;
        }
    }
    return false;
}

uint32_t builtin_cmap_cid(const QuenzPdfBuiltInCMap& cmap, uint32_t code) noexcept {
    uint32_t low = 0, high = cmap.single_count;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        const cid_single& entry = cmap.singles[middle];
        if (entry.code == code) return entry.cid;
        if (code < entry.code) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    // The last range that starts at or below the code is the only one that
    // can cover it.
    low = 0;
    high = cmap.range_count;
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        if (cmap.ranges[middle].low <= code) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    // Zero means the code lies below the first range or there are no ranges; low - 1 would wrap.
    if (low == 0) return k_no_value;
    const cid_range& range = cmap.ranges[low - 1];
    // With ranges starting at 0x20, 0xA1A1 and 0xA2A1, code 0xA1B0 ends the search at low = 2 and
    // gets the second range's cid + 15, if its high reaches that far.
    return code <= range.high ? range.cid + (code - range.low) : k_no_value;
}

}  // namespace quenz::pdf
