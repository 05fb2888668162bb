/*
 * Holds a page's rows, either in shared pixel memory or in a string, and wraps them in a BMP file
 * on request. get_buffer picks the source, get_image checks the geometry against what that source
 * holds, and _get_bmp_image writes the headers and copies the rows. A finished encoding is cached
 * by format until set_buffer replaces the rows.
 */
#include "bitmap.h"

#include <cstring>

#include "../log.h"

namespace quenz_app_docrender {
namespace {

const std::string kEmpty;

void put_u16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// Low byte first, as BMP fields are little-endian whatever the host's byte order: 54 is written as
// the bytes 54, 0, 0, 0.
void put_u32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

constexpr int kFileHeaderSize = 14;
constexpr int kInfoHeaderSize = 40;

}  // namespace

bitmap::~bitmap() {
    if (!pixels_) return;
    // Locking the weak pointer keeps the pool alive during the hand-back; if the pool is gone,
    // pixels_ is destroyed with the image.
    if (const std::shared_ptr<pixel_pool> pool = home_.lock()) pool->give_back(std::move(pixels_));
}

std::string_view bitmap::get_buffer() const {
    if (pixels_)
        return {reinterpret_cast<const char*>(pixels_->data()), static_cast<std::size_t>(pixels_->size())};
    return buffer_;
}

void bitmap::set_buffer(std::string rows) {
    buffer_ = std::move(rows);
    // get_buffer prefers pixels_ to buffer_, so the new rows would stay hidden if it were kept.
    pixels_.reset();
    cache_.clear();
}

const std::string& bitmap::get_image() {
    auto cached = cache_.find(format_);
    if (cached != cache_.end()) return cached->second;
    if (format_ != kFormatBmp) return kEmpty;

    // The encoder reads stride x height bytes; rows that hold fewer (or a
    // stride too short for 32-bit pixels) cannot make a valid image.
    const std::int64_t need = static_cast<std::int64_t>(stride_) * height_;
    std::string image;
    ++encode_count_;
    // A width of 100 needs a stride of at least 400, and 50 such rows need 20000 bytes; 4LL keeps
    // the product in 64 bits.
    if (stride_ < 0 || height_ < 0 || width_ < 0 || static_cast<std::int64_t>(stride_) < 4LL * width_ ||
        static_cast<std::int64_t>(get_buffer().size()) < need ||
        !_get_bmp_image(get_buffer().data(), stride_, width_, height_, image)) {
        DOCRENDER_VERBOSE("_get_bmp_image fail");
        return kEmpty;
    }
    // The returned reference points into the map, so it holds until set_buffer clears the cache or
    // the image is destroyed.
    return cache_.emplace(kFormatBmp, std::move(image)).first->second;
}

bool bitmap::_get_bmp_image(const void* rows, int stride, int width, int height, std::string& out) {
    if (stride < 0 || width < 0 || height < 0) return false;
    // Dividing avoids overflowing the product: at height 2 a width of 1073741823 passes and
    // 1073741824 is refused.
    if (height > 0 && width > 2147483647 / height) return false;
    const std::int64_t pixel_bytes = static_cast<std::int64_t>(stride) * height;
    if (pixel_bytes > kMaxBmpPixelBytes) return false;
    if (pixel_bytes > 0 && rows == nullptr) return false;

    DOCRENDER_VERBOSE("sizeof(file_header) = %d", kFileHeaderSize);
    DOCRENDER_VERBOSE("bmi.bmiHeader.biSize = %d", kInfoHeaderSize);
    DOCRENDER_VERBOSE("out_len = %lld", static_cast<long long>(pixel_bytes));

    std::string image(kFileHeaderSize + kInfoHeaderSize + static_cast<std::size_t>(pixel_bytes), '\0');
    auto* p = reinterpret_cast<unsigned char*>(&image[0]);
    // File header.
    p[0] = 'B';
    p[1] = 'M';
    put_u32(p + 2, static_cast<std::uint32_t>(kFileHeaderSize + kInfoHeaderSize + pixel_bytes));
    put_u16(p + 6, 0);
    put_u16(p + 8, 0);
    put_u32(p + 10, kFileHeaderSize + kInfoHeaderSize);
    // Information header; a negative height puts the first row on top.
    unsigned char* info = p + kFileHeaderSize;
    put_u32(info + 0, kInfoHeaderSize);
    put_u32(info + 4, static_cast<std::uint32_t>(width));
    put_u32(info + 8, static_cast<std::uint32_t>(-static_cast<std::int32_t>(height)));
    put_u16(info + 12, 1);   // planes
    put_u16(info + 14, 32);  // bits per pixel
    // Compression, image size, resolutions and colour counts stay 0.
    if (pixel_bytes > 0) {
        std::memcpy(p + kFileHeaderSize + kInfoHeaderSize, rows, static_cast<std::size_t>(pixel_bytes));
    }
    DOCRENDER_VERBOSE("ret.length = %zu", image.size());
    out = std::move(image);
    return true;
}

}  // namespace quenz_app_docrender
