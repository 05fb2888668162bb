// Halving search over a table sorted by its `name` member in byte order
// (strcmp compares bytes as unsigned char).
#pragma once

#include <cstdint>
#include <cstring>

namespace quenz::pdf {

template <class Entry>
const Entry* find_sorted_name(const Entry* table, uint32_t count, const char* name) noexcept {
    if (table == nullptr || name == nullptr) return nullptr;
    uint32_t low = 0, high = count;  // the name, if present, lies in [low, high)
    while (low < high) {
        uint32_t middle = low + (high - low) / 2;
        int order = std::strcmp(name, table[middle].name);
        if (order == 0) return &table[middle];
        if (order < 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return nullptr;
}

}  // namespace quenz::pdf
