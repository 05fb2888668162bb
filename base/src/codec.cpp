#include "qv/base/codec.h"

namespace qv::base::codec {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

unsigned base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0' + 52);
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return 0;
}

unsigned hex_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A' + 10);
    return 0;
}

}  // namespace

std::string base64::encode(const void* data, const unsigned long& length, bool no_padding, bool url_safe) {
    const char* alphabet = url_safe ? kUrlSafe : kStandard;
    const auto* p = static_cast<const unsigned char*>(data);
    std::string text;
    if (p == nullptr || length == 0) return text;
    text.reserve((length + 2) / 3 * 4);
    unsigned long i = 0;
    for (; i + 3 <= length; i += 3) {
        unsigned v = (static_cast<unsigned>(p[i]) << 16) | (static_cast<unsigned>(p[i + 1]) << 8) | p[i + 2];
        text.push_back(alphabet[v >> 18]);
        text.push_back(alphabet[(v >> 12) & 63]);
        text.push_back(alphabet[(v >> 6) & 63]);
        text.push_back(alphabet[v & 63]);
    }
    unsigned long rest = length - i;
    if (rest == 1) {
        unsigned v = static_cast<unsigned>(p[i]) << 16;
        text.push_back(alphabet[v >> 18]);
        text.push_back(alphabet[(v >> 12) & 63]);
        if (!no_padding) text.append("==");
    } else if (rest == 2) {
        unsigned v = (static_cast<unsigned>(p[i]) << 16) | (static_cast<unsigned>(p[i + 1]) << 8);
        text.push_back(alphabet[v >> 18]);
        text.push_back(alphabet[(v >> 12) & 63]);
        text.push_back(alphabet[(v >> 6) & 63]);
        if (!no_padding) text.push_back('=');
    }
    return text;
}

std::string base64::decode(const char* text, const unsigned long& length) {
    std::string bytes;
    if (text == nullptr || length == 0) return bytes;
    bytes.reserve(length / 4 * 3 + 3);
    auto byte = [](unsigned v) { return static_cast<char>(v & 0xFF); };
    unsigned long i = 0;
    for (; i + 4 <= length; i += 4) {
        unsigned v0 = base64_value(text[i]), v1 = base64_value(text[i + 1]);
        bool third_pad = text[i + 2] == '=', fourth_pad = text[i + 3] == '=';
        unsigned v2 = third_pad ? 0 : base64_value(text[i + 2]);
        unsigned v3 = fourth_pad ? 0 : base64_value(text[i + 3]);
        bytes.push_back(byte((v0 << 2) | (v1 >> 4)));
        if (!third_pad) bytes.push_back(byte((v1 << 4) | (v2 >> 2)));
        if (!fourth_pad) bytes.push_back(byte((v2 << 6) | v3));
    }
    unsigned long rest = length - i;
    if (rest == 3) {
        unsigned v0 = base64_value(text[i]), v1 = base64_value(text[i + 1]);
        bytes.push_back(byte((v0 << 2) | (v1 >> 4)));
        if (text[i + 2] != '=') bytes.push_back(byte((v1 << 4) | (base64_value(text[i + 2]) >> 2)));
    } else if (rest == 2) {
        unsigned v0 = base64_value(text[i]), v1 = base64_value(text[i + 1]);
        bytes.push_back(byte((v0 << 2) | (v1 >> 4)));
    } else if (rest == 1) {
        bytes.push_back(byte(base64_value(text[i]) << 2));
    }
    return bytes;
}

std::string base64::decode(const std::string& text) { return decode(text.data(), text.size()); }

std::string hex::encode(const void* data, const unsigned long& length, bool upper_case) {
    const char* digits = upper_case ? "0123456789ABCDEF" : "0123456789abcdef";
    const auto* p = static_cast<const unsigned char*>(data);
    std::string text;
    if (p == nullptr) return text;
    text.reserve(length * 2);
    for (unsigned long i = 0; i < length; ++i) {
        text.push_back(digits[p[i] >> 4]);
        text.push_back(digits[p[i] & 0x0F]);
    }
    return text;
}

std::string hex::decode(const char* text, const unsigned long& length) {
    std::string bytes;
    if (text == nullptr) return bytes;
    bytes.reserve((length + 1) / 2);
    for (unsigned long i = 0; i < length; i += 2) {
        unsigned high = hex_value(text[i]);
        unsigned low = i + 1 < length ? hex_value(text[i + 1]) : 0;
        bytes.push_back(static_cast<char>((16 * high + low) % 256));
    }
    return bytes;
}

std::string hex::decode(const std::string& text) { return decode(text.data(), text.size()); }

}  // namespace qv::base::codec
