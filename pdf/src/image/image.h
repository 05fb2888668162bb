// Pictures into image XObjects: what the built-in BMP and GIF handlers share.
#pragma once

#include <cstdint>

#include "object/object.h"

namespace quenz::pdf {

// << /Type /XObject /Subtype /Image /Width w /Height h /ColorSpace /DeviceRGB
//    /BitsPerComponent 8 >> (throws on no memory).
object* new_rgb_image_dict(uint64_t width, uint64_t height);

// The direct image stream over width x height x 3 bytes of RGB (the block,
// from the library's allocator, is taken over in every case), encoded with
// FlateDecode.
int finish_rgb_image(QuenzPdfFile_st* file, object* dict, uint8_t* rgb, uint64_t length,
                     object** image) noexcept;

// Little-endian fields of file headers.
inline uint32_t le16(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}
inline uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace quenz::pdf

// The built-in image handlers, registered at load (hidden, not exported).
extern "C" int QuenzPdfRegisterBmpHandler(uint32_t* id);
extern "C" int QuenzPdfRegisterGif87aHandler(uint32_t* id);
extern "C" int QuenzPdfRegisterGif89aHandler(uint32_t* id);

namespace quenz::pdf {

// Behind the exported functions of the same names (src/api/).
int load_image(QuenzPdfFile_st* file, QuenzPdfInputStream_st* picture, QuenzPdfObject_st** image);

}  // namespace quenz::pdf
