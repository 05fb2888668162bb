/*
 * Converts strings between UTF-8 and the PDF text encodings, and writes string objects in their
 * literal or hexadecimal form. Writing picks the form first; a literal from a caller is encoded on
 * the way, while other literals keep their bytes and are only escaped. Encoding leaves plain ASCII
 * alone and otherwise produces UTF-16BE behind a byte order mark, which decoding uses to tell the
 * two encodings apart. The internal steps throw, and write_string turns that into a code, whereas
 * decode_text_value lets the exception reach its caller.
 */
#include "text/pdf_string.h"

#include <cstdio>

#include "core/edge.h"
#include "core/utf8.h"

namespace quenz::pdf {
namespace {

// These characters have the same byte values in ASCII, UTF-8 and PDFDocEncoding, so such text
// needs no conversion. Empty text counts as plain.
bool is_plain_ascii(const uint8_t* bytes, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t b = bytes[i];
        if (!(b == 9 || b == 10 || b == 13 || (b >= 0x20 && b <= 0x7E))) return false;
    }
    return true;
}

// High byte first, as the byte order mark FE FF announces: 0x20AC is written as 20 AC.
int add_unit(QuenzPdfBuffer* out, uint32_t unit) {
    uint8_t be[2] = {static_cast<uint8_t>(unit >> 8), static_cast<uint8_t>(unit & 0xFF)};
    return buffer_add(out, be, 2);
}

// The appending steps of the written form throw a pdf_error for a failure;
// write_string answers it as its code.
void add(QuenzPdfBuffer* out, std::string_view text) {
    check(buffer_add(out, text));
}

void add_byte(QuenzPdfBuffer* out, uint8_t byte) {
    check(buffer_add_byte(out, byte));
}

// Bytes inside a literal string: the parentheses and the backslash escaped,
// and CR, which a reader would take as a line end.
void add_escaped(QuenzPdfBuffer* out, const uint8_t* bytes, uint64_t length) {
    for (uint64_t i = 0; i < length; ++i) {
        uint8_t b = bytes[i];
        if (b == '(' || b == ')' || b == '\\') {
            uint8_t esc[2] = {'\\', b};
            check(buffer_add(out, esc, 2));
        } else if (b == '\r') {
            add(out, "\\r");
        } else {
            add_byte(out, b);
        }
    }
}

// The literal body of a caller's text.
void write_caller_text_body(QuenzPdfBuffer* out, const object* s) {
    const uint8_t* bytes = string_bytes(s);
    uint32_t length = s->string.length;
    // Plain text also has its tabs and line feeds escaped, unlike the bytes that add_escaped
    // handles, so the literal stays on one line.
    if (is_plain_ascii(bytes, length)) {
        for (uint32_t i = 0; i < length; ++i) {
            uint8_t b = bytes[i];
            switch (b) {
                case '(':
                    add(out, "\\(");
                    break;
                case ')':
                    add(out, "\\)");
                    break;
                case '\\':
                    add(out, "\\\\");
                    break;
                case '\t':
                    add(out, "\\t");
                    break;
                case '\n':
                    add(out, "\\n");
                    break;
                case '\r':
                    add(out, "\\r");
                    break;
                default:
                    add_byte(out, b);
                    break;
            }
        }
        return;
    }
    scoped_buffer value;
    // Two bytes for the mark and at most two for each UTF-8 byte: one input byte gives 2, three
    // give 2 and four give a surrogate pair of 4.
    check(value.init(2 + uint64_t{length} * 2));
    check(encode_text_value(bytes, length, value.get()));
    // Escaping has to follow encoding, because either half of a UTF-16 unit can equal a
    // parenthesis, a backslash or CR: U+0128 ends in 0x28, the byte of "(".
    add_escaped(out, value.data(), value.length());
}

void append_string(QuenzPdfBuffer* out, const object* s) {
    // The hexadecimal form is tested first and writes the stored bytes as they are, without the
    // text encoding that a caller's literal goes through.
    if (s->string.form == form_hex) {
        static const char digits[] = "0123456789ABCDEF";
        add_byte(out, '<');
        const uint32_t held = string_held(s);
        for (uint32_t i = 0; i < held; ++i) {
            uint8_t b = s->string.head[i];
            char pair[2] = {digits[b >> 4], digits[b & 15]};
            check(buffer_add(out, pair, 2));
        }
        // Zero bytes the string does not hold, as digits a block at a time.
        static const std::string_view zero_digits =
            "0000000000000000000000000000000000000000000000000000000000000000";
        // The count is doubled in 64 bits so that it cannot wrap. Each pass writes a full block or
        // what is left, and a string without such zeros skips the loop.
        for (uint64_t left = 2 * uint64_t{s->string.zeros}; left != 0;) {
            const uint64_t n = left < zero_digits.size() ? left : zero_digits.size();
            add(out, zero_digits.substr(0, static_cast<size_t>(n)));
            left -= n;
        }
        add_byte(out, '>');
        return;
    }
    add_byte(out, '(');
    if (is_caller_text(s))
        write_caller_text_body(out, s);
    else
        add_escaped(out, string_bytes(s), s->string.length);
    add_byte(out, ')');
}

void add_code_point(QuenzPdfBuffer* out, uint32_t cp) {
    check(append_utf8(out, cp));
}

}  // namespace

int encode_text_value(const uint8_t* utf8, uint32_t length, QuenzPdfBuffer* out) noexcept {
    // Without a mark the result reads back as PDFDocEncoding, which agrees with ASCII for these
    // bytes.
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
        // The result needs no test here, as the pass above has already accepted the same bytes.
        next_code_point(utf8, length, &pos, &cp);
        if (cp < 0x10000) {
            rc = add_unit(out, cp);
        } else {
            // Code points above 0xFFFF are split into two halves of 10 bits. For U+1F600 v is
            // 0xF600, which gives 0xD800 + 0x3D and 0xDC00 + 0x200, the pair D83D DE00.
            uint32_t v = cp - 0x10000;
            rc = add_unit(out, 0xD800 + (v >> 10));
            if (rc == 0) rc = add_unit(out, 0xDC00 + (v & 0x3FF));
        }
    }
    return rc;
}

// The opening delimiter is written before the text is encoded, so after an error such as bad UTF-8
// the buffer may end in an unfinished string.
int write_string(QuenzPdfBuffer* out, const object* s) noexcept {
    return code_of([&] {
        append_string(out, s);
        return QUENZ_PDF_OK;
    });
}

void decode_text_value(const uint8_t* bytes, uint32_t length, QuenzPdfBuffer* out) {
    // Bytes without the mark, including a string of a single byte, are read as PDFDocEncoding
    // below. On a throw, the text decoded so far stays in the buffer.
    if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        uint32_t i = 2;
        while (i < length) {
            uint32_t left = length - i;
            // One odd byte at the end cannot form a UTF-16 unit.
            if (left < 2) throw pdf_error(QUENZ_PDF_E_BAD_UTF16);
            uint32_t unit = (uint32_t{bytes[i]} << 8) | bytes[i + 1];
            uint32_t cp;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (left < 4) throw pdf_error(QUENZ_PDF_E_BAD_UTF16);
                uint32_t low = (uint32_t{bytes[i + 2]} << 8) | bytes[i + 3];
                cp = 0x10000 + (((unit & 0x3FF) << 10) | (low & 0x3FF));
                i += 4;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // A high half takes its partner along with it, so a low half met here stands alone
                // and has no code point.
                throw pdf_error(QUENZ_PDF_E_BAD_UTF16);
            } else if (unit == 0x001B) {
                // A language escape: ESC, a language code, an optional
                // country code, ESC. It produces no text.
                if (left < 6) throw pdf_error(QUENZ_PDF_E_BAD_UTF16);
                // The span counts both ESC units: ESC "en" ESC is 2 + 2 + 2 = 6 bytes, and ESC
                // "enUS" ESC is 8. The closing ESC must be skipped as well, or the next turn would
                // take it for the start of another escape.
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
            add_code_point(out, cp);
        }
        return;
    }
    for (uint32_t i = 0; i < length; ++i) {
        uint32_t cp = pdfdoc_code_point(bytes[i]);
        // A code point of 0 marks a byte that has no character, which fails the whole string
        // instead of dropping the byte.
        if (cp == 0) throw pdf_error(QUENZ_PDF_E_BAD_PDFDOC);
        add_code_point(out, cp);
    }
}

}  // namespace quenz::pdf
