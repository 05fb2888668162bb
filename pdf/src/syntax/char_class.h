// Character classes of PDF syntax.
#pragma once

#include <cstdint>

namespace quenz::pdf {

constexpr bool is_white(int c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
constexpr bool is_delimiter(int c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}
constexpr bool is_eol(int c) { return c == '\r' || c == '\n'; }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr int hex_value(int c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

}  // namespace quenz::pdf
