// The predictors a FlateDecode (or LZWDecode) filter undoes after
// decompressing: TIFF predictor 2 (each sample stored as its difference to
// the sample of the same colour component on its left) and the PNG
// predictors 10 to 15 (a filter type byte before each row: None, Sub, Up,
// Average or Paeth, whichever the value says, as PNG lets every row choose).
// Rows are Colors x BitsPerComponent x Columns bits, padded to whole bytes.
#pragma once

#include <cstdint>

#include "core/allocator.h"

namespace quenz::pdf {

// The DecodeParms entries a predictor reads, with their defaults.
struct predictor_parms {
    int64_t predictor = 1;
    int64_t colors = 1;
    int64_t bits = 8;
    int64_t columns = 1;
};

// Whether these values name no predictor (1) or one that can be undone:
// 2 or 10 to 15, with 1 to 32 colours of 1, 2, 4, 8 or 16 bits and at
// least one column.
bool predictor_supported(const predictor_parms& p) noexcept;

// One direction of one predictor over a run of rows that may arrive in
// pieces. Trivial to construct (all zero: inactive), so that a filter
// instance kept in library memory can hold one; release() frees it.
class row_predictor {
public:
    // Sets up for p (predictor_supported, not 1); false without memory, or
    // when a row would be longer than one decode may produce.
    bool init(const predictor_parms& p) noexcept;
    void release() noexcept;
    bool active() const noexcept { return row_length_ != 0; }

    // The decoded bytes that `length` more stored bytes complete.
    uint64_t decoded_size(uint64_t length) const noexcept;
    // Undoes the rows that data[0, length) completes into out (room for
    // decoded_size(length) bytes; it may be data itself when nothing
    // waits from an earlier piece); the bytes of an unfinished row wait
    // for the next piece. Returns the bytes written. Throws
    // QUENZ_PDF_E_BAD_PREDICTOR for a PNG row type beyond Paeth.
    uint64_t decode(const uint8_t* data, uint64_t length, uint8_t* out);
    // Whether bytes of an unfinished row are waiting.
    bool pending() const noexcept { return fill_ != 0; }

    // The stored form of whole rows (PNG rows as Up rows); throws
    // QUENZ_PDF_E_FLATE_COLUMNS when length is not a multiple of the row.
    pdf_bytes encode(const uint8_t* data, uint64_t length) const;

private:
    void undo_row(uint8_t* out);

    bool png_;
    uint32_t colors_;
    uint32_t bits_;
    uint64_t columns_;
    uint64_t row_length_;   // decoded bytes per row
    uint64_t stored_;       // stored bytes per row (with the PNG type byte)
    uint32_t pixel_bytes_;  // PNG: bytes of one pixel, at least 1
    uint8_t* previous_;     // PNG: the row above, decoded
    uint8_t* row_;          // the stored row being gathered
    uint64_t fill_;
};

}  // namespace quenz::pdf
