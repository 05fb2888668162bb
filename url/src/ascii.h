// Character classes of the protocol texts (URIs, HTTP heads): ASCII only,
// whatever the host's locale says.
#ifndef QUENZ_URL_ASCII_H
#define QUENZ_URL_ASCII_H

namespace quenz::url {

inline bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// The value of a hexadecimal digit, -1 for any other character.
inline int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace quenz::url

#endif
