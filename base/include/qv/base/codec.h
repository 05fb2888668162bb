// Base64 and hexadecimal codecs. Decoding is lenient and never fails:
// characters outside the alphabet count as zero bits.
#ifndef QV_BASE_CODEC_H
#define QV_BASE_CODEC_H

#include <string>

namespace qv::base::codec {

class base64 {
public:
    // RFC 4648; url_safe uses "-" and "_" for "+" and "/"; no_padding drops
    // the final "=".
    static std::string encode(const void* data, const unsigned long& length, bool no_padding = false,
                              bool url_safe = false);
    // Accepts both alphabets, with or without "="; a short last group is
    // decoded as far as it goes.
    static std::string decode(const char* text, const unsigned long& length);
    static std::string decode(const std::string& text);
};

class hex {
public:
    // Two digits per byte, upper or lower case.
    static std::string encode(const void* data, const unsigned long& length, bool upper_case = false);
    // Pairs of characters; digits 0-9, letters of either case count from
    // 10 ("g" is 16), anything else 0; a last odd character is a high half.
    static std::string decode(const char* text, const unsigned long& length);
    static std::string decode(const std::string& text);
};

}  // namespace qv::base::codec

#endif
