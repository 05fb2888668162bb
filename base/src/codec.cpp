/*
 * Converts bytes to and from base64 and hex text. Base64 encoding runs in up to three stages:
 * vector blocks where the processor has them, whole groups of three bytes, then the last one or
 * two bytes. The plain decode is lenient and reports no errors, while the strict functions share
 * strict_feed and strict_finish, which carry a strict_state from piece to piece and refuse
 * malformed text. The inner routines write through bare pointers, so the output must be sized
 * beforehand with encoded_size or decoded_size_bound.
 */
#include "qv/base/codec.h"

#include <cstring>
#include <vector>

#include "codec_simd.h"

namespace qv::base::codec {

namespace {

constexpr char kStandard[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUrlSafe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Two characters of text for each 12 bits: an encoder looks up half a
// group at a time.
struct pair_table {
    char pairs[4096][2];
    // 65 is the 64 characters plus the closing NUL; an alphabet of another length does not
    // compile.
    constexpr explicit pair_table(const char (&alphabet)[65]) : pairs() {
        for (int v = 0; v < 4096; ++v) {
            pairs[v][0] = alphabet[v >> 6];
            pairs[v][1] = alphabet[v & 63];
        }
    }
};
constexpr pair_table kStandardPairs(kStandard);
constexpr pair_table kUrlSafePairs(kUrlSafe);

// Serves the lenient decoder: it takes both alphabets, and any other character counts as 0, the
// same as 'A'.
unsigned base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 26);
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0' + 52);
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return 0;
}

// What a character is to the strict decoder: its value (0 to 63) in
// either alphabet, or one of the marks below.
constexpr unsigned char kInvalid = 0xFF;
// Like the other two marks, this has its top bit set, which no value up to 63 has. The test of
// four characters at once in strict_feed depends on that.
constexpr unsigned char kSpace = 0xFE;
constexpr unsigned char kPad = 0xFD;

struct strict_table {
    unsigned char value[256];
    constexpr strict_table() : value() {
        for (unsigned char& v : value) v = kInvalid;
        for (int c = 'A'; c <= 'Z'; ++c) value[c] = static_cast<unsigned char>(c - 'A');
        for (int c = 'a'; c <= 'z'; ++c) value[c] = static_cast<unsigned char>(c - 'a' + 26);
        for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<unsigned char>(c - '0' + 52);
        value[static_cast<unsigned char>('+')] = value[static_cast<unsigned char>('-')] = 62;
        value[static_cast<unsigned char>('/')] = value[static_cast<unsigned char>('_')] = 63;
        for (char c : {' ', '\t', '\n', '\r', '\f', '\v'}) value[static_cast<unsigned char>(c)] = kSpace;
        value[static_cast<unsigned char>('=')] = kPad;
    }
};
constexpr strict_table kStrict;

unsigned hex_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A' + 10);
    return 0;
}

}  // namespace

// Must match what encode_to writes, since encode sizes its string with it. Four bytes give 8
// characters with padding and 6 without.
std::size_t base64::encoded_size(std::size_t length, bool no_padding) noexcept {
    const std::size_t whole = length / 3 * 4;
    switch (length % 3) {
        case 1:
            return whole + (no_padding ? 2 : 4);
        case 2:
            return whole + (no_padding ? 3 : 4);
        default:
            return whole;
    }
}

// Writes encoded_size characters and no closing NUL, or nothing at all for null or empty data.
void base64::encode_to(const void* data, std::size_t length, char* out, bool no_padding,
                       bool url_safe) noexcept {
    const char* alphabet = url_safe ? kUrlSafe : kStandard;
    const pair_table& pairs = url_safe ? kUrlSafePairs : kStandardPairs;
    const auto* p = static_cast<const unsigned char*>(data);
    if (p == nullptr || length == 0) return;
    std::size_t i = 0;
    // The vector code knows only the standard alphabet. It takes a multiple of 24 bytes, so the
    // step in the text is exact: 24 bytes give 32 characters. What it leaves goes to the loop
    // below.
    if (!url_safe && simd::available()) {
        i = simd::encode_blocks(p, length, out);
        out += i / 3 * 4;
    }
    for (; i + 3 <= length; i += 3) {
        const unsigned v =
            (static_cast<unsigned>(p[i]) << 16) | (static_cast<unsigned>(p[i + 1]) << 8) | p[i + 2];
        // "Man" is 0x4D616E: 0x4D6 gives "TW" and 0x16E gives "Fu".
        std::memcpy(out, pairs.pairs[v >> 12], 2);
        std::memcpy(out + 2, pairs.pairs[v & 0xFFF], 2);
        out += 4;
    }
    const std::size_t rest = length - i;
    if (rest == 0) return;
    // The missing low bytes count as zero: the single byte 0x4D gives "TQ", then "==" unless
    // no_padding is set.
    unsigned v = static_cast<unsigned>(p[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned>(p[i + 1]) << 8;
    *out++ = alphabet[v >> 18];
    *out++ = alphabet[(v >> 12) & 63];
    if (rest == 2) *out++ = alphabet[(v >> 6) & 63];
    if (!no_padding) {
        *out++ = '=';
        if (rest == 1) *out++ = '=';
    }
}

std::string base64::encode(const void* data, const unsigned long& length, bool no_padding, bool url_safe) {
    std::string text;
    if (data == nullptr || length == 0) return text;
    text.resize(encoded_size(length, no_padding));
    encode_to(data, length, text.data(), no_padding, url_safe);
    return text;
}

// White space and foreign characters are not skipped but decoded as zero bits, so they shift
// nothing and raise no error.
std::string base64::decode(const char* text, const unsigned long& length) {
    std::string bytes;
    if (text == nullptr || length == 0) return bytes;
    bytes.reserve(length / 4 * 3 + 3);
    auto byte = [](unsigned v) { return static_cast<char>(v & 0xFF); };
    unsigned long i = 0;
    for (; i + 4 <= length; i += 4) {
        unsigned v0 = base64_value(text[i]), v1 = base64_value(text[i + 1]);
        // "=" is looked for only in the last two places of a group: "TQ==" gives one byte, "TWE="
        // two.
        bool third_pad = text[i + 2] == '=', fourth_pad = text[i + 3] == '=';
        unsigned v2 = third_pad ? 0 : base64_value(text[i + 2]);
        unsigned v3 = fourth_pad ? 0 : base64_value(text[i + 3]);
        bytes.push_back(byte((v0 << 2) | (v1 >> 4)));
        if (!third_pad) bytes.push_back(byte((v1 << 4) | (v2 >> 2)));
        if (!fourth_pad) bytes.push_back(byte((v2 << 6) | v3));
    }
    // A tail without full padding: three characters give two bytes, or one if the third is "=";
    // two give one; a single character gives a byte with its six bits on top.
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

namespace {

// The strict decoder between two pieces of one text.
struct strict_state {
    unsigned group = 0;    // bits of the group being read
    unsigned count = 0;    // its characters so far (0 to 3)
    unsigned padding = 0;  // "=" seen; only white space and "=" may follow
};

// Decodes `length` characters at `p` onto `out` (advanced past the bytes
// written), going on from `st`; false at a character that no base64 text
// may hold there.
bool strict_feed(strict_state& st, const unsigned char* p, std::size_t length, unsigned char*& out) noexcept {
    std::size_t i = 0;
    while (i < length) {
        // Whole groups of four alphabet characters, the usual case, four
        // characters at a time.
        if (st.count == 0 && st.padding == 0) {
            // decode_blocks stops at the first block holding anything but standard alphabet
            // characters. It also stops short of the end, because it stores 32 bytes for each 24
            // it decodes. The table loop takes over there and handles "-" and "_" as well.
            if (simd::available()) {
                const std::size_t used = simd::decode_blocks(p + i, length - i, out);
                i += used;
                out += used / 4 * 3;
            }
            while (i + 4 <= length) {
                const unsigned a = kStrict.value[p[i]], b = kStrict.value[p[i + 1]],
                               c = kStrict.value[p[i + 2]], d = kStrict.value[p[i + 3]];
                // The OR exceeds 63 as soon as one of the four is a mark.
                if ((a | b | c | d) > 63) break;
                const unsigned v = (a << 18) | (b << 12) | (c << 6) | d;
                out[0] = static_cast<unsigned char>(v >> 16);
                out[1] = static_cast<unsigned char>(v >> 8);
                out[2] = static_cast<unsigned char>(v);
                out += 3;
                i += 4;
            }
            // Without this, the single step below would read past the end.
            if (i == length) break;
        }
        // One character at a time: white space, "=", a group broken by them.
        const unsigned v = kStrict.value[p[i++]];
        if (v == kSpace) continue;
        if (v == kPad) {
            // Only counted here; strict_finish judges the number.
            ++st.padding;
            continue;
        }
        // No alphabet character may follow "=", so two padded texts in a row are refused.
        if (v == kInvalid || st.padding != 0) return false;
        st.group = (st.group << 6) | v;
        if (++st.count == 4) {
            out[0] = static_cast<unsigned char>(st.group >> 16);
            out[1] = static_cast<unsigned char>(st.group >> 8);
            out[2] = static_cast<unsigned char>(st.group);
            out += 3;
            st.group = 0;
            st.count = 0;
        }
    }
    return true;
}

// The end of the text: a last group of two characters holds one byte and
// may carry "==", one of three holds two bytes and may carry "=".
bool strict_finish(const strict_state& st, unsigned char*& out) noexcept {
    // Padding may be left out but not halved: "TQ==" and "TQ" pass, "TQ=" does not. A single
    // leftover character is refused, as its six bits make no byte.
    const bool good = (st.count == 0 && st.padding == 0) ||
                      (st.count == 2 && st.padding <= 2 && st.padding != 1) ||
                      (st.count == 3 && st.padding <= 1);
    if (!good) return false;
    // Two characters hold 12 bits and three hold 18. The spare low 4 or 2 bits are dropped
    // unchecked, so "TR==" decodes like "TQ==".
    if (st.count == 2) {
        *out++ = static_cast<unsigned char>(st.group >> 4);
    } else if (st.count == 3) {
        *out++ = static_cast<unsigned char>(st.group >> 10);
        *out++ = static_cast<unsigned char>(st.group >> 2);
    }
    return true;
}

}  // namespace

// out needs room for decoded_size_bound(length) bytes. On failure written stays 0, though out may
// already hold some bytes.
bool base64::decode_strict_to(const char* text, std::size_t length, unsigned char* out,
                              std::size_t& written) noexcept {
    written = 0;
    if (text == nullptr) return length == 0;
    strict_state st;
    unsigned char* end = out;
    if (!strict_feed(st, reinterpret_cast<const unsigned char*>(text), length, end) ||
        !strict_finish(st, end))
        return false;
    written = static_cast<std::size_t>(end - out);
    return true;
}

// Works in pieces so that the buffer grows with piece and not with length. The sink gets bytes
// before the rest of the text has been checked, so false may come after some were delivered, and
// the caller must be ready to discard them.
bool base64::decode_strict_pieces(const char* text, std::size_t length, std::size_t piece,
                                  const std::function<bool(const unsigned char*, std::size_t)>& sink) {
    if (text == nullptr) return length == 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    // With a piece of 0 the loop would never advance.
    if (piece == 0) piece = 1;
    // Up to three characters of a group a piece leaves open come out with
    // the next piece's bytes.
    std::vector<unsigned char> bytes(decoded_size_bound(piece));
    strict_state st;
    for (std::size_t i = 0; i < length;) {
        const std::size_t n = length - i < piece ? length - i : piece;
        // The buffer is reused for each piece, so the sink must have copied what it wants to keep
        // by the time it returns.
        unsigned char* end = bytes.data();
        if (!strict_feed(st, p + i, n, end)) return false;
        // A piece that completes no group, such as one of white space, makes no call to the sink.
        if (end != bytes.data() && !sink(bytes.data(), static_cast<std::size_t>(end - bytes.data())))
            return false;
        i += n;
    }
    unsigned char* end = bytes.data();
    if (!strict_finish(st, end)) return false;
    // A last partial group, one or two bytes, reaches the sink in a call of its own.
    return end == bytes.data() || sink(bytes.data(), static_cast<std::size_t>(end - bytes.data()));
}

bool base64::decode_strict(const char* text, const unsigned long& length, std::string& bytes) {
    bytes.clear();
    if (text == nullptr) return length == 0;
    // Sized for the upper bound, then cut to what was written. That is 0 after a failure, so the
    // caller gets no partial bytes.
    bytes.resize(decoded_size_bound(length));
    std::size_t written = 0;
    const bool good = decode_strict_to(text, length, reinterpret_cast<unsigned char*>(bytes.data()), written);
    bytes.resize(written);
    if (!good) bytes.shrink_to_fit();
    return good;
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
    // An odd last character is the high half of its byte: "abc" gives 0xAB and 0xC0.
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
