/*
 * Decodes DER one element at a time inside bounds given by the caller, and wraps content into a
 * new element. The bounds and form checks sit in read; read_exact, children and the cursor methods
 * go through it, so a rule changed there changes for them too. Decoded elements point into the
 * caller's buffer, which must outlive them; wrap copies its input.
 */
#include "der_walker.h"

namespace quenz::platform::der {

// Fills a local and copies it out at the end, so *out is untouched on failure.
bool read(const uint8_t* p, size_t available, tlv* out) {
    if (p == nullptr || out == nullptr || available < 2) return false;
    size_t pos = 0;
    const uint8_t id = p[pos++];
    tlv t;
    t.start = p;
    t.cls = id & 0xC0;
    t.constructed = (id & 0x20) != 0;
    uint32_t number = id & 0x1F;
    if (number == 0x1F) {
        // High tag number form: base-128 digits, no leading 0x80 digit.
        number = 0;
        // Each digit adds seven bits: 0x81 0x00 gives (1 << 7) | 0 = 128.
        for (int digits = 0;; ++digits) {
            if (pos >= available || digits >= 4) return false;
            const uint8_t b = p[pos++];
            if (digits == 0 && b == 0x80) return false;
            number = (number << 7) | (b & 0x7F);
            if ((b & 0x80) == 0) break;
        }
        // Numbers below 31 fit the one-octet form, so the long form is refused for them.
        if (number < 0x1F) return false;
    }
    t.number = number;
    if (pos >= available) return false;
    const uint8_t first = p[pos++];
    size_t length = 0;
    if (first < 0x80) {
        length = first;
    } else {
        const int count = first & 0x7F;
        if (count == 0 || count > 4) return false;  // indefinite or absurd
        if (pos + static_cast<size_t>(count) > available) return false;
        if (p[pos] == 0) return false;  // leading zero octet
        for (int i = 0; i < count; ++i) length = (length << 8) | p[pos++];
        if (length < 0x80) return false;  // short form was required
    }
    t.header_length = pos;
    // Subtracting is sound because pos <= available here; pos + length could wrap with a 32-bit
    // size_t.
    if (length > available - pos) return false;
    t.content = p + pos;
    t.content_length = length;
    *out = t;
    return true;
}

bool read_exact(const uint8_t* p, size_t length, tlv* out) {
    tlv t;
    if (!read(p, length, &t) || t.total_length() != length) return false;
    *out = t;
    return true;
}

bool children(const tlv& parent, std::vector<tlv>* out) {
    if (!parent.constructed || out == nullptr) return false;
    out->clear();
    reader r(parent);
    // On failure *out keeps the elements read before the bad one.
    while (!r.at_end()) {
        tlv t;
        if (!r.next(&t)) return false;
        out->push_back(t);
    }
    return true;
}

std::vector<uint8_t> wrap(uint8_t identifier, const std::vector<uint8_t>& content) {
    std::vector<uint8_t> out;
    out.reserve(content.size() + 6);
    out.push_back(identifier);
    const size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<uint8_t>(n));
    } else {
        int count = 0;
        // For 300 bytes count is 2, giving 0x82 0x01 0x2C.
        for (size_t v = n; v != 0; v >>= 8) ++count;
        out.push_back(static_cast<uint8_t>(0x80 | count));
        for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(n >> (8 * i)));
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

bool reader::next(tlv* out) {
    if (p_ >= end_) return false;
    tlv t;
    if (!read(p_, static_cast<size_t>(end_ - p_), &t)) return false;
    p_ += t.total_length();
    *out = t;
    return true;
}

bool reader::next_if(int cls, uint32_t number, tlv* out) {
    if (p_ >= end_) return false;
    tlv t;
    // A tag mismatch leaves the cursor where it was, so the caller can try another tag.
    if (!read(p_, static_cast<size_t>(end_ - p_), &t) || !t.is(cls, number)) return false;
    p_ += t.total_length();
    *out = t;
    return true;
}

}  // namespace quenz::platform::der
