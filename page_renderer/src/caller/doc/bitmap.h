// A rendered page: the 32-bit rows its worker drew, with their geometry,
// and the encodings made from them. The rows stay in the memory the worker
// drew them into (page_pixels.h), which goes back to its document's pool
// when the image is freed; tests may give rows of their own. The BMP
// encoding is an external format (the desktop client decodes it, the
// JSON-RPC library hands it on in base64).
#ifndef QUENZ_APP_DOCRENDER_BITMAP_H
#define QUENZ_APP_DOCRENDER_BITMAP_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "page_pixels.h"
#include "pixel_pool.h"

namespace quenz_app_docrender {

// Largest pixel data a BMP of ours may carry: callers hold the image
// several times over (copy, encoding, base64), so it is kept to a third of
// what a signed 32-bit size can count.
constexpr std::int64_t kMaxBmpPixelBytes = 2147483647 / 3;  // 715827882

// Image formats of get_image.
constexpr int kFormatBmp = 1;
constexpr int kFormatReserved = 2;  // accepted, never encoded

class bitmap {
public:
    bitmap(int width, int stride, int height, int alpha, int color, std::string rows)
        : width_(width),
          stride_(stride),
          height_(height),
          alpha_(alpha),
          color_(color),
          buffer_(std::move(rows)) {}
    bitmap(int width, int stride, int height, int alpha, int color, std::unique_ptr<page_pixels> rows,
           std::weak_ptr<pixel_pool> home = {})
        : width_(width),
          stride_(stride),
          height_(height),
          alpha_(alpha),
          color_(color),
          pixels_(std::move(rows)),
          home_(std::move(home)) {}
    // The rows go back to their pool, if it is still there.
    ~bitmap();
    bitmap(const bitmap&) = delete;
    bitmap& operator=(const bitmap&) = delete;

    int get_width() const { return width_; }
    void set_width(int v) { width_ = v; }
    int get_stride() const { return stride_; }
    void set_stride(int v) { stride_ = v; }
    int get_height() const { return height_; }
    void set_height(int v) { height_ = v; }
    int get_alpha() const { return alpha_; }
    void set_alpha(int v) { alpha_ = v; }
    int get_color() const { return color_; }
    void set_color(int v) { color_ = v; }
    // The rows, top to bottom.
    std::string_view get_buffer() const;
    void set_buffer(std::string rows);
    int get_format() const { return format_; }
    void set_format(int format) { format_ = format; }

    // The image encoded in the current format; empty when the format has no
    // encoder or the rows cannot be encoded. A successful encoding is made
    // once and kept.
    const std::string& get_image();

    // Writes a BMP file image of `height` rows of `stride` bytes from `rows`:
    // a 14-byte file header, a 40-byte information header with a negative
    // height (first row on top), 32 bits per pixel, then the rows unchanged.
    // False, with `out` untouched, for negative or oversized geometry. Reads
    // exactly stride x height bytes of `rows`.
    static bool _get_bmp_image(const void* rows, int stride, int width, int height, std::string& out);

    // How many times an encoder ran (for checking that the cache serves).
    int encode_count() const { return encode_count_; }

private:
    int width_;
    int stride_;
    int height_;
    int alpha_;
    int color_;
    // The rows: the worker's drawing, else rows given.
    std::string buffer_;
    std::unique_ptr<page_pixels> pixels_;
    std::weak_ptr<pixel_pool> home_;
    int format_ = 0;
    std::map<int, std::string> cache_;
    int encode_count_ = 0;
};

}  // namespace quenz_app_docrender

#endif
