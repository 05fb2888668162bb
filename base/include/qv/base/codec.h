// Base64 and hexadecimal codecs. The plain decoders are lenient and never
// fail: characters outside the alphabet count as zero bits. The strict
// base64 decoder refuses them instead.
#ifndef QV_BASE_CODEC_H
#define QV_BASE_CODEC_H

#include <cstddef>
#include <functional>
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

    // The same into the caller's memory, for long texts (whole documents)
    // that are written or read in place, without a string in between.
    //
    // The text's length for `length` bytes.
    static std::size_t encoded_size(std::size_t length, bool no_padding = false) noexcept;
    // Writes encoded_size(length, no_padding) characters (no terminator).
    static void encode_to(const void* data, std::size_t length, char* out, bool no_padding = false,
                          bool url_safe = false) noexcept;
    // The most bytes a text of `length` characters decodes to.
    static std::size_t decoded_size_bound(std::size_t length) noexcept { return length / 4 * 3 + 3; }
    // decode_strict into `out` (room for decoded_size_bound(length) bytes);
    // `written` gets the bytes' count (0 when false).
    static bool decode_strict_to(const char* text, std::size_t length, unsigned char* out,
                                 std::size_t& written) noexcept;
    // decode_strict a piece of about `piece` characters at a time (whole
    // groups, never split), each piece's bytes handed to `sink` from one
    // buffer reused for all: a long text decodes into a file or a stream
    // without a buffer of the whole result. false, as decode_strict, for a
    // text that is not base64 (the pieces before it are handed on), or as
    // soon as `sink` answers false.
    static bool decode_strict_pieces(const char* text, std::size_t length, std::size_t piece,
                                     const std::function<bool(const unsigned char*, std::size_t)>& sink);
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
