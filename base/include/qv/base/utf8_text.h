// Whether bytes are well-formed UTF-8, and a text made so, for texts that
// go into JSON and logs: jsoncpp's writer turns a byte that belongs to no
// well-formed sequence into U+FFFD without a word.
#ifndef QV_BASE_UTF8_TEXT_H
#define QV_BASE_UTF8_TEXT_H

#include <cstddef>
#include <string>

namespace qv::base {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
bool is_valid_utf8(const char* text, std::size_t length) noexcept;
inline bool is_valid_utf8(const std::string& text) noexcept {
    return is_valid_utf8(text.data(), text.size());
}

// The text with each byte that does not belong to a well-formed sequence
// replaced by U+FFFD.
std::string valid_utf8(const char* text, std::size_t length);
inline std::string valid_utf8(const std::string& text) {
    return valid_utf8(text.data(), text.size());
}

}  // namespace qv::base

#endif
