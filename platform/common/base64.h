// Base64 as the stand-ins write and read it.
#ifndef QUENZ_PLATFORM_BASE64_H
#define QUENZ_PLATFORM_BASE64_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quenz::platform {

// One line, no line breaks. url_safe picks the "-_" alphabet.
std::string base64_encode(const uint8_t* data, size_t length, bool url_safe = false, bool pad = true);

// Reads the standard or the URL-safe alphabet, with or without "=" padding;
// white space anywhere is skipped. False for any other character, padding
// inside the text, or a length that cannot be base64.
bool base64_decode(const char* text, size_t length, std::vector<uint8_t>* out);

}  // namespace quenz::platform

#endif
