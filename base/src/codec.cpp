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

// The value of a character of either alphabet, or -1.
int strict_base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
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

std::string base64::decode(const std::string& text) {
    return decode(text.data(), text.size());
}

bool base64::decode_strict(const char* text, const unsigned long& length, std::string& bytes) {
    bytes.clear();
    if (text == nullptr) return length == 0;
    bytes.reserve(length / 4 * 3 + 3);
    unsigned group = 0;    // bits of the group being read
    unsigned count = 0;    // its characters so far (0 to 3)
    unsigned padding = 0;  // "=" seen; only white space and "=" may follow
    for (unsigned long i = 0; i < length; ++i) {
        const char c = text[i];
        if (is_ascii_space(c)) continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const int v = strict_base64_value(c);
        if (v < 0 || padding != 0) {
            bytes.clear();
            return false;
        }
        group = (group << 6) | static_cast<unsigned>(v);
        if (++count == 4) {
            bytes.push_back(static_cast<char>((group >> 16) & 0xFF));
            bytes.push_back(static_cast<char>((group >> 8) & 0xFF));
            bytes.push_back(static_cast<char>(group & 0xFF));
            group = 0;
            count = 0;
        }
    }
    // A last group of two characters holds one byte and may carry "==",
    // one of three holds two bytes and may carry "=".
    const bool good = (count == 0 && padding == 0) || (count == 2 && padding <= 2 && padding != 1) ||
                      (count == 3 && padding <= 1);
    if (!good) {
        bytes.clear();
        return false;
    }
    if (count == 2) {
        bytes.push_back(static_cast<char>((group >> 4) & 0xFF));
    } else if (count == 3) {
        bytes.push_back(static_cast<char>((group >> 10) & 0xFF));
        bytes.push_back(static_cast<char>((group >> 2) & 0xFF));
    }
    return true;
}

bool base64::decode_strict(const std::string& text, std::string& bytes) {
    return decode_strict(text.data(), text.size(), bytes);
}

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

std::string hex::decode(const std::string& text) {
    return decode(text.data(), text.size());
}

}  // namespace qv::base::codec
