// Base64 and hexadecimal codecs. The plain decoders are lenient and never
// fail: characters outside the alphabet count as zero bits. The strict
// base64 decoder refuses them instead.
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
    // Strict reading, for data that must arrive whole (documents, seals):
    // both alphabets, with or without the final "=", ASCII white space
    // (wrapped lines) skipped anywhere. false, with `bytes` emptied, for any
    // other character, "=" followed by data, more "=" than the last group
    // lacks, or a last group of one character (it holds no whole byte).
    static bool decode_strict(const char* text, const unsigned long& length, std::string& bytes);
    static bool decode_strict(const std::string& text, std::string& bytes);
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
