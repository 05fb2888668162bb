#include "text/pdf_string.h"

#include <cstdio>

#include "core/utf8.h"

namespace quenz::pdf {
namespace {

bool is_plain_ascii(const uint8_t* bytes, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t b = bytes[i];
        if (!(b == 9 || b == 10 || b == 13 || (b >= 0x20 && b <= 0x7E))) return false;
    }
    return true;
}

int add_unit(QuenzPdfBuffer* out, uint32_t unit) {
    uint8_t be[2] = {static_cast<uint8_t>(unit >> 8), static_cast<uint8_t>(unit & 0xFF)};
    return buffer_add(out, be, 2);
}

// The literal body of a caller's text.
int write_caller_text_body(QuenzPdfBuffer* out, const object* s) {
    const uint8_t* bytes = s->string.bytes;
    uint32_t length = s->string.length;
    if (is_plain_ascii(bytes, length)) {
        for (uint32_t i = 0; i < length; ++i) {
            uint8_t b = bytes[i];
            int rc;
            switch (b) {
                case '(':
                    rc = buffer_add(out, "\\(");
                    break;
                case ')':
                    rc = buffer_add(out, "\\)");
                    break;
                case '\\':
                    rc = buffer_add(out, "\\\\");
                    break;
                case '\t':
                    rc = buffer_add(out, "\\t");
                    break;
                case '\n':
                    rc = buffer_add(out, "\\n");
                    break;
                case '\r':
                    rc = buffer_add(out, "\\r");
                    break;
                default:
                    rc = buffer_add_byte(out, b);
                    break;
            }
            if (rc < 0) return rc;
        }
        return QUENZ_PDF_OK;
    }
    scoped_buffer value;
    int rc = value.init(2 + uint64_t{length} * 2);
    if (rc < 0) return rc;
    rc = encode_text_value(bytes, length, value.get());
    if (rc < 0) return rc;
    for (uint64_t i = 0; i < value.length(); ++i) {
        uint8_t b = value.data()[i];
        if (b == 0x28 || b == 0x29 || b == 0x5C) {
            uint8_t esc[2] = {'\\', b};
            rc = buffer_add(out, esc, 2);
        } else if (b == 0x0D) {
            rc = buffer_add(out, "\\r");
        } else {
            rc = buffer_add_byte(out, b);
        }
        if (rc < 0) return rc;
    }
    return QUENZ_PDF_OK;
}

}  // namespace

int encode_text_value(const uint8_t* utf8, uint32_t length, QuenzPdfBuffer* out) noexcept {
    if (is_plain_ascii(utf8, length)) return buffer_add(out, utf8, length);
    // Validate everything before producing anything.
    size_t pos = 0;
    uint32_t cp;
    while (pos < length) {
        if (!next_code_point(utf8, length, &pos, &cp)) return QUENZ_PDF_E_BAD_UTF8;
    }
    int rc = buffer_add(out, "\xFE\xFF");
    pos = 0;
    while (rc == 0 && pos < length) {
        next_code_point(utf8, length, &pos, &cp);
        if (cp < 0x10000) {
            rc = add_unit(out, cp);
        } else {
            uint32_t v = cp - 0x10000;
            rc = add_unit(out, 0xD800 + (v >> 10));
            if (rc == 0) rc = add_unit(out, 0xDC00 + (v & 0x3FF));
        }
    }
    return rc;
}

int write_string(QuenzPdfBuffer* out, const object* s) noexcept {
    int rc;
    if (s->string.form == form_hex) {
        static const char digits[] = "0123456789ABCDEF";
        rc = buffer_add_byte(out, '<');
        for (uint32_t i = 0; rc == 0 && i < s->string.length; ++i) {
            uint8_t b = s->string.bytes[i];
            char pair[2] = {digits[b >> 4], digits[b & 15]};
            rc = buffer_add(out, pair, 2);
        }
        if (rc == 0) rc = buffer_add_byte(out, '>');
        return rc;
    }
    rc = buffer_add_byte(out, '(');
    if (rc < 0) return rc;
    if (is_caller_text(s)) {
        rc = write_caller_text_body(out, s);
    } else {
        for (uint32_t i = 0; rc == 0 && i < s->string.length; ++i) {
            uint8_t b = s->string.bytes[i];
            if (b == '(' || b == ')' || b == '\\') {
                uint8_t esc[2] = {'\\', b};
                rc = buffer_add(out, esc, 2);
            } else if (b == '\r') {
                rc = buffer_add(out, "\\r");
            } else {
                rc = buffer_add_byte(out, b);
            }
        }
    }
    if (rc == 0) rc = buffer_add_byte(out, ')');
    return rc;
}

int decode_text_value(const uint8_t* bytes, uint32_t length, QuenzPdfBuffer* out) noexcept {
    if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        uint32_t i = 2;
        while (i < length) {
            uint32_t left = length - i;
            if (left < 2) return QUENZ_PDF_E_BAD_UTF16;
            uint32_t unit = (uint32_t{bytes[i]} << 8) | bytes[i + 1];
            uint32_t cp;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (left < 4) return QUENZ_PDF_E_BAD_UTF16;
                uint32_t low = (uint32_t{bytes[i + 2]} << 8) | bytes[i + 3];
                cp = 0x10000 + (((unit & 0x3FF) << 10) | (low & 0x3FF));
                i += 4;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return QUENZ_PDF_E_BAD_UTF16;
            } else if (unit == 0x001B) {
                // A language escape: ESC, a language code, an optional
                // country code, ESC. It produces no text.
                if (left < 6) return QUENZ_PDF_E_BAD_UTF16;
                uint32_t span = 6;
                if (!(bytes[i + 4] == 0x00 && bytes[i + 5] == 0x1B) && left >= 8 && bytes[i + 6] == 0x00 &&
                    bytes[i + 7] == 0x1B)
                    span = 8;
                i += span;
                continue;
            } else {
                cp = unit;
                i += 2;
            }
            int rc = append_utf8(out, cp);
            if (rc < 0) return rc;
        }
        return QUENZ_PDF_OK;
    }
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t cp = pdfdoc_code_point(bytes[i]);
        if (cp == 0) return QUENZ_PDF_E_BAD_PDFDOC;
        int rc = append_utf8(out, cp);
        if (rc < 0) return rc;
    }
    return QUENZ_PDF_OK;
}

}  // namespace quenz::pdf
