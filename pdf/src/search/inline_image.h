// Where the data of an inline image in page content ends. After BI, its
// entries and ID come the image's bytes, which can be anything, EI among
// them; the text search skips the image, so all it needs is the end.
//
// The entries say how long the data is in the forms a reader can count:
// unfiltered samples (width, height, bits per component and the colour
// space's components, or an image mask), data ended by the end marker of
// ASCIIHexDecode or ASCII85Decode, or an explicit length. Keys and names
// are read written out or in their abbreviated forms (/W /H /BPC /CS /IM
// /F /L, /G /RGB /CMYK /I, /AHx /A85 …). Where the length cannot be
// counted, or the count is not followed by EI, the data ends at the first
// EI with white space before it and white space or the end of the content
// behind it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "search/content_tokenizer.h"

namespace quenz::pdf {

class inline_image_shape {
public:
    // Takes one entry of the image's dictionary (the key as read, without
    // "/"); entries the length does not follow from are passed over.
    void take(const char* key, const QuenzPdfContentToken& value) noexcept;

    // The position just behind the EI that ends data beginning at `start`
    // in bytes[0, length); throws pdf_error(QUENZ_PDF_E_BAD_CONTENT) when
    // no EI ends it.
    size_t end_of_data(const uint8_t* bytes, size_t length, size_t start) const;

private:
    enum class encoding { none, hex, ascii85, other };

    // The bytes the samples take unfiltered, or -1 when the entries do not
    // tell (or the count is beyond what the content could hold).
    int64_t sample_bytes() const noexcept;

    int64_t width_ = -1;
    int64_t height_ = -1;
    int64_t bits_ = -1;
    int64_t length_ = -1;  // an explicit L or Length
    int components_ = 0;   // 0: not known
    bool image_mask_ = false;
    encoding encoding_ = encoding::none;  // of the data as stored (the first filter)
};

}  // namespace quenz::pdf
