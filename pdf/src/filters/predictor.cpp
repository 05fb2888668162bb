/*
 * Turns predicted rows back into plain bytes, and plain rows into predicted ones for encoding.
 * Decoding gathers input into one stored row at a time, so pieces may break anywhere; a full row
 * is undone and, for PNG, kept as the row above the next. This makes the decoder stateful: rows
 * must arrive in order, after a successful init. Encoding takes whole rows at once and leaves that
 * state alone.
 */
#include "filters/predictor.h"

#include <cstdlib>
#include <cstring>

#include "core/edge.h"
#include "core/limits.h"

namespace quenz::pdf {
namespace {

constexpr int k_png_none = 0, k_png_sub = 1, k_png_up = 2, k_png_average = 3, k_png_paeth = 4;

// Sample s of a row of `bits`-bit samples, most significant bits first.
uint32_t sample(const uint8_t* row, uint64_t s, uint32_t bits) {
    if (bits == 8) return row[s];
    if (bits == 16) return uint32_t{row[2 * s]} << 8 | row[2 * s + 1];
    // For 2-bit samples, s = 5 starts at bit 10: byte 1, shift 8 - 2 - 2 = 4, so the second pair
    // from the top.
    const uint64_t bit = s * bits;
    const uint32_t shift = 8 - bits - static_cast<uint32_t>(bit & 7);
    return (row[bit >> 3] >> shift) & ((1u << bits) - 1);
}

void set_sample(uint8_t* row, uint64_t s, uint32_t bits, uint32_t v) {
    if (bits == 8) {
        row[s] = static_cast<uint8_t>(v);
    } else if (bits == 16) {
        row[2 * s] = static_cast<uint8_t>(v >> 8);
        row[2 * s + 1] = static_cast<uint8_t>(v);
    } else {
        const uint64_t bit = s * bits;
        const uint32_t shift = 8 - bits - static_cast<uint32_t>(bit & 7);
        // Only this sample's bits are replaced; its neighbours in the same byte, and padding at
        // the row's end, survive.
        const uint32_t mask = ((1u << bits) - 1) << shift;
        uint8_t& b = row[bit >> 3];
        b = static_cast<uint8_t>((b & ~mask) | ((v << shift) & mask));
    }
}

// Picks the neighbour nearest to left + up - up_left; ties go to left, then up. With 10, 20 and 15
// the estimate is 15, so up_left wins. The sum needs int, as it runs from -255 to 510.
uint8_t paeth(uint8_t left, uint8_t up, uint8_t up_left) {
    const int p = int{left} + up - up_left;
    const int pa = std::abs(p - left), pb = std::abs(p - up), pc = std::abs(p - up_left);
    if (pa <= pb && pa <= pc) return left;
    return pb <= pc ? up : up_left;
}

}  // namespace

bool predictor_supported(const predictor_parms& p) noexcept {
    // The other values are not looked at, since nothing uses them without a predictor.
    if (p.predictor == 1) return true;
    if (p.predictor != 2 && (p.predictor < 10 || p.predictor > 15)) return false;
    const bool bits_ok = p.bits == 1 || p.bits == 2 || p.bits == 4 || p.bits == 8 || p.bits == 16;
    return bits_ok && p.colors >= 1 && p.colors <= 32 && p.columns >= 1;
}

bool row_predictor::init(const predictor_parms& p) noexcept {
    png_ = p.predictor >= 10;
    colors_ = static_cast<uint32_t>(p.colors);
    bits_ = static_cast<uint32_t>(p.bits);
    columns_ = static_cast<uint64_t>(p.columns);
    // A row longer than one decode may produce could never be complete;
    // refusing it also keeps the sizes below far from overflowing.
    const uint64_t pixel_bits = uint64_t{colors_} * bits_;
    // Divides the limit instead of multiplying columns_, which could itself overflow.
    if (columns_ > limits::max_flate_output * 8 / pixel_bits) return false;
    // Rounds up to whole bytes: 5 columns of 3 colours at 4 bits are 60 bits, so 8 bytes, 9 stored
    // with a PNG type byte. One pixel is 12 bits, so pixel_bytes_ becomes 2.
    row_length_ = (columns_ * pixel_bits + 7) / 8;
    stored_ = row_length_ + (png_ ? 1 : 0);
    pixel_bytes_ = static_cast<uint32_t>((pixel_bits + 7) / 8);
    fill_ = 0;
    // Zeroed because the first PNG row is predicted from a row of zeros above it.
    previous_ = static_cast<uint8_t*>(lib_zeroed(row_length_));
    row_ = static_cast<uint8_t*>(lib_malloc(stored_));
    if (!previous_ || !row_) {
        release();
        return false;
    }
    return true;
}

void row_predictor::release() noexcept {
    lib_free(previous_);
    lib_free(row_);
    previous_ = row_ = nullptr;
    // A zero row length is what active() tests, so a released or failed predictor counts as
    // absent.
    row_length_ = 0;
}

uint64_t row_predictor::decoded_size(uint64_t length) const noexcept {
    // Dividing first drops the unfinished row: 5 waiting and 14 new bytes at 6 stored per row give
    // 19 / 6 = 3 rows, 15 bytes for a row length of 5.
    return (fill_ + length) / stored_ * row_length_;
}

uint64_t row_predictor::decode(const uint8_t* data, uint64_t length, uint8_t* out) {
    uint64_t produced = 0;
    for (uint64_t i = 0; i < length;) {
        // Takes no more than the current row still lacks, so fill_ never passes stored_.
        uint64_t n = stored_ - fill_;
        if (n > length - i) n = length - i;
        std::memcpy(row_ + fill_, data + i, n);
        fill_ += n;
        i += n;
        if (fill_ < stored_) break;
        // The whole stored row is in row_ before its decoded bytes go out,
        // which never reach beyond the stored bytes already taken.
        undo_row(out + produced);
        produced += row_length_;
        fill_ = 0;
    }
    return produced;
}

void row_predictor::undo_row(uint8_t* out) {
    if (!png_) {
        std::memcpy(out, row_, row_length_);
        const uint64_t samples = columns_ * colors_;
        const uint32_t mask = bits_ == 16 ? 0xFFFFu : (1u << bits_) - 1;
        // Runs left to right in out, so the left sample is already decoded: 10, 5, 250 become 10,
        // 15, 9 at 8 bits. The first pixel has no left neighbour and stays as copied.
        for (uint64_t s = colors_; s < samples; ++s)
            set_sample(out, s, bits_, (sample(out, s, bits_) + sample(out, s - colors_, bits_)) & mask);
        return;
    }
    // Into out, from the stored row and the row above; out then becomes
    // the row above.
    const uint8_t* x = row_ + 1;
    const uint8_t* up = previous_;
    const uint64_t bpp = pixel_bytes_;
    // Each row names its own type, whichever of 10 to 15 the parameters gave.
    switch (row_[0]) {
        case k_png_none:
            std::memcpy(out, x, row_length_);
            break;
        case k_png_sub:
            for (uint64_t i = 0; i < row_length_; ++i)
                out[i] = static_cast<uint8_t>(x[i] + (i >= bpp ? out[i - bpp] : 0));
            break;
        case k_png_up:
            for (uint64_t i = 0; i < row_length_; ++i) out[i] = static_cast<uint8_t>(x[i] + up[i]);
            break;
        case k_png_average:
            for (uint64_t i = 0; i < row_length_; ++i) {
                const unsigned left = i >= bpp ? out[i - bpp] : 0;
                // The sum is taken wider than a byte: 200 and 101 average to 150, where a byte sum
                // would have wrapped.
                out[i] = static_cast<uint8_t>(x[i] + (left + up[i]) / 2);
            }
            break;
        case k_png_paeth:
            for (uint64_t i = 0; i < row_length_; ++i) {
                const uint8_t left = i >= bpp ? out[i - bpp] : 0;
                const uint8_t corner = i >= bpp ? up[i - bpp] : 0;
                out[i] = static_cast<uint8_t>(x[i] + paeth(left, up[i], corner));
            }
            break;
        default:
            throw pdf_error(QUENZ_PDF_E_BAD_PREDICTOR);
    }
    // A copy, not a pointer, because out belongs to the caller and may be gone when the next piece
    // arrives.
    std::memcpy(previous_, out, row_length_);
}

pdf_bytes row_predictor::encode(const uint8_t* data, uint64_t length) const {
    // Empty data passes and gives an empty result.
    if (length % row_length_) throw pdf_error(QUENZ_PDF_E_FLATE_COLUMNS);
    const uint64_t rows = length / row_length_;
    pdf_bytes stored(rows * stored_);
    const uint32_t mask = bits_ == 16 ? 0xFFFFu : (1u << bits_) - 1;
    const uint64_t samples = columns_ * colors_;
    for (uint64_t r = 0; r < rows; ++r) {
        const uint8_t* row = data + r * row_length_;
        uint8_t* dst = stored.data() + r * stored_;
        if (png_) {
            // Up: each byte less the one above (zeros above the first row).
            dst[0] = k_png_up;
            for (uint64_t i = 0; i < row_length_; ++i)
                dst[1 + i] = static_cast<uint8_t>(row[i] - (r ? row[i - row_length_] : 0));
            continue;
        }
        // Each sample less its left neighbour of the same component,
        // taken from the row as given.
        std::memcpy(dst, row, row_length_);
        // The mask wraps negative differences into the sample's width: 10, 15, 9 are stored as 10,
        // 5, 250, which undo_row adds back.
        for (uint64_t s = colors_; s < samples; ++s)
            set_sample(dst, s, bits_, (sample(row, s, bits_) - sample(row, s - colors_, bits_)) & mask);
    }
    return stored;
}

}  // namespace quenz::pdf
