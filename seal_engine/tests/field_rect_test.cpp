// Where a seal lands on a page: MediaBox origin, inherited boxes and page
// rotation, and the decimal texts handed to the PDF library.
#include "fields/field_rect.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

using namespace quenz::app::seal;

std::string texts(const field_rect& r) {
    return decimal_text(r.left) + " " + decimal_text(r.bottom) + " " + decimal_text(r.right) + " " +
           decimal_text(r.top);
}

TEST(FieldRect, Table) {
    struct row {
        const char* what;
        page_box box;
        int rotation;
        double x, y, w, h;
        const char* expected;  // left bottom right top
    } rows[] = {
        {"A4 with a fractional height", {0, 0, 595.3, 841.9}, 0, 100, 200, 150, 150, "100 491.9 250 641.9"},
        {"Letter at the origin", {0, 0, 612, 792}, 0, 0, 0, 100, 50, "0 742 100 792"},
        {"non-zero origin", {0, 100, 600, 900}, 0, 100, 200, 150, 150, "100 550 250 700"},
        {"non-zero origin on both axes", {50, 60, 650, 860}, 0, 10, 20, 100, 50, "60 790 160 840"},
        {"corners given in reverse", {612, 792, 0, 0}, 0, 0, 0, 100, 50, "0 742 100 792"},
        // Rotate 90: displayed 792 wide and 612 high; displayed x runs up the
        // page, displayed y to the right.
        {"rotate 90", {0, 0, 612, 792}, 90, 100, 200, 150, 80, "200 100 280 250"},
        {"rotate 180", {0, 0, 612, 792}, 180, 100, 200, 150, 80, "362 200 512 280"},
        {"rotate 270", {0, 0, 612, 792}, 270, 100, 200, 150, 80, "332 542 412 692"},
        {"rotate 90 with an origin", {10, 20, 622, 812}, 90, 100, 200, 150, 80, "210 120 290 270"},
    };
    for (const row& r : rows)
        EXPECT_EQ(texts(seal_rect_on_page(r.box, r.rotation, r.x, r.y, r.w, r.h)), r.expected) << r.what;
}

// Each displayed corner of the seal maps to the page point that a viewer
// shows there.
TEST(FieldRect, DisplayedCornersMapBack) {
    const page_box box{0, 0, 600, 800};
    for (int rotation : {0, 90, 180, 270}) {
        const double shown_w = (rotation % 180) ? 800 : 600;
        const double shown_h = (rotation % 180) ? 600 : 800;
        const field_rect r = seal_rect_on_page(box, rotation, 0, 0, shown_w, shown_h);
        EXPECT_EQ(texts(r), "0 0 600 800")
            << "the whole displayed page is the whole MediaBox, rotation " << rotation;
    }
}

TEST(FieldRect, Rotation) {
    EXPECT_EQ(normalise_rotation(0), 0);
    EXPECT_EQ(normalise_rotation(90), 90);
    EXPECT_EQ(normalise_rotation(450), 90);
    EXPECT_EQ(normalise_rotation(-90), 270);
    EXPECT_EQ(normalise_rotation(-180), 180);
    EXPECT_EQ(normalise_rotation(45), 0);
    EXPECT_EQ(normalise_rotation(720), 0);
}

TEST(FieldRect, DecimalTexts) {
    EXPECT_EQ(decimal_text(491), "491");
    EXPECT_EQ(decimal_text(641.9), "641.9");
    EXPECT_EQ(decimal_text(841.9 - 200), "641.9");
    EXPECT_EQ(decimal_text(-0.5), "-0.5");
    EXPECT_EQ(decimal_text(-0.0000001), "0");
    EXPECT_EQ(decimal_text(1.0 / 3), "0.333333");
    EXPECT_EQ(decimal_text(1e300 * 1e300), "0");
    // Whatever the process's numeric locale (a host may have set one with a
    // decimal comma).
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
        EXPECT_EQ(decimal_text(641.9), "641.9");
        std::setlocale(LC_NUMERIC, "C");
    }
}

}  // namespace
