#include "search/inline_image.h"

#include <cstring>

#include "core/edge.h"
#include "syntax/char_class.h"

namespace quenz::pdf {
namespace {

bool named(const char* text, const char* abbreviated, const char* full) {
    return std::strcmp(text, abbreviated) == 0 || std::strcmp(text, full) == 0;
}

// A number token written as a whole number of at most 18 digits.
bool whole_number(const QuenzPdfContentToken& t, int64_t* out) {
    if (t.kind != k_content_number) return false;
    const char* p = t.payload.text;
    if (*p == '+') ++p;
    int64_t v = 0;
    int digits = 0;
    for (; *p != 0; ++p, ++digits) {
        if (!is_digit(*p) || digits == 18) return false;
        v = v * 10 + (*p - '0');
    }
    if (digits == 0) return false;
    *out = v;
    return true;
}

// The components of a colour space that needs no resources: a device
// space by name, or an array whose family tells. 0 when unknown (a name
// of the page's resources, ICCBased, DeviceN…).
int components_of(const QuenzPdfContentToken& cs) {
    const QuenzPdfContentToken* family = &cs;
    if (cs.kind == k_content_array) {
        if (cs.payload.elements->count == 0) return 0;
        family = cs.payload.elements->tokens[0];
    }
    if (family->kind != k_content_name) return 0;
    const char* n = family->payload.text;
    if (named(n, "G", "DeviceGray") || std::strcmp(n, "CalGray") == 0 || std::strcmp(n, "Separation") == 0)
        return 1;
    if (named(n, "I", "Indexed")) return 1;
    if (named(n, "RGB", "DeviceRGB") || std::strcmp(n, "CalRGB") == 0 || std::strcmp(n, "Lab") == 0) return 3;
    if (named(n, "CMYK", "DeviceCMYK")) return 4;
    return 0;
}

// "EI" at bytes[at] followed by what ends a token (or the end).
bool ei_at(const uint8_t* bytes, size_t length, size_t at, bool delimiter_ends) {
    if (length - at < 2 || bytes[at] != 'E' || bytes[at + 1] != 'I') return false;
    if (at + 2 == length) return true;
    const uint8_t next = bytes[at + 2];
    return is_white(next) || (delimiter_ends && is_delimiter(next));
}

// Behind the EI that follows data ending at `end` (after white space), or
// 0 when none follows.
size_t ei_behind(const uint8_t* bytes, size_t length, size_t end) {
    while (end < length && is_white(bytes[end])) ++end;
    return end < length && ei_at(bytes, length, end, true) ? end + 2 : 0;
}

// The first EI from `start` on with white space before it and white space
// or the end behind it: binary data rarely holds one so framed.
size_t scanned_end(const uint8_t* bytes, size_t length, size_t start) {
    for (size_t at = start; at + 2 <= length; ++at) {
        const void* e = std::memchr(bytes + at, 'E', length - at - 1);
        if (!e) break;
        at = static_cast<size_t>(static_cast<const uint8_t*>(e) - bytes);
        if (at > 0 && is_white(bytes[at - 1]) && ei_at(bytes, length, at, false)) return at + 2;
    }
    throw pdf_error(QUENZ_PDF_E_BAD_CONTENT);
}

// The position behind the first `marker` from `start` on, or 0.
size_t behind_marker(const uint8_t* bytes, size_t length, size_t start, const char* marker) {
    const size_t n = std::strlen(marker);
    for (size_t at = start; at + n <= length; ++at)
        if (std::memcmp(bytes + at, marker, n) == 0) return at + n;
    return 0;
}

}  // namespace

void inline_image_shape::take(const char* key, const QuenzPdfContentToken& value) noexcept {
    if (named(key, "W", "Width")) {
        if (!whole_number(value, &width_)) width_ = -1;
    } else if (named(key, "H", "Height")) {
        if (!whole_number(value, &height_)) height_ = -1;
    } else if (named(key, "BPC", "BitsPerComponent")) {
        if (!whole_number(value, &bits_)) bits_ = -1;
    } else if (named(key, "L", "Length")) {
        if (!whole_number(value, &length_)) length_ = -1;
    } else if (named(key, "CS", "ColorSpace")) {
        components_ = components_of(value);
    } else if (named(key, "IM", "ImageMask")) {
        image_mask_ = value.kind == k_content_boolean && value.payload.boolean == 1;
    } else if (named(key, "F", "Filter")) {
        const QuenzPdfContentToken* first = &value;
        if (value.kind == k_content_array) {
            if (value.payload.elements->count == 0) {
                encoding_ = encoding::none;
                return;
            }
            first = value.payload.elements->tokens[0];
        }
        if (first->kind != k_content_name) {
            encoding_ = encoding::other;
            return;
        }
        const char* n = first->payload.text;
        encoding_ = named(n, "AHx", "ASCIIHexDecode")  ? encoding::hex
                    : named(n, "A85", "ASCII85Decode") ? encoding::ascii85
                                                       : encoding::other;
    }
}

int64_t inline_image_shape::sample_bytes() const noexcept {
    // An image mask has one component of one bit.
    const int64_t bits = image_mask_ ? 1 : bits_;
    const int64_t components = image_mask_ ? 1 : components_;
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) return -1;
    if (components == 0 || width_ <= 0 || height_ <= 0) return -1;
    // Every factor is below 2^32 here and the content below 4 GiB: a count
    // past that is no count of these data.
    constexpr int64_t limit = int64_t{1} << 32;
    if (width_ >= limit || height_ >= limit) return -1;
    const int64_t row = (width_ * components * bits + 7) / 8;
    if (row >= limit || row > (limit - 1) / height_) return -1;
    return row * height_;
}

size_t inline_image_shape::end_of_data(const uint8_t* bytes, size_t length, size_t start) const {
    // Where the data ends by the entries, when they tell.
    size_t counted = 0;
    bool known = false;
    if (length_ >= 0 && static_cast<uint64_t>(length_) <= length - start) {
        counted = start + static_cast<size_t>(length_);
        known = true;
    } else if (encoding_ == encoding::none) {
        const int64_t n = sample_bytes();
        known = n >= 0 && static_cast<uint64_t>(n) <= length - start;
        if (known) counted = start + static_cast<size_t>(n);
    } else if (encoding_ != encoding::other) {
        counted = behind_marker(bytes, length, start, encoding_ == encoding::hex ? ">" : "~>");
        known = counted != 0;
    }
    if (known) {
        if (size_t end = ei_behind(bytes, length, counted)) return end;
    }
    return scanned_end(bytes, length, start);
}

}  // namespace quenz::pdf
