/*
 * Turns raw bytes into Base64, hexadecimal or escaped log text, keeping no state between calls.
 * The encoders answer empty input themselves and hand the rest to the codec. ToLogText first
 * settles how many bytes to show, then passes each through AppendPrintable, so its limit counts
 * input bytes, not the longer escaped output.
 */
#include "Common/Convert.h"

#include <stdio.h>

#include "qv/base/codec.h"

std::string Convert::ToBase64(const unsigned char* bytes, int count) {
    if (bytes == nullptr || count <= 0) return std::string();
    return qv::base::codec::base64::encode(bytes, static_cast<unsigned long>(count));
}

std::string Convert::ToBase64(const std::string& bytes) {
    if (bytes.empty()) return std::string();
    return qv::base::codec::base64::encode(bytes.data(), bytes.size());
}

std::string Convert::ToHex(const unsigned char* bytes, int count, bool upper) {
    if (bytes == nullptr || count <= 0) return std::string();
    return qv::base::codec::hex::encode(bytes, static_cast<unsigned long>(count), upper);
}

std::string Convert::ToHex(const std::string& bytes, bool upper) {
    if (bytes.empty()) return std::string();
    return qv::base::codec::hex::encode(bytes.data(), bytes.size(), upper);
}

int Convert::HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void Convert::AppendPrintable(std::string& out, unsigned char byte) {
    // A newline (0x0A) comes out as the four characters \x0A; with the closing NUL that takes five
    // of the buffer's eight bytes.
    if (byte < 0x20 || byte == 0x7F || byte == '\\') {
        char escaped[8];
        snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        out += escaped;
    } else {
        out.push_back(static_cast<char>(byte));
    }
}

std::string Convert::ToLogText(const std::string& text) {
    size_t shown = text.size();
    if (shown > kLoggedTextBytes) {
        shown = kLoggedTextBytes;
        // Back to the start of a UTF-8 sequence the cut would split: at
        // most three continuation bytes before it.
        size_t start = shown;
        // With a three-byte character at 255 to 257, text[256] is a continuation byte, start steps
        // back to its lead at 255, and 255 bytes are shown.
        while (start > 0 && shown - start < 3 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        // Still on a continuation byte after three steps, the text is not valid UTF-8 here, and
        // the cut stays at 256.
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) shown = start;
    }
    std::string out;
    out.reserve(shown + 32);
    for (size_t i = 0; i < shown; ++i) AppendPrintable(out, static_cast<unsigned char>(text[i]));
    if (shown < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
    return out;
}
