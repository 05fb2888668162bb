#include "stamp_index.h"

#include <climits>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform_compatibility.h"
#include "trace.h"

namespace quenz::app::stamp {

namespace {

constexpr char kEntrySeparator[] = "||";
constexpr char kFieldSeparator[] = "&";
constexpr unsigned char kVersion = 0x01;
constexpr std::size_t kHeaderSize = 5;

// The pieces of `text` between separators. A piece that would be empty
// (the text starts with the separator, or two stand together) is dropped,
// except that a text ending with the separator gets an empty last piece.
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) break;
        if (at > start) pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    // `start` moves only past separators: at the end and not 0, the text
    // ends with one.
    if (start < text.size()) {
        pieces.push_back(text.substr(start));
    } else if (start != 0) {
        pieces.push_back(std::string_view());
    }
    return pieces;
}

// Digit by digit in unsigned 32-bit arithmetic, characters taken as signed
// bytes and not tested for being digits; a leading "-" makes every
// following character subtract.
unsigned int number_of(std::string_view text) {
    uint32_t value = 0;
    bool negative = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int c = static_cast<signed char>(text[i]);
        if (i == 0 && c == '-') {
            negative = true;
            continue;
        }
        const uint32_t digit = static_cast<uint32_t>(c - '0');
        value = negative ? value * 10u - digit : value * 10u + digit;
    }
    return value;
}

}  // namespace

std::string _encode_stamp_info_mapping(const stamp_index& index) {
    std::string text;
    for (const auto& [slot, name] : index) {
        char number[32];
        __sprintf_s(__FILE__, __LINE__, number, "%u", slot);
        text += name;
        text += kFieldSeparator;
        text += number;
        text += kEntrySeparator;
    }
    if (!text.empty()) text.resize(text.size() - (sizeof kEntrySeparator - 1));
    if (text.size() > static_cast<std::size_t>(INT_MAX) - kHeaderSize)
        throw std::length_error("the seal index would be longer than a data object can be");
    const uint32_t total = static_cast<uint32_t>(text.size() + kHeaderSize);
    std::string object;
    object.reserve(total);
    for (int i = 0; i < 4; ++i) object.push_back(static_cast<char>((total >> (8 * i)) & 0xFFu));
    object.push_back(static_cast<char>(kVersion));
    object += text;
    return object;
}

stamp_index _parse_stamp_info_mapping(const void* bytes, std::size_t size) {
    stamp_index index;
    if (bytes == nullptr || size < kHeaderSize) return index;
    const auto* b = static_cast<const unsigned char*>(bytes);
    const uint32_t total = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    if (total < kHeaderSize) return index;
    const std::size_t end = total < size ? total : size;
    const std::string_view text(reinterpret_cast<const char*>(b) + kHeaderSize, end - kHeaderSize);
    for (std::string_view piece : split(text, kEntrySeparator)) {
        const std::vector<std::string_view> parts = split(piece, kFieldSeparator);
        if (parts.size() < 2) {
            STAMP_COUNTED(trace_level::error, "_parse_stamp_info_mapping", "Bad stamp info: ", piece.data(),
                          piece.size(), ", skip it.");
            continue;
        }
        index[number_of(parts[1])] = std::string(parts[0]);
    }
    return index;
}

}  // namespace quenz::app::stamp
