// Documents, pictures and judges for the sealing tests, made at test time.
#ifndef QUENZ_APP_SEAL_TESTS_SEAL_FIXTURES_H
#define QUENZ_APP_SEAL_TESTS_SEAL_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

#include "pdf_writer.h"

namespace seal_test {

// A PDF whose object n (1-based) is objects[n-1]; object 1 is the catalog.
using quenz_test::build_pdf;

struct page_spec {
    std::string media_box = "[0 0 612 792]";
    int rotate = 0;                  // /Rotate of the page (0: none)
    bool inherit_media_box = false;  // MediaBox on the page tree's root only
    bool inherit_rotate = false;     // /Rotate on the page tree's root only
    std::string filler;              // an extra unused stream of these bytes
};
// One white page (an empty content stream).
std::string one_page_pdf(const page_spec& spec = page_spec());

// A 24-bit BMP (bottom-up rows, 72 dpi) of `width` x `height` pixels; the
// four quadrants in the given colours (0xRRGGBB), as seen upright:
// top-left, top-right, bottom-left, bottom-right.
std::string bmp(int width, int height, uint32_t top_left, uint32_t top_right, uint32_t bottom_left,
                uint32_t bottom_right);
inline std::string solid_bmp(int size, uint32_t colour) {
    return bmp(size, size, colour, colour, colour, colour);
}

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00,
                   kWhite = 0xFFFFFF;

// The page rendered at 72 dpi by pdftoppm (poppler), as RGB pixels.
struct raster {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const;  // 0xRRGGBB, 0xFFFFFFFF outside
};
raster render_page(const std::string& pdf_path, int page, const std::string& work_dir);
// Whether a pixel is close to a colour (anti-aliasing and colour
// management leave small differences).
bool near(uint32_t pixel, uint32_t colour);

// What a signed document says about its last signature.
struct signature_parts {
    uint64_t range[4] = {0, 0, 0, 0};
    std::string der;           // Contents without its zero padding
    std::string signed_bytes;  // the two ranges
};
// From the last /ByteRange of the file; empty der when it cannot be read.
signature_parts last_signature(const std::string& pdf);

// Every "/T (...)" name in the file.
std::vector<std::string> field_names(const std::string& pdf);

// A one-page document whose AcroForm lists one signature field "Outside"
// ([100 442 250 592] on the page) with a signature dictionary of the
// SubFilter and the `extra` entries, its Contents 16 KiB of zeros and its
// ByteRange around them: ready for a signature value over its ranges.
std::string signature_placeholder_pdf(const std::string& sub_filter, const std::string& extra = "");

using quenz_test::framed_placeholder;

// A signature dictionary of the SubFilter whose Contents holds 16 KiB of
// zeros and whose ByteRange waits for framed_placeholder.
std::string signature_dictionary_placeholder(const std::string& sub_filter, const std::string& extra = "");

// A one-page document that says "Pay 100 EUR" in F1 (font 9), with the
// signature field S (invisible; its dictionary 6), an empty signature
// field T and a text field Amount whose DA names a font /F9 that the
// form's default resources (/Helv only) lack. S's dictionary is a
// placeholder framed for a signature value over the whole document: an
// approval signature, or with `permissions` "1", "2" or "3" a
// certification (a DocMDP transform of that P which the catalog's Perms
// names).
struct pay_document {
    std::string permissions;        // "": an approval signature
    bool need_appearances = false;  // the form's NeedAppearances

    // The page dictionary up to the last of its Annots.
    static const char* const kPage;
    // The entries of the field T.
    static const char* const kFieldT;
    // The Reference of a certification of P `permissions`.
    static std::string docmdp(const std::string& permissions);

    // The catalog with more fields, DR fonts and catalog entries.
    std::string catalog(const std::string& fields, const std::string& fonts = "",
                        const std::string& more = "") const;
    std::string placeholder() const;
};

// `pdf` with `der` (hexadecimal, zero-padded) as the value of its last
// signature; "" when it does not fit.
std::string with_last_signature_value(const std::string& pdf, const std::string& der);

// `pdf` ending in `eol` after its last "%%EOF" instead of what it ended in,
// the last ByteRange rewritten in its room to reach the new end (its
// signature value then needs signing again).
std::string with_revision_end(const std::string& pdf, const std::string& eol);

}  // namespace seal_test

#endif
