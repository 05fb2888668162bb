// Bytes as text: Base64 for the QR code's password field, hexadecimal for
// topics, digests and the developer tool, and outside bytes as log lines
// may show them.
#ifndef MOBILEKEY_COMMON_CONVERT_H
#define MOBILEKEY_COMMON_CONVERT_H

#include <stddef.h>

#include <string>

class Convert {
public:
    // Standard Base64 (RFC 4648 alphabet, "=" padding); empty for null
    // bytes or a count of 0 or less.
    static std::string ToBase64(const unsigned char* bytes, int count);
    static std::string ToBase64(const std::string& bytes);

    // Two digits per byte, "%02X" when upper, else "%02x"; empty for null
    // bytes or a count of 0 or less.
    static std::string ToHex(const unsigned char* bytes, int count, bool upper);
    static std::string ToHex(const std::string& bytes, bool upper);
    // The value (0 to 15) of one hexadecimal digit of either case; -1 for
    // any other byte, whatever the signedness of char.
    static int HexDigitValue(char c);

    // One byte of outside text onto `out` for a log line: control bytes
    // and the backslash as \xNN, so that no text can start a line of its
    // own or pass for an escape; every other byte as it is.
    static void AppendPrintable(std::string& out, unsigned char byte);

    // The most bytes of one outside text (a topic, a name, a requester's
    // bytes) that a log line shows.
    static constexpr size_t kLoggedTextBytes = 256;
    // Outside text for a log line: its bytes as AppendPrintable writes
    // them; a text longer than kLoggedTextBytes is cut (before a UTF-8
    // sequence that would not fit whole) and followed by "... (N bytes)",
    // N its whole length. No text makes a line longer than about 1 KiB.
    static std::string ToLogText(const std::string& text);
};

#endif
