// Character classes of PDF syntax.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quenz::pdf {

constexpr bool is_white(int c) {
    return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32;
}
constexpr bool is_delimiter(int c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}
constexpr bool is_eol(int c) {
    return c == '\r' || c == '\n';
}
constexpr bool is_digit(int c) {
    return c >= '0' && c <= '9';
}
constexpr int hex_value(int c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

// The byte a one-character escape of a literal string stands for (a
// backslash before n, r, t, b, f, "(", ")" or another backslash), or -1 when
// `c` is none of them: octal digits and line ends are the caller's.
constexpr int simple_escape(int c) {
    switch (c) {
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case '(':
        case ')':
        case '\\':
            return c;
        default:
            return -1;
    }
}

// The position behind the white space and comments from `at` on in
// bytes[0, length): a comment runs from "%" through its end of line (line
// feed, carriage return, or both), or to the end of the bytes.
inline size_t skip_white_and_comments(const uint8_t* bytes, size_t length, size_t at) noexcept {
    while (at < length) {
        if (is_white(bytes[at])) {
            ++at;
        } else if (bytes[at] == '%') {
            while (at < length && bytes[at] != '\n' && bytes[at] != '\r') ++at;
            if (at < length && bytes[at] == '\r') ++at;
            if (at < length && bytes[at] == '\n') ++at;
        } else {
            break;
        }
    }
    return at;
}

}  // namespace quenz::pdf
