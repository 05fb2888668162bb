/*
 * Converts between a seal's place on the displayed page and its rectangle in page coordinates, and
 * back. Both directions first put the box corners in order and then switch on the rotation, which
 * has to be 0, 90, 180 or 270 already; other values fall into the unrotated case. The two switches
 * mirror each other, so a change to one case needs the matching change in the other. The remaining
 * helpers intersect boxes, give displayed sizes and write numbers as text.
 */
#include "fields/field_rect.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quenz::app::seal {

int normalise_rotation(long long rotate) noexcept {
    // The remainder takes the sign of rotate, so -90 stays -90 and becomes 270 below, while 450
    // gives 90 and 45 ends as 0. Reducing first keeps the addition from overflowing.
    long long r = rotate % 360;
    if (r < 0) r += 360;
    return (r == 90 || r == 180 || r == 270) ? static_cast<int>(r) : 0;
}

field_rect seal_rect_on_page(const page_box& box, int rotation, double x, double y, double width,
                             double height) noexcept {
    const double llx = std::min(box.x1, box.x2), urx = std::max(box.x1, box.x2);
    const double lly = std::min(box.y1, box.y2), ury = std::max(box.y1, box.y2);
    field_rect r;
    // For a 595 by 842 box at the origin and a seal at (100, 50) sized 120 by 80, the result as
    // left, bottom, right, top is 100, 712, 220, 792 unrotated; 50, 100, 130, 220 at 90; 375, 50,
    // 495, 130 at 180; and 465, 622, 545, 742 at 270.
    switch (rotation) {
        case 90:
            // Displayed x runs up the page, displayed y runs right.
            r.left = llx + y;
            r.right = llx + y + height;
            r.bottom = lly + x;
            r.top = lly + x + width;
            break;
        case 180:
            r.left = urx - x - width;
            r.right = urx - x;
            r.bottom = lly + y;
            r.top = lly + y + height;
            break;
        case 270:
            // Displayed x runs down the page, displayed y runs left.
            r.left = urx - y - height;
            r.right = urx - y;
            r.bottom = ury - x - width;
            r.top = ury - x;
            break;
        default:
            r.left = llx + x;
            r.right = llx + x + width;
            r.top = ury - y;
            r.bottom = ury - y - height;
            break;
    }
    return r;
}

namespace {

long long whole(double value) noexcept {
    // Clamping would let a NaN through, and converting that to an integer is undefined.
    if (!std::isfinite(value)) return 0;
    // Beyond any page; keeps the arithmetic below far from overflow.
    constexpr double kLimit = 1e15;
    return static_cast<long long>(std::trunc(std::clamp(value, -kLimit, kLimit)));
}

}  // namespace

shown_rect shown_rect_on_page(const page_box& box, int rotation, const field_rect& rect) noexcept {
    // Coordinates are truncated before they are subtracted, so sizes are differences of whole
    // numbers: left 10.9 and right 20.1 give a width of 10, not 9.
    const long long llx = whole(std::min(box.x1, box.x2)), urx = whole(std::max(box.x1, box.x2));
    const long long lly = whole(std::min(box.y1, box.y2)), ury = whole(std::max(box.y1, box.y2));
    const long long l = whole(std::min(rect.left, rect.right)), r = whole(std::max(rect.left, rect.right));
    const long long b = whole(std::min(rect.bottom, rect.top)), t = whole(std::max(rect.bottom, rect.top));
    shown_rect s;
    switch (rotation) {
        case 90:
            s.x = b - lly;
            s.y = l - llx;
            s.width = t - b;
            s.height = r - l;
            break;
        case 180:
            s.x = urx - r;
            s.y = b - lly;
            s.width = r - l;
            s.height = t - b;
            break;
        case 270:
            s.x = ury - t;
            s.y = urx - r;
            s.width = t - b;
            s.height = r - l;
            break;
        default:
            s.x = l - llx;
            s.y = ury - t;
            s.width = r - l;
            s.height = t - b;
            break;
    }
    return s;
}

page_box clipped_box(const page_box& box, const page_box& limit) noexcept {
    page_box r;
    r.x1 = std::max(std::min(box.x1, box.x2), std::min(limit.x1, limit.x2));
    r.y1 = std::max(std::min(box.y1, box.y2), std::min(limit.y1, limit.y2));
    // The outer max keeps the box from turning inside out: 0 to 100 cut to 200 to 300 gives x1 =
    // 200 and x2 = 200, an empty box instead of a negative width.
    r.x2 = std::max(r.x1, std::min(std::max(box.x1, box.x2), std::max(limit.x1, limit.x2)));
    r.y2 = std::max(r.y1, std::min(std::max(box.y1, box.y2), std::max(limit.y1, limit.y2)));
    return r;
}

bool rect_meets_box(const field_rect& rect, const page_box& box) noexcept {
    const page_box common = clipped_box(page_box{rect.left, rect.bottom, rect.right, rect.top}, box);
    // Strict comparison on both axes, since a shared edge leaves a common part of zero width or
    // height.
    return common.x2 > common.x1 && common.y2 > common.y1;
}

shown_size shown_box_size(const page_box& box, int rotation) noexcept {
    const double width = std::fabs(box.x2 - box.x1), height = std::fabs(box.y2 - box.y1);
    if (rotation == 90 || rotation == 270) return {height, width};
    return {width, height};
}

std::string decimal_text(double value) {
    if (!std::isfinite(value)) return "0";
    // Rounded to six decimals first, so that 641.899999999 reads 641.9.
    double rounded = std::round(value * 1e6) / 1e6;
    if (rounded == 0) rounded = 0;  // no "-0"
    char buffer[64];
    // to_chars ignores the locale and writes no terminator, hence the string built from the range
    // up to end.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, 6);
    if (ec != std::errc()) return "0";
    std::string text(buffer, end);
    const auto dot = text.find('.');
    if (dot != std::string::npos) {
        while (!text.empty() && text.back() == '0') text.pop_back();
        // 641.9 arrives as "641.900000" and loses its zeros; 491 arrives as "491.000000" and must
        // lose the point as well.
        if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text;
}

}  // namespace quenz::app::seal
