/*
 * Encodes bytes as Base64 text, three input bytes to four characters, with flags for the alphabet,
 * the padding and the line breaks. The text is built in a string and then copied by hand_out into
 * a buffer the caller owns.
 */
#include "util_internal.h"

using quenz::util::edge;

extern "C" {

int quenz_base64encode(const void* data, size_t length, int flags, char** out, size_t* out_length) {
    return edge(__func__, 0, [&] {
        if (out == nullptr || (data == nullptr && length > 0)) return 0;
        const char* alphabet = (flags & QUENZ_BASE64_URL_SAFE)
                                   ? "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"
                                   : "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const bool pad = !(flags & QUENZ_BASE64_NO_PADDING);
        const bool one_line = (flags & QUENZ_BASE64_ONE_LINE) != 0;
        const auto* p = static_cast<const unsigned char*>(data);
        std::string text;
        // Four characters for each started group of three, and a line break per 48 bytes, which
        // fill 64 characters. 100 bytes reserve 136 + 2 + 1.
        text.reserve((length + 2) / 3 * 4 + length / 48 + 1);
        size_t in_line = 0;
        auto put = [&](char c) {
            // The break is written before the 65th character, not after the 64th, so the text does
            // not end in a newline.
            if (!one_line && in_line == 64) {
                text.push_back('\n');
                in_line = 0;
            }
            text.push_back(c);
            ++in_line;
        };
        size_t i = 0;
        for (; i + 3 <= length; i += 3) {
            // "Man" is 0x4D616E, which splits into 19, 22, 5, 46 and gives "TWFu".
            unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
            put(alphabet[v >> 18]);
            put(alphabet[(v >> 12) & 63]);
            put(alphabet[(v >> 6) & 63]);
            put(alphabet[v & 63]);
        }
        // One byte fills two characters, the low four bits of the second being zero: "M" gives
        // "TQ", or "TQ==" with padding.
        if (length - i == 1) {
            unsigned v = p[i] << 16;
            put(alphabet[v >> 18]);
            put(alphabet[(v >> 12) & 63]);
            if (pad) {
                put('=');
                put('=');
            }
        } else if (length - i == 2) {
            unsigned v = (p[i] << 16) | (p[i + 1] << 8);
            put(alphabet[v >> 18]);
            put(alphabet[(v >> 12) & 63]);
            put(alphabet[(v >> 6) & 63]);
            if (pad) put('=');
        }
        int ignored = 0;
        if (!quenz::util::hand_out(text, out, &ignored)) return 0;
        if (out_length != nullptr) *out_length = text.size();
        return 1;
    });
}

}  // extern "C"
