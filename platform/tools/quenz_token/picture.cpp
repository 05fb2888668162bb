#include "picture.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quenz::token {
namespace {

// Colour indices: 0 white, 1 red, 2 dark red, 3 black.
constexpr uint8_t kPalette[4][3] = {{255, 255, 255}, {220, 0, 0}, {128, 0, 0}, {0, 0, 0}};

// The colour of pixel (x, y), row 0 at the top: a ring and a centre dot,
// in integer arithmetic only.
int pixel(int px, int x, int y) {
    const int64_t c2 = px;  // centre doubled, as are the coordinates below
    const int64_t dx = 2 * x + 1 - c2;
    const int64_t dy = 2 * y + 1 - c2;
    const int64_t d2 = dx * dx + dy * dy;                      // (2 * distance)^2
    const int64_t outer = static_cast<int64_t>(px) * 46 / 50;  // doubled radii
    const int64_t inner = static_cast<int64_t>(px) * 38 / 50;
    const int64_t dot = static_cast<int64_t>(px) * 10 / 50;
    if (d2 <= outer * outer && d2 >= inner * inner) return 1;
    if (d2 <= dot * dot) return 2;
    return 0;
}

void put16(std::string* s, unsigned v) {
    s->push_back(static_cast<char>(v & 0xFF));
    s->push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string* s, uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// LZW with a fixed 3-bit code width (minimum code size 2): every pixel is
// a literal code, and a clear code follows every two literals, before the
// decoder's table would grow to need a fourth bit.
std::string lzw_literal_stream(const std::vector<uint8_t>& pixels) {
    constexpr unsigned kClear = 4, kEnd = 5;
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    auto emit = [&](unsigned code) {
        acc |= code << bits;
        bits += 3;
        while (bits >= 8) {
            out.push_back(static_cast<char>(acc & 0xFF));
            acc >>= 8;
            bits -= 8;
        }
    };
    int since_clear = 2;
    for (uint8_t p : pixels) {
        if (since_clear == 2) {
            emit(kClear);
            since_clear = 0;
        }
        emit(p);
        ++since_clear;
    }
    emit(kEnd);
    if (bits > 0) out.push_back(static_cast<char>(acc & 0xFF));
    return out;
}

void put_sub_blocks(std::string* s, const std::string& data) {
    for (size_t pos = 0; pos < data.size(); pos += 255) {
        const size_t n = std::min<size_t>(255, data.size() - pos);
        s->push_back(static_cast<char>(n));
        s->append(data, pos, n);
    }
    s->push_back('\0');
}

}  // namespace

std::string make_bmp(int px) {
    const uint32_t row = (static_cast<uint32_t>(px) * 3 + 3) & ~3u;
    const uint32_t image = row * static_cast<uint32_t>(px);
    std::string s = "BM";
    put32(&s, 54 + image);  // file size
    put32(&s, 0);           // reserved
    put32(&s, 54);          // pixel data offset
    put32(&s, 40);          // BITMAPINFOHEADER
    put32(&s, static_cast<uint32_t>(px));
    put32(&s, static_cast<uint32_t>(px));  // positive: bottom-up
    put16(&s, 1);                          // planes
    put16(&s, 24);                         // bits per pixel
    put32(&s, 0);                          // BI_RGB
    put32(&s, image);
    put32(&s, 2835);  // 72 dpi
    put32(&s, 2835);
    put32(&s, 0);
    put32(&s, 0);
    for (int y = px - 1; y >= 0; --y) {
        for (int x = 0; x < px; ++x) {
            const uint8_t* c = kPalette[pixel(px, x, y)];
            s.push_back(static_cast<char>(c[2]));
            s.push_back(static_cast<char>(c[1]));
            s.push_back(static_cast<char>(c[0]));
        }
        s.append(row - static_cast<uint32_t>(px) * 3, '\0');
    }
    return s;
}

std::string make_gif(int px, bool gif89, const std::string& comment, bool transparent_white) {
    std::string s = gif89 ? "GIF89a" : "GIF87a";
    put16(&s, static_cast<unsigned>(px));
    put16(&s, static_cast<unsigned>(px));
    s.push_back(static_cast<char>(0x91));  // global table of 4 colours, 2 bits of colour resolution
    s.push_back('\0');                     // background colour
    s.push_back('\0');                     // aspect ratio
    for (const auto& c : kPalette) s.append(reinterpret_cast<const char*>(c), 3);
    if (gif89 && !comment.empty()) {
        s.push_back(0x21);
        s.push_back(static_cast<char>(0xFE));
        put_sub_blocks(&s, comment);
    }
    if (gif89 && transparent_white) {
        s.push_back(0x21);
        s.push_back(static_cast<char>(0xF9));  // Graphic Control Extension
        s.push_back(4);
        s.push_back(1);  // no disposal, no user input, transparent colour given
        put16(&s, 0);    // no delay
        s.push_back(0);  // colour index 0, white
        s.push_back('\0');
    }
    s.push_back(0x2C);  // image descriptor
    put16(&s, 0);
    put16(&s, 0);
    put16(&s, static_cast<unsigned>(px));
    put16(&s, static_cast<unsigned>(px));
    s.push_back('\0');  // no local table, not interlaced
    std::vector<uint8_t> pixels;
    pixels.reserve(static_cast<size_t>(px) * static_cast<size_t>(px));
    for (int y = 0; y < px; ++y)
        for (int x = 0; x < px; ++x) pixels.push_back(static_cast<uint8_t>(pixel(px, x, y)));
    s.push_back(2);  // minimum code size
    put_sub_blocks(&s, lzw_literal_stream(pixels));
    s.push_back(0x3B);
    return s;
}

std::string size_block(const std::string& width, const std::string& height) {
    return "QUENZSeal{\"Width\":\"" + width + "\",\"Height\":\"" + height + "\"}";
}

}  // namespace quenz::token
