// The forms of damaged documents: everyday damage to the page tree or the
// cross-reference table, which PDFium reads through, leaves a page its
// form fields (a seal's picture among them), as poppler draws them too;
// and the damaged field trees PDFium would walk for days still load and
// draw at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>

#include "pdf_fixture.h"
#include "test_support.h"

namespace docrender_test {
namespace {

struct rgb {
    int r = -1, g = -1, b = -1;
    bool is(int red, int green, int blue) const {
        return std::abs(r - red) <= 8 && std::abs(g - green) <= 8 && std::abs(b - blue) <= 8;
    }
};

// The colour of pixel (x, y) of page 1 of `pdf` as pdftoppm draws it at 72
// dpi; -1s when it draws nothing.
rgb poppler_pixel(const std::string& pdf, int x, int y) {
    const temp_dir dir;
    const std::string in = dir / "in.pdf", out = dir / "page";
    if (!write_file(in, pdf)) return {};
    const std::string command = "pdftoppm -r 72 -f 1 -l 1 -singlefile '" + in + "' '" + out + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    const std::string ppm = read_file(out + ".ppm");
    std::istringstream header(ppm);
    std::string magic;
    int width = 0, height = 0, depth = 0;
    header >> magic >> width >> height >> depth;
    if (magic != "P6" || depth != 255 || x >= width || y >= height) return {};
    const size_t at = static_cast<size_t>(header.tellg()) + 1 + 3 * (static_cast<size_t>(y) * width + x);
    if (at + 3 > ppm.size()) return {};
    return {static_cast<unsigned char>(ppm[at]), static_cast<unsigned char>(ppm[at + 1]),
            static_cast<unsigned char>(ppm[at + 2])};
}

// A page tree that lists what is not there or not a page, a wrong Count,
// offsets of the table a few bytes early, no table at all: PDFium and
// poppler draw the page with its widget's red box, and so does the
// renderer, whatever the PDF library makes of the file.
TEST(DamagedForm, EverydayDamageKeepsThePagesForm) {
    const page_damage rows[] = {page_damage::none,          page_damage::missing_kid,
                                page_damage::non_page_kid,  page_damage::wrong_count,
                                page_damage::early_offsets, page_damage::no_table};
    for (const page_damage damage : rows) {
        SCOPED_TRACE(page_damage_name(damage));
        const std::string pdf = red_widget_pdf(damage);
        // The widget's centre and the content's black square, pixels at
        // scale 1 from the top left.
        EXPECT_TRUE(poppler_pixel(pdf, 100, 125).is(255, 0, 0)) << "pdftoppm draws no widget";
        EXPECT_TRUE(poppler_pixel(pdf, 20, 180).is(0, 0, 0)) << "pdftoppm draws no page";

        const std::string log_before = todays_log();
        auto [doc, page] = load_first_page(pdf);
        ASSERT_NE(page, nullptr);
        const page_size size = size_of(page.get());
        EXPECT_EQ(size.width, 300);
        EXPECT_EQ(size.height, 200);
        const bmp_image image = render(page.get(), 300, 200);
        for (const auto& [x, y] : {std::pair<int, int>{100, 125}, {52, 102}, {148, 148}}) {
            const pixel p = image.at(x, y);
            EXPECT_TRUE(p.is(255, 0, 0))
                << "the widget at " << x << "," << y << ": r=" << p.r << " g=" << p.g << " b=" << p.b;
        }
        EXPECT_TRUE(image.at(20, 180).is(0, 0, 0)) << "the page's content";
        EXPECT_TRUE(image.at(200, 125).is(255, 255, 255)) << "right of the widget";
        EXPECT_EQ(todays_log().find("form fields not loaded", log_before.size()), std::string::npos);
    }
}

// The damaged field trees of 30 and 40 levels, in every form, at the top,
// the middle and the bottom of the tree, with and without Parent entries:
// each loads and its page draws within its worker's budgets, with its form
// where PDFium loads it within the load's budget and without it elsewhere.
// The hang guard, not a time, fails a test that hangs.
TEST(DamagedForm, DamagedFieldTreesStayBounded) {
    const hang_guard guard(std::chrono::seconds(300));
    for (const int levels : {30, 40}) {
        for (const int level : {0, levels / 2, levels - 1}) {
            for (const bool parents : {false, true}) {
                for (const field_damage damage : kFieldDamages) {
                    SCOPED_TRACE(std::string(field_damage_name(damage)) + " at level " +
                                 std::to_string(level) + " of " + std::to_string(levels) +
                                 (parents ? ", with parents" : ""));
                    auto [doc, page] =
                        load_first_page(damaged_field_tree_pdf(levels, damage, level, parents));
                    ASSERT_NE(page, nullptr);
                    EXPECT_EQ(render(page.get(), 298, 421).bytes.size(), 54u + 4u * 298 * 421);
                }
            }
        }
    }
}

}  // namespace
}  // namespace docrender_test
