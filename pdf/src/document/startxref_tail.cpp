/*
 * Reads a revision's tail in one forward pass over bounded bytes, with a single position that the
 * white-space and number helpers share and advance. The result is filled in only once "%%EOF" has
 * matched, so a failed read leaves it untouched.
 */
#include "document/startxref_tail.h"

#include <cstring>

#include "syntax/char_class.h"

namespace quenz::pdf {

bool read_startxref_tail(const uint8_t* bytes, size_t length, size_t at, startxref_tail* tail) noexcept {
    constexpr size_t key_length = 9;
    if (at > length || length - at < key_length || std::memcmp(bytes + at, "startxref", key_length) != 0)
        return false;
    size_t p = at + key_length;
    auto white = [&] {
        const size_t from = p;
        while (p < length && is_white(bytes[p])) ++p;
        return p - from;
    };
    auto number = [&](uint64_t* v) {
        if (p >= length || !is_digit(bytes[p])) return false;
        *v = 0;
        while (p < length && is_digit(bytes[p])) {
            // Tested before multiplying: from 1844674407370955160, ten times that plus 9 is
            // 18446744073709551609, which still fits.
            if (*v > (UINT64_MAX - 9) / 10) return false;
            *v = *v * 10 + static_cast<unsigned>(bytes[p++] - '0');
        }
        return true;
    };
    white();
    uint64_t offset = 0;
    if (!number(&offset)) return false;
    // Each token ends in white space; a second number must repeat the
    // first, as readers that take the last one would see another file.
    for (;;) {
        // In "startxref 120 120 %%EOF" the repeat passes and "%" ends the loop; "120%%EOF" fails
        // here.
        if (white() == 0) return false;
        if (p >= length || !is_digit(bytes[p])) break;
        uint64_t again = 0;
        if (!number(&again) || again != offset) return false;
    }
    if (length - p < 5 || std::memcmp(bytes + p, "%%EOF", 5) != 0) return false;
    tail->offset = offset;
    tail->eof_end = p + 5;
    return true;
}

}  // namespace quenz::pdf
