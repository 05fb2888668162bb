/*
 * Checks bytes for well-formed UTF-8 and makes repaired copies of them. Both public functions walk
 * the input with one shared helper, which answers the length of the sequence at a position or 0,
 * so the check and the repair agree on what is well formed.
 */
#include "qv/base/utf8_text.h"

namespace qv::base {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed sequence starting at text[i], or 0.
std::size_t sequence_length(const unsigned char* text, std::size_t length, std::size_t i) noexcept {
    const unsigned char c = text[i];
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;   // no overlong forms
        if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;   // no overlong forms
        if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // Comes before any later byte is read. Both callers keep i below length, so the subtraction
    // cannot wrap.
    if (length - i < n) return 0;
    if (text[i + 1] < low || text[i + 1] > high) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (text[i + k] < 0x80 || text[i + k] > 0xBF) return 0;
    return n;
}

}  // namespace

bool is_valid_utf8(const char* text, std::size_t length) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; i < length;) {
        const std::size_t n = sequence_length(p, length, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string valid_utf8(const char* text, std::size_t length) {
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    std::string out;
    // Only a starting size: a bad byte becomes three, so the result can outgrow it.
    out.reserve(length);
    for (std::size_t i = 0; i < length;) {
        const std::size_t n = sequence_length(p, length, i);
        if (n == 0) {
            out.append(kReplacement);
            // Steps one byte, not a whole sequence: a cut-off E4 BD at the end gives two marks, as
            // BD cannot start a sequence either.
            ++i;
        } else {
            out.append(text + i, n);
            i += n;
        }
    }
    return out;
}

}  // namespace qv::base
