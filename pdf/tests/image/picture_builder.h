// Pictures made byte by byte for the image tests: 24-bit BMP files with
// every header field at hand, and GIF files from blocks, with LZW code
// streams packed the way a decoder reads them (codes of the size its table
// has reached, least significant bit first, in sub-blocks).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"

namespace quenz::pdf::test {

inline std::string le(uint64_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i, v >>= 8) s += static_cast<char>(v & 0xFF);
    return s;
}

struct bmp_fields {
    int32_t width = 1, height = 1;
    uint32_t bits = 24, offset = 54, info_size = 40, planes = 1, compression = 0, colours = 0, important = 0;
    int32_t x_resolution = 2835, y_resolution = 2835;
    int64_t image_size = -1;  // -1: 0
    int64_t file_size = -1;   // -1: the real length
    std::string signature = "BM";
    uint32_t reserved = 0;
};

// Headers then `pixels` (rows as they are in the file).
inline std::string bmp(const bmp_fields& f, const std::string& pixels) {
    uint64_t size = 54 + pixels.size();
    std::string s = f.signature + le(f.file_size < 0 ? size : static_cast<uint64_t>(f.file_size), 4) +
                    le(f.reserved, 4) + le(f.offset, 4);
    s += le(f.info_size, 4) + le(static_cast<uint32_t>(f.width), 4) + le(static_cast<uint32_t>(f.height), 4) +
         le(f.planes, 2) + le(f.bits, 2) + le(f.compression, 4) +
         le(f.image_size < 0 ? 0 : static_cast<uint64_t>(f.image_size), 4) +
         le(static_cast<uint32_t>(f.x_resolution), 4) + le(static_cast<uint32_t>(f.y_resolution), 4) +
         le(f.colours, 4) + le(f.important, 4);
    return s + pixels;
}

// ---- GIF -------------------------------------------------------------------------

inline uint32_t clear_code(uint32_t m) {
    return 1u << m;
}
inline uint32_t end_code(uint32_t m) {
    return (1u << m) + 1;
}

// Packs codes with the sizes a decoder uses: m + 1 bits after a clear code,
// one more each time its next free code reaches the next power of two
// (up to 12); entries are added for every code but the first after a clear.
inline std::string pack_codes(uint32_t m, const std::vector<uint32_t>& codes) {
    uint32_t clear = 1u << m, end = clear + 1, size = m + 1, next_free = clear + 2;
    bool first = true;
    std::string out;
    uint64_t bits = 0;
    uint32_t count = 0;
    for (uint32_t c : codes) {
        bits |= uint64_t{c} << count;
        count += size;
        while (count >= 8) {
            out += static_cast<char>(bits & 0xFF);
            bits >>= 8;
            count -= 8;
        }
        if (c == clear) {
            size = m + 1;
            next_free = clear + 2;
            first = true;
        } else if (c == end) {
            break;
        } else if (first) {
            first = false;
        } else if (next_free < 4096) {
            ++next_free;
            if (next_free == (1u << size) && size < 12) ++size;
        }
    }
    if (count) out += static_cast<char>(bits & 0xFF);
    return out;
}

// Each index as its own code, a clear code whenever the table is full (as
// common encoders do), then the end code.
inline std::vector<uint32_t> literal_codes(uint32_t m, const std::vector<uint8_t>& indices) {
    uint32_t clear = 1u << m, next_free = clear + 2;
    bool first = true;
    std::vector<uint32_t> codes = {clear};
    for (uint8_t i : indices) {
        if (!first && next_free == 4096) {
            codes.push_back(clear);
            next_free = clear + 2;
            first = true;
        }
        codes.push_back(i);
        if (first)
            first = false;
        else
            ++next_free;
    }
    codes.push_back(end_code(m));
    return codes;
}

// Data in sub-blocks of at most 255 bytes, then the empty terminator.
inline std::string sub_blocks(const std::string& data, bool terminate = true) {
    std::string s;
    for (size_t at = 0; at < data.size(); at += 255) {
        std::string piece = data.substr(at, 255);
        s += static_cast<char>(piece.size());
        s += piece;
    }
    return terminate ? s + std::string(1, '\0') : s;
}

// "GIF8xa", the screen (width, height, a global table of `colours` RGB
// triples when given), background 0 and aspect.
inline std::string gif_header(const char* version, uint32_t width, uint32_t height,
                              const std::string& colours, uint8_t extra_packed = 0, uint8_t aspect = 0) {
    uint8_t packed = extra_packed;
    if (!colours.empty()) {
        uint32_t n = 0;
        while ((3u << (n + 1)) < colours.size()) ++n;
        packed |= 0x80 | n;
    }
    std::string s = std::string(version) + le(width, 2) + le(height, 2) + static_cast<char>(packed) + '\0' +
                    static_cast<char>(aspect);
    if (!colours.empty()) {
        std::string table = colours;
        table.resize(3u << ((packed & 7) + 1), '\0');
        s += table;
    }
    return s;
}

// An image: its descriptor (with a local table when given), the minimum
// code size and the code stream in sub-blocks.
inline std::string gif_image(uint32_t width, uint32_t height, uint32_t m, const std::vector<uint32_t>& codes,
                             uint8_t extra_packed = 0, const std::string& local = "") {
    uint8_t packed = extra_packed;
    std::string table;
    if (!local.empty()) {
        uint32_t n = 0;
        while ((3u << (n + 1)) < local.size()) ++n;
        packed |= 0x80 | n;
        table = local;
        table.resize(3u << (n + 1), '\0');
    }
    return std::string(",") + le(0, 2) + le(0, 2) + le(width, 2) + le(height, 2) + static_cast<char>(packed) +
           table + static_cast<char>(m) + sub_blocks(pack_codes(m, codes));
}

// A Graphic Control Extension: packed byte (disposal in bits 2 to 4,
// transparency in bit 0), delay 0, transparent index.
inline std::string gif_control(uint8_t packed, uint8_t index, uint8_t block_size = 4) {
    std::string body = std::string(1, static_cast<char>(packed)) + le(0, 2) + static_cast<char>(index);
    body.resize(block_size, '\0');
    return std::string("!\xF9", 2) + static_cast<char>(block_size) + body + '\0';
}

}  // namespace quenz::pdf::test
