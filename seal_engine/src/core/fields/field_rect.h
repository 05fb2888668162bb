// Where a seal placed on the displayed page lands in the page's own
// coordinates.
//
// Callers give the seal's top-left corner in page units from the top-left
// corner of the page as it is displayed: a page with /Rotate is shown
// turned clockwise by that angle, so for 90 and 270 the displayed width is
// the MediaBox height. The field's rectangle is in the page's default
// coordinates (origin at the MediaBox's lower-left corner, y up); the
// appearance turns the picture with the page so that it shows upright.
#ifndef QUENZ_APP_SEAL_FIELDS_FIELD_RECT_H
#define QUENZ_APP_SEAL_FIELDS_FIELD_RECT_H

#include <string>

namespace quenz::app::seal {

// A MediaBox with its corners in any order.
struct page_box {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct field_rect {
    double left = 0, bottom = 0, right = 0, top = 0;
};

// 0, 90, 180 or 270 for a /Rotate value (a multiple of 90, possibly
// negative or beyond 360); any other value counts as 0.
int normalise_rotation(long long rotate) noexcept;

// The rectangle of a field of `width` by `height` (as displayed) whose
// top-left corner is (x, y) on the displayed page.
field_rect seal_rect_on_page(const page_box& box, int rotation, double x, double y, double width,
                             double height) noexcept;

// A field's rectangle as it shows on the displayed page, in whole page
// units: its top-left corner from the top-left corner of the page as
// displayed, and its size as displayed. The inverse of seal_rect_on_page.
struct shown_rect {
    long long x = 0, y = 0, width = 0, height = 0;
};

// From a rectangle given by any two opposite corners (left, bottom, right,
// top as stored). Every coordinate counts by its integer part (truncated
// toward zero), as whole page units do.
shown_rect shown_rect_on_page(const page_box& box, int rotation, const field_rect& rect) noexcept;

// `box` with its corners in order, cut to the part that lies in `limit`
// (empty, left == right or bottom == top, when they do not meet).
page_box clipped_box(const page_box& box, const page_box& limit) noexcept;

// Whether a seal's rectangle covers any of `box`: a rectangle that only
// touches its edge shows nothing of the seal.
bool rect_meets_box(const field_rect& rect, const page_box& box) noexcept;

// The width and height of `box` as displayed (swapped by /Rotate 90 and
// 270).
struct shown_size {
    double width = 0, height = 0;
};
shown_size shown_box_size(const page_box& box, int rotation) noexcept;

// A number as the decimal text the PDF library reads: at most six
// decimals, trailing zeros dropped, always with "." whatever the process
// locale ("491", "641.9", "-0.5").
std::string decimal_text(double value);

}  // namespace quenz::app::seal

#endif
