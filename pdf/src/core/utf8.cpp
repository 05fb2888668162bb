/*
 * Turns UTF-8 bytes into code points and back. Both the lenient check and the strict reader run on
 * one decoder and differ only in whether surrogates pass. Positions move only past a character
 * that decoded whole, so after a failure the position still points at the bad one.
 */
#include "core/utf8.h"

#include "quenz_pdf.h"

namespace quenz::pdf {
namespace {

inline bool is_continuation(uint8_t b) {
    return (b & 0xC0) == 0x80;
}

// One character at bytes[*pos]; surrogates pass or fail by the flag.
bool decode_one(const uint8_t* bytes, size_t length, size_t* pos, uint32_t* cp, bool allow_surrogates) {
    // The caller guarantees *pos < length; the lead byte is read unchecked, and the subtraction
    // below relies on it.
    size_t i = *pos;
    uint8_t lead = bytes[i];
    if (lead < 0x80) {
        *cp = lead;
        *pos = i + 1;
        return true;
    }
    size_t need;
    uint32_t value, minimum;
    if (lead >= 0xC0 && lead <= 0xDF) {
        need = 1, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
        need = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
        // A continuation byte (80 to BF) or F8 and above cannot start a character.
        return false;
    }
    if (length - i - 1 < need) return false;
    for (size_t k = 1; k <= need; ++k) {
        uint8_t b = bytes[i + k];
        if (!is_continuation(b)) return false;
        // Each continuation byte adds six bits: E2 82 AC gives 2, then 0x82, then 0x20AC.
        value = (value << 6) | (b & 0x3F);
    }
    // The minimum refuses overlong forms: C0 80 decodes to 0, below 0x80. F4 90 80 80 gives
    // 0x110000 and fails the upper bound.
    if (value < minimum || value > 0x10FFFF) return false;
    if (!allow_surrogates && value >= 0xD800 && value <= 0xDFFF) return false;
    *cp = value;
    *pos = i + 1 + need;
    return true;
}

}  // namespace

bool is_utf8(const uint8_t* bytes, size_t length) noexcept {
    size_t pos = 0;
    uint32_t cp;
    while (pos < length) {
        if (!decode_one(bytes, length, &pos, &cp, true)) return false;
    }
    return true;
}

bool next_code_point(const uint8_t* bytes, size_t length, size_t* pos, uint32_t* code_point) noexcept {
    if (*pos >= length) return false;
    return decode_one(bytes, length, pos, code_point, false);
}

// Takes the shortest form, so 0x20AC becomes E2 82 AC. The range is not checked here, so the
// caller passes at most 0x10FFFF.
int append_utf8(QuenzPdfBuffer* buffer, uint32_t cp) noexcept {
    uint8_t out[4];
    size_t n;
    if (cp < 0x80) {
        out[0] = static_cast<uint8_t>(cp), n = 1;
    } else if (cp < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | (cp >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (cp & 0x3F)), n = 2;
    } else if (cp < 0x10000) {
        out[0] = static_cast<uint8_t>(0xE0 | (cp >> 12));
        out[1] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (cp & 0x3F)), n = 3;
    } else {
        out[0] = static_cast<uint8_t>(0xF0 | (cp >> 18));
        out[1] = static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F));
        out[3] = static_cast<uint8_t>(0x80 | (cp & 0x3F)), n = 4;
    }
    return buffer_add(buffer, out, n);
}

int is_utf8_string(const uint8_t* bytes, int length) {
    if (length < 0) return 0;
    // An empty string is valid even with a null pointer, so this test stands before the pointer
    // test.
    if (length == 0) return 1;
    if (!bytes) return 0;
    return is_utf8(bytes, static_cast<size_t>(length)) ? 1 : 0;
}

}  // namespace quenz::pdf
