// Deterministic seal pictures: a red ring with a dot on white, as bytes
// that depend only on the arguments. The formats are those the PDF
// library's image handlers read: uncompressed 24-bit BMP, and GIF87a or
// GIF89a with an uncompressed LZW stream.
#ifndef QUENZ_TOKEN_PICTURE_H
#define QUENZ_TOKEN_PICTURE_H

#include <string>

namespace quenz::token {

// A bottom-up 24-bit BMP of px x px pixels: pixel data at offset 54,
// 2835 pixels per metre, image size = file size - 54.
std::string make_bmp(int px);

// A GIF of px x px pixels with a 4-colour global table. gif89 with a
// non-empty comment puts it into a Comment Extension (the place for a
// size block: bytes after the trailer would make the file unreadable for
// strict readers). gif89 with `transparent_white` marks the white
// background transparent (Graphic Control Extension), so a page shows
// through the seal drawn from it.
std::string make_gif(int px, bool gif89, const std::string& comment, bool transparent_white = false);

// The size block text for a width and height such as "4.2cm".
std::string size_block(const std::string& width, const std::string& height);

}  // namespace quenz::token

#endif
