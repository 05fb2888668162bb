// GIF87a and GIF89a pictures into RGB image XObjects: the first image of the
// file is LZW-decoded and mapped through its colour table; a GIF89a
// transparent colour becomes a colour-key Mask.
//
// Hostile input is bounded before it can cost memory: an image above the
// pixel limit is refused from its descriptor, and decoding stops as soon as
// the output would exceed width x height.
#include <cstring>
#include <memory>

#include "core/buffer.h"
#include "core/edge.h"
#include "core/limits.h"
#include "image/image.h"
#include "io/input_stream.h"
#include "io/streams.h"
#include "registry/registries.h"

namespace quenz::pdf {
namespace {

constexpr uint32_t k_lzw_table = 4098;
constexpr uint32_t k_lzw_max_codes = 4096;
constexpr uint32_t k_lzw_max_bits = 12;
constexpr uint16_t k_no_prefix = 0xFFFF;

// ---- reading ---------------------------------------------------------------

// Every step throws a pdf_error for a failure: the stream's own code, or
// QUENZ_PDF_E_BAD_GIF / QUENZ_PDF_E_BAD_LZW for a malformed picture. The
// handler entries answer it.

uint8_t read_byte(input_stream* in) {
    uint8_t b = 0;
    read_exactly(in, &b, 1);
    return b;
}

// Skips data sub-blocks up to and including the empty terminator.
void skip_sub_blocks(input_stream* in) {
    for (;;) {
        uint8_t n = read_byte(in);
        if (n == 0) return;
        uint8_t skipped[255];
        read_exactly(in, skipped, n);
    }
}

// ---- LZW ---------------------------------------------------------------------

// One image's code stream: least significant bit first across bytes, read
// one sub-block at a time behind at most two carried bytes.
class lzw_decoder {
public:
    lzw_decoder(input_stream* in, uint64_t limit) : in_(in), limit_(limit) {}

    void decode(scoped_buffer& out) {
        uint8_t m = read_byte(in_);
        if (m < 2 || m > k_lzw_max_bits) throw pdf_error(QUENZ_PDF_E_BAD_GIF);
        min_size_ = m;
        clear_ = 1u << m;
        end_ = clear_ + 1;
        for (uint32_t c = 0; c <= end_; ++c) {
            prefix_[c] = k_no_prefix;
            suffix_[c] = static_cast<uint8_t>(c);
        }
        reset();

        if (next_code() != clear_) throw pdf_error(QUENZ_PDF_E_BAD_LZW);
        bool first = true;
        uint32_t previous = 0;
        for (;;) {
            uint32_t code = next_code();
            if (code == clear_) {
                reset();
                first = true;
                continue;
            }
            if (code == end_) break;
            if (first) {
                emit(out, code);
                previous = code;
                first = false;
                continue;
            }
            uint8_t k = 0;
            if (code < next_free_) {
                k = emit(out, code);
            } else if (code == next_free_) {
                // The code being defined right now: the previous string and
                // its own first byte.
                k = emit(out, previous);
                append(out, k);
            } else {
                throw pdf_error(QUENZ_PDF_E_BAD_LZW);
            }
            // A full table takes no more entries: the encoder must clear it.
            if (next_free_ >= k_lzw_max_codes) throw pdf_error(QUENZ_PDF_E_BAD_LZW);
            prefix_[next_free_] = static_cast<uint16_t>(previous);
            suffix_[next_free_] = k;
            ++next_free_;
            if (next_free_ == (1u << code_size_) && code_size_ < k_lzw_max_bits) ++code_size_;
            previous = code;
        }
        finish();
    }

private:
    void reset() {
        code_size_ = min_size_ + 1;
        next_free_ = clear_ + 2;
    }

    uint64_t unread_bits() const { return uint64_t{window_length_} * 8 - bit_; }

    void refill() {
        // Keep the unread bytes, then the next sub-block behind them.
        uint32_t keep_from = bit_ / 8;
        std::memmove(window_, window_ + keep_from, window_length_ - keep_from);
        window_length_ -= keep_from;
        bit_ %= 8;
        uint8_t n = read_byte(in_);
        if (n == 0) throw pdf_error(QUENZ_PDF_E_BAD_GIF);  // the data ended before the end code
        read_exactly(in_, window_ + window_length_, n);
        window_length_ += n;
    }

    uint32_t next_code() {
        while (unread_bits() < code_size_) refill();
        uint32_t value = 0;
        for (uint32_t i = 0; i < code_size_; ++i, ++bit_) {
            if (window_[bit_ / 8] >> (bit_ % 8) & 1) value |= 1u << i;
        }
        return value;
    }

    void append(scoped_buffer& out, uint8_t byte) {
        if (out.length() + 1 > limit_) throw pdf_error(QUENZ_PDF_E_BAD_GIF);
        check(buffer_add_byte(out.get(), byte));
    }

    // Appends the string of code (rebuilt from the prefix links, last byte
    // first) and gives its first byte.
    uint8_t emit(scoped_buffer& out, uint32_t code) {
        if (code >= next_free_ || code == clear_ || code == end_) throw pdf_error(QUENZ_PDF_E_BAD_LZW);
        uint32_t n = 0;
        for (uint32_t c = code; c != k_no_prefix; c = prefix_[c]) {
            if (n >= k_lzw_max_codes || c >= next_free_) throw pdf_error(QUENZ_PDF_E_BAD_LZW);
            stack_[n++] = suffix_[c];
        }
        if (out.length() + n > limit_) throw pdf_error(QUENZ_PDF_E_BAD_GIF);
        for (uint32_t i = 0; i < n; ++i) check(buffer_add_byte(out.get(), stack_[n - 1 - i]));
        return stack_[n - 1];
    }

    // After the end code: only zero padding may remain, then the empty
    // terminator (a failure to read it is a malformed picture too).
    void finish() {
        uint64_t left = unread_bits();
        if (left >= 8) throw pdf_error(QUENZ_PDF_E_BAD_LZW);
        if (left && (window_[bit_ / 8] >> (bit_ % 8)) != 0) throw pdf_error(QUENZ_PDF_E_BAD_LZW);
        uint8_t n = 0;
        if (stream_read_n(in_, &n, 1) < 0 || n != 0) throw pdf_error(QUENZ_PDF_E_BAD_GIF);
    }

    input_stream* in_;
    uint64_t limit_;
    uint32_t min_size_ = 0, clear_ = 0, end_ = 0, code_size_ = 0, next_free_ = 0;
    uint16_t prefix_[k_lzw_table];
    uint8_t suffix_[k_lzw_table];
    uint8_t stack_[k_lzw_max_codes];
    uint8_t window_[2 + 255 + 255];
    uint32_t window_length_ = 0;
    uint32_t bit_ = 0;
};

// ---- file structure ----------------------------------------------------------

enum class gif_kind { gif87a, gif89a };

void read_colour_table(input_stream* in, uint8_t packed, pdf_bytes& table) {
    if (!(packed & 0x80)) return;
    table.resize(3u << ((packed & 7) + 1));
    read_exactly(in, table.data(), static_cast<uint32_t>(table.size()));
}

void skip_colour_table(input_stream* in, uint8_t packed) {
    if (!(packed & 0x80)) return;
    uint8_t skipped[768];
    read_exactly(in, skipped, 3u << ((packed & 7) + 1));
}

int is_support_gif87a(void*, QuenzPdfInputStream_st* picture) {
    uint8_t head[13];
    if (!picture || stream_seek(picture, 0) < 0 || stream_read_n(picture, head, sizeof head) < 0) return 0;
    return std::memcmp(head, "GIF87a", 6) == 0 && !(head[10] & 0x08) && head[12] == 0 ? 1 : 0;
}

// A picture that cannot be read is not supported: a failure thrown by a
// step answers 0 at the handler entry.
int is_support_gif89a(void*, QuenzPdfInputStream_st* picture) {
    uint8_t head[13];
    if (!picture || stream_seek(picture, 0) < 0 || stream_read_n(picture, head, sizeof head) < 0) return 0;
    if (std::memcmp(head, "GIF89a", 6) != 0) return 0;
    skip_colour_table(picture, head[10]);
    for (;;) {
        uint8_t introducer = read_byte(picture);
        if (introducer == ',') return 1;
        if (introducer != '!') return 0;
        if (read_byte(picture) != 0xF9) {
            skip_sub_blocks(picture);
            continue;
        }
        uint8_t block[5];
        read_exactly(picture, block, sizeof block);
        if (block[0] != 4) return 0;
        // Bit 5 is reserved; disposal methods other than 0 are not drawn
        // the way one still picture is.
        return !(block[1] & 0x20) && (block[1] >> 2 & 7) == 0 ? 1 : 0;
    }
}

struct first_image {
    bool decoded = false;
    uint64_t width = 0, height = 0;
    bool interlaced = false;
    pdf_bytes local_table;
    bool has_local_table = false;
    scoped_buffer indices;
};

void read_image(input_stream* in, gif_kind kind, first_image& image) {
    uint8_t d[9];
    read_exactly(in, d, sizeof d);
    if (kind == gif_kind::gif87a && (d[8] & 0x38)) throw pdf_error(QUENZ_PDF_E_BAD_GIF);
    if (image.decoded) {
        // Only the first image is drawn; the rest is skipped: its colour
        // table, its code size, its data.
        skip_colour_table(in, d[8]);
        read_byte(in);
        skip_sub_blocks(in);
        return;
    }
    image.width = le16(d + 4);
    image.height = le16(d + 6);
    image.interlaced = d[8] & 0x40;
    const uint64_t pixels = image.width * image.height;
    if (pixels == 0 || pixels > limits::max_image_pixels) throw pdf_error(QUENZ_PDF_E_BAD_GIF);
    image.has_local_table = d[8] & 0x80;
    read_colour_table(in, d[8], image.local_table);
    check(image.indices.init(4096));
    auto decoder = std::make_unique<lzw_decoder>(in, pixels);
    decoder->decode(image.indices);
    image.decoded = true;
}

// Graphic Control Extension (GIF89a, before the first image): a 4-byte
// block, then the empty terminator.
void read_graphic_control(input_stream* in, bool* transparent, uint8_t* index) {
    uint8_t block[5];
    read_exactly(in, block, sizeof block);
    if (block[0] != 4) throw pdf_error(QUENZ_PDF_E_BAD_GIF);
    if (read_byte(in) != 0) throw pdf_error(QUENZ_PDF_E_BAD_GIF);
    *transparent = block[1] & 1;
    *index = block[4];
}

// Row y of the output for the i-th row of an interlaced image.
void interlaced_rows(uint64_t height, pdf_vector<uint64_t>& rows) {
    rows.reserve(height);
    static const uint64_t start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (uint64_t y = start[pass]; y < height; y += step[pass]) rows.push_back(y);
}

int load_gif(QuenzPdfFile_st* file, QuenzPdfInputStream_st* picture, QuenzPdfObject_st** out, gif_kind kind) {
    if (!out || !file || !picture) return QUENZ_PDF_E_ARGUMENT;
    check(stream_seek(picture, 0));
    uint8_t head[13];
    read_exactly(picture, head, sizeof head);
    pdf_bytes global_table;
    read_colour_table(picture, head[10], global_table);

    first_image image;
    bool transparent = false;
    uint8_t transparent_index = 0;
    for (;;) {
        uint8_t introducer = read_byte(picture);
        if (introducer == ';') break;
        if (introducer == ',') {
            read_image(picture, kind, image);
        } else if (introducer == '!') {
            uint8_t label = read_byte(picture);
            if (kind == gif_kind::gif89a && label == 0xF9 && !image.decoded)
                read_graphic_control(picture, &transparent, &transparent_index);
            else
                skip_sub_blocks(picture);
        } else {
            throw pdf_error(QUENZ_PDF_E_BAD_GIF);
        }
    }
    // Nothing may follow the trailer.
    if (!input_stream_is_eos(picture) || !image.decoded ||
        image.indices.length() != image.width * image.height)
        throw pdf_error(QUENZ_PDF_E_BAD_GIF);

    obj_ref dict(new_rgb_image_dict(image.width, image.height));
    const pdf_bytes& table = image.has_local_table ? image.local_table : global_table;
    if (table.empty()) throw pdf_error(QUENZ_PDF_E_BAD_GIF);

    const uint64_t rgb_length = image.width * image.height * 3;
    lib_unique<uint8_t> rgb(static_cast<uint8_t*>(lib_malloc(rgb_length)));
    if (!rgb) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    pdf_vector<uint64_t> rows;
    if (image.interlaced) interlaced_rows(image.height, rows);
    const uint8_t* indices = image.indices.data();
    for (uint64_t i = 0; i < image.height; ++i) {
        uint64_t y = image.interlaced ? rows[i] : i;
        uint8_t* to = rgb.get() + y * image.width * 3;
        for (uint64_t x = 0; x < image.width; ++x) {
            uint64_t at = uint64_t{indices[i * image.width + x]} * 3;
            if (at + 3 > table.size()) throw pdf_error(QUENZ_PDF_E_BAD_GIF);
            std::memcpy(to + 3 * x, table.data() + at, 3);
        }
    }
    if (kind == gif_kind::gif89a && transparent) {
        uint64_t at = uint64_t{transparent_index} * 3;
        if (at + 3 > table.size()) throw pdf_error(QUENZ_PDF_E_BAD_GIF);
        obj_ref mask(new_array(6));
        for (int c = 0; c < 3; ++c) {
            obj_ref v(new_integer(table[at + c]));
            array_append(mask->array, v.get());
            array_append(mask->array, v.get());
        }
        dict_set(dict->dict, "Mask", mask.get());
    }
    return finish_rgb_image(file, dict.get(), rgb.release(), rgb_length, out);
}

}  // namespace
}  // namespace quenz::pdf

using namespace quenz::pdf;

extern "C" {

int PdfImageIsSupportGif87a(void* userData, QuenzPdfInputStream_st* picture) {
    return pdf_c_edge_value(0, [&] { return is_support_gif87a(userData, picture); });
}

int PdfImageIsSupportGif89a(void* userData, QuenzPdfInputStream_st* picture) {
    return pdf_c_edge_value(0, [&] { return is_support_gif89a(userData, picture); });
}

int PdfLoadGif87a(void*, QuenzPdfFile_st* file, QuenzPdfInputStream_st* picture, QuenzPdfObject_st** image) {
    return pdf_c_edge([&] { return load_gif(file, picture, image, gif_kind::gif87a); });
}

int PdfLoadGif89a(void*, QuenzPdfFile_st* file, QuenzPdfInputStream_st* picture, QuenzPdfObject_st** image) {
    return pdf_c_edge([&] { return load_gif(file, picture, image, gif_kind::gif89a); });
}

int QuenzPdfRegisterGif87aHandler(uint32_t* id) {
    return register_image_handler(0, nullptr, &PdfImageIsSupportGif87a, &PdfLoadGif87a, id);
}

int QuenzPdfRegisterGif89aHandler(uint32_t* id) {
    return register_image_handler(0, nullptr, &PdfImageIsSupportGif89a, &PdfLoadGif89a, id);
}

}  // extern "C"
