/*
 * Converts between bytes and base64 text. Encoding takes three bytes at a time as one 24-bit
 * number and cuts it into four 6-bit indexes into the chosen alphabet; a tail of one or two bytes
 * gets its own branch. Decoding runs the other way, shifting characters into an accumulator and
 * emitting three bytes per four of them, then settles the tail and the padding once the text ends.
 */
#include "base64.h"

namespace quenz::platform {
namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Accepts both alphabets at once, so a decoder needs no flag: '+' and '-' both give 62. -1 marks a
// character of neither.
int value_of(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

}  // namespace

std::string base64_encode(const uint8_t* data, size_t length, bool url_safe, bool pad) {
    const char* alphabet = url_safe ? kUrlSafe : kStandard;
    std::string out;
    // Rounds up to whole groups, so 4 bytes reserve 8 characters; without padding this is an upper
    // bound.
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    const size_t rest = length - i;
    if (rest == 1) {
        const uint32_t v = uint32_t{data[i]} << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        if (pad) out += "==";
    } else if (rest == 2) {
        const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        if (pad) out += '=';
    }
    return out;
}

bool base64_decode(const char* text, size_t length, std::vector<uint8_t>* out) {
    if (out == nullptr || (text == nullptr && length > 0)) return false;
    // Filled locally and swapped in at the end, so a failed decode leaves *out as it was.
    std::vector<uint8_t> result;
    result.reserve(length / 4 * 3 + 3);
    uint32_t acc = 0;
    int have = 0;        // sextets in acc
    size_t symbols = 0;  // data characters seen
    size_t padding = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (is_space(c)) continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        if (padding > 0) return false;  // data after padding
        const int v = value_of(c);
        if (v < 0) return false;
        ++symbols;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        if (++have == 4) {
            result.push_back(static_cast<uint8_t>(acc >> 16));
            result.push_back(static_cast<uint8_t>(acc >> 8));
            result.push_back(static_cast<uint8_t>(acc));
            acc = 0;
            have = 0;
        }
    }
    // One leftover character carries 6 bits, too few for a byte.
    if (have == 1) return false;
    // Padding may be absent, but when present it must complete a group: "TQ==" has 2 + 2
    // characters and passes, "TQ=" has 3 and fails.
    if (padding > 0 && (padding > 2 || (symbols + padding) % 4 != 0)) return false;
    // Two characters hold 12 bits, of which the top 8 are data: "TQ" is 19, 16, so acc is 1232 and
    // 1232 >> 4 is 77, 'M'. Three hold 18 bits, giving two bytes and 2 spare bits.
    if (have == 2) {
        result.push_back(static_cast<uint8_t>(acc >> 4));
    } else if (have == 3) {
        result.push_back(static_cast<uint8_t>(acc >> 10));
        result.push_back(static_cast<uint8_t>(acc >> 2));
    }
    out->swap(result);
    return true;
}

}  // namespace quenz::platform
