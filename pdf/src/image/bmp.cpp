// Uncompressed 24-bit BMP pictures (bottom-up rows, BGR, rows padded to four
// bytes) into RGB image XObjects. Only the one exact layout is accepted:
// a 14-byte file header, the 40-byte information header, pixels at 54.
#include <cstring>

#include "core/edge.h"
#include "core/limits.h"
#include "core/narrow.h"
#include "image/image.h"
#include "io/streams.h"
#include "registry/registries.h"

namespace quenz::pdf {
namespace {

// Recognises one strict form of BMP and turns it into an RGB image stream. The support test and
// the loader both start with read_headers, which rewinds the picture, so they can run one after
// the other on the same stream. The test compares the header fields and the stream length; the
// loader checks the sizes again, reads the pixel rows, flips and reorders them, and passes the
// block to finish_rgb_image. Failures inside the loader come back as error codes, while the
// support test answers 0.
constexpr uint32_t k_file_header = 14;
constexpr uint32_t k_info_header = 40;
constexpr uint32_t k_pixel_offset = k_file_header + k_info_header;

// Kept as raw bytes because the fields are not aligned: the file size starts at offset 2. The
// accessors assemble each value byte by byte, whatever the host's byte order.
struct bmp_headers {
    uint8_t file[k_file_header];
    uint8_t info[k_info_header];

    uint32_t file_size() const { return le32(file + 2); }
    int32_t width() const { return static_cast<int32_t>(le32(info + 4)); }
    // Signed, because a negative height marks top-down rows; both callers turn it away by asking
    // for at least 1.
    int32_t height() const { return static_cast<int32_t>(le32(info + 8)); }
};

int read_headers(input_stream* in, bmp_headers* h) {
    int rc = stream_seek(in, 0);
    if (rc == 0) rc = stream_read_n(in, h->file, k_file_header);
    if (rc == 0) rc = stream_read_n(in, h->info, k_info_header);
    return rc;
}

// The order of the tests matters: the size field must equal the stream length, and 54 bytes have
// already been read, so the later subtraction of k_pixel_offset cannot wrap.
bool acceptable(input_stream* in, const bmp_headers& h) {
    uint64_t length = 0;
    if (stream_length(in, &length) < 0) return false;
    const uint8_t* f = h.file;
    const uint8_t* i = h.info;
    uint32_t image_size = le32(i + 20);
    return f[0] == 'B' && f[1] == 'M' && h.file_size() == length && le32(f + 6) == 0 &&
           le32(f + 10) == k_pixel_offset && le32(i) == k_info_header && h.width() >= 1 &&
           h.height() >= 1 &&  // bottom-up rows only
           le16(i + 12) == 1 && le16(i + 14) == 24 && le32(i + 16) == 0 &&
           (image_size == 0 || image_size == h.file_size() - k_pixel_offset) &&
           static_cast<int32_t>(le32(i + 24)) >= 1 && static_cast<int32_t>(le32(i + 28)) >= 1 &&
           le32(i + 32) == 0 && le32(i + 36) == 0;
}

int is_support_bmp(void*, QuenzPdfInputStream_st* picture) {
    if (!picture) return 0;
    bmp_headers h;
    return read_headers(picture, &h) == 0 && acceptable(picture, h) ? 1 : 0;
}

int load_bmp(void*, QuenzPdfFile_st* file, QuenzPdfInputStream_st* picture, QuenzPdfObject_st** image) {
    return pdf_c_edge([&] {
        if (!image || !file || !picture) return QUENZ_PDF_E_ARGUMENT;
        bmp_headers h;
        check(read_headers(picture, &h));
        // Negative dimensions must go before the casts to unsigned, where they would become huge;
        // a file size below 54 would wrap the subtraction further down.
        if (h.width() < 1 || h.height() < 1 || h.file_size() < k_pixel_offset) return QUENZ_PDF_E_BAD_BMP;
        // 64-bit sizes: a width of 0x55555556 makes width x 3 wrap in 32 bits.
        const uint64_t width = static_cast<uint64_t>(h.width());
        const uint64_t height = static_cast<uint64_t>(h.height());
        // Rounds the row up to a multiple of four: width 5 gives 15 bytes, 18 after adding 3, and
        // 16 once the low bits are cleared.
        const uint64_t stride = (width * 3 + 3) & ~uint64_t{3};
        if (width * height > limits::max_image_pixels || stride * height != h.file_size() - k_pixel_offset)
            return QUENZ_PDF_E_BAD_BMP;
        uint32_t pixel_bytes = 0;  // below 4 GiB: the file size is 32 bits
        if (!narrow_into(stride * height, &pixel_bytes)) return QUENZ_PDF_E_BAD_BMP;
        lib_unique<uint8_t> rows(static_cast<uint8_t*>(lib_malloc(pixel_bytes)));
        if (!rows) return QUENZ_PDF_E_NO_MEMORY;
        // No seek is needed: the stream stands at byte 54, just behind the headers.
        read_exactly(picture, rows.get(), pixel_bytes);

        // Built before the RGB block is allocated, since it can throw and rgb is a plain pointer
        // that nothing would free.
        obj_ref dict(new_rgb_image_dict(width, height));
        const uint64_t rgb_length = width * height * 3;
        auto* rgb = static_cast<uint8_t*>(lib_malloc(rgb_length));
        if (!rgb) return QUENZ_PDF_E_NO_MEMORY;
        // Output row r is file row height - 1 - r; BGR becomes RGB; padding goes.
        for (uint64_t r = 0; r < height; ++r) {
            // With height 3, output row 0 comes from file row 2, the last one stored.
            const uint8_t* from = rows.get() + (height - 1 - r) * stride;
            uint8_t* to = rgb + r * width * 3;
            for (uint64_t x = 0; x < width; ++x) {
                to[3 * x] = from[3 * x + 2];
                to[3 * x + 1] = from[3 * x + 1];
                to[3 * x + 2] = from[3 * x];
            }
        }
        // Takes over rgb even when it fails, so it must not be freed here.
        return finish_rgb_image(file, dict.get(), rgb, rgb_length, image);
    });
}

}  // namespace
}  // namespace quenz::pdf

using namespace quenz::pdf;

extern "C" {

int PdfImageIsSupportBmp(void* userData, QuenzPdfInputStream_st* picture) {
    return pdf_c_edge_value(0, [&] { return is_support_bmp(userData, picture); });
}

int PdfLoadBmp(void* userData, QuenzPdfFile_st* file, QuenzPdfInputStream_st* picture,
               QuenzPdfObject_st** image) {
    // Needs no wrapper of its own, as load_bmp already runs its body inside pdf_c_edge.
    return load_bmp(userData, file, picture, image);
}

int QuenzPdfRegisterBmpHandler(uint32_t* id) {
    return register_image_handler(0, nullptr, &PdfImageIsSupportBmp, &PdfLoadBmp, id);
}

}  // extern "C"
