// What the renderer draws: page content, rotation, form fields, position
// and background, encrypted documents, and the BMP bytes it hands out.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pdf_fixture.h"
#include "test_support.h"

namespace docrender_test {
namespace {

// One sample point and the colour expected there. The coordinates count pixels from the top-left
// corner of the displayed page, y growing downwards, and the name only serves the failure message.
struct colour_spot {
    const char* name;
    int x, y;  // at scale 1
    int r, g, b;
};

// Spots well inside each square of coloured_rectangles_pdf, and background.
const colour_spot kSpots[] = {
    {"red square", 150, 150, 255, 0, 0},          {"red square corner", 103, 103, 255, 0, 0},
    {"green square", 325, 417, 0, 255, 0},        {"blue square", 425, 717, 0, 0, 255},
    {"background top left", 5, 5, 255, 255, 255}, {"background middle", 300, 300, 255, 255, 255},
    {"left of red", 96, 150, 255, 255, 255},      {"below blue", 425, 746, 255, 255, 255},
};

// Samples one pixel for each spot, so the image must hold the whole page drawn at exactly `scale`
// pixels to the unit: at scale 2 the spot (150, 150) is read at (300, 300). A wrong spot does not
// stop the loop, so one run reports them all.
void expect_spots(const bmp_image& image, int scale) {
    for (const auto& spot : kSpots) {
        const pixel p = image.at(spot.x * scale, spot.y * scale);
        EXPECT_TRUE(p.is(spot.r, spot.g, spot.b))
            << spot.name << " at scale " << scale << ": got r=" << p.r << " g=" << p.g << " b=" << p.b;
    }
}

TEST(Render, ColouredRectanglesLandWhereThePageDrawsThem) {
    auto [doc, page] = load_first_page(coloured_rectangles_pdf());
    ASSERT_NE(page, nullptr);
    const auto [width, height] = size_of(page.get());
    EXPECT_EQ(width, 595);
    EXPECT_EQ(height, 842);

    for (int scale : {1, 2}) {
        bmp_image image = render(page.get(), width * scale, height * scale);
        // The size must be right before the spots are read: at() works out its offsets from the
        // width, and a smaller image would make it throw instead of naming the difference.
        ASSERT_EQ(image.width, width * scale);
        ASSERT_EQ(image.height, height * scale);
        expect_spots(image, scale);
    }
}

TEST(Render, RenderingTwiceGivesEqualImages) {
    auto [doc, page] = load_first_page(coloured_rectangles_pdf());
    ASSERT_NE(page, nullptr);
    // Compares the whole BMP files, header and alpha bytes included, not just the colours. render
    // has copied each image out and given up its bitmap before it returns, so the two strings
    // share nothing. Two failed drawings would also compare equal, but render records a failure of
    // its own for a missing bitmap.
    EXPECT_EQ(render(page.get(), 300, 420).bytes, render(page.get(), 300, 420).bytes);
}

TEST(Render, APositionMovesThePageAndTheBackgroundFillsTheWholeImage) {
    auto [doc, page] = load_first_page(coloured_rectangles_pdf());
    ASSERT_NE(page, nullptr);
    // Yellow background; the page itself paints nothing behind its squares.
    bmp_image image = render(page.get(), 595, 842, 50, 30, 0xFFFFFF00ul);
    // The offset is added in image pixels: the square's centre goes from (150, 150) to (200, 180).
    // Its top-left corner goes from about (100, 100) to about (150, 130), which leaves (120, 120)
    // to the background.
    EXPECT_TRUE(image.at(150 + 50, 150 + 30).is(255, 0, 0)) << "red square moved right and down";
    EXPECT_TRUE(image.at(120, 120).is(255, 255, 0)) << "where the square was, left of where it is";
    EXPECT_TRUE(image.at(5, 5).is(255, 255, 0)) << "left of and above the moved page";
    // The last pixel of the image still lies on the moved page, at (544, 811) of it, where the
    // page draws nothing; the background has to show through there as well as outside the page.
    EXPECT_TRUE(image.at(594, 841).is(255, 255, 0)) << "bottom right corner";
}

TEST(Render, AlphaGivesATransparentBackground) {
    auto [doc, page] = load_first_page(coloured_rectangles_pdf());
    ASSERT_NE(page, nullptr);
    // With the alpha argument set and a colour of zero, untouched pixels keep alpha 0 while the
    // page's own content comes out fully opaque.
    bmp_image image = render(page.get(), 595, 842, 0, 0, 0x00000000ul, 1);
    EXPECT_EQ(image.at(5, 5).a, 0);
    EXPECT_EQ(image.at(150, 150).a, 255);
    EXPECT_TRUE(image.at(150, 150).is(255, 0, 0));
}

// A document draws into the memory of its earlier drawings of the same
// size once their images are freed: a drawing shows nothing of the one
// before, on a transparent background too, a thumbnail as a page.
TEST(Render, ADrawingInMemoryDrawnIntoBeforeShowsNothingOfIt) {
    auto [doc, page] = load_first_page(coloured_rectangles_pdf());
    ASSERT_NE(page, nullptr);
    // Both sizes keep the page's proportions in whole numbers. Width 60 gives height 60 * 842 /
    // 595 = 84 and a sample at 150 * 60 / 595 = 15, still inside the red square, which starts near
    // 10 at that size.
    for (const int width : {595, 60}) {
        const int height = width * 842 / 595;
        const int red = 150 * width / 595;  // inside the red square
        // Leaves opaque red at the very pixel that must be transparent in the drawings below. The
        // bitmap is given up inside render, so its memory is free for the next drawing of this
        // size.
        EXPECT_TRUE(render(page.get(), width, height).at(red, red).is(255, 0, 0)) << width;
        // The first round follows the unmoved page, the second follows a drawing with the same
        // offset and a transparent background. At width 60 the offset is (30, 42): pixel (15, 15)
        // lies outside the moved page and must have alpha 0, while (45, 57) lies in the moved
        // square and must have alpha 255.
        for (int round = 0; round < 2; ++round) {
            bmp_image moved = render(page.get(), width, height, width / 2, height / 2, 0x00000000ul, 1);
            EXPECT_EQ(moved.at(red, red).a, 0) << width << ", round " << round;
            EXPECT_EQ(moved.at(red + width / 2, red + height / 2).a, 255) << width << ", round " << round;
        }
    }
}

// The expected centre follows from turning the point (150, 150) of the 595 by 842 page. A
// clockwise quarter turn takes (x, y) to (842 - y, x), here (692, 150); a half turn takes it to
// (595 - x, 842 - y); three quarters take it to (y, 595 - x). The reported rotation counts quarter
// turns modulo four, so 450 gives 5 mod 4 = 1.
TEST(Render, RotatedPagesReportSwappedSizesAndTurnTheirContent) {
    const struct {
        int rotate;
        int rotation;
        int width, height;
        int red_x, red_y;  // centre of the red square in the displayed page
    } rows[] = {
        {0, 0, 595, 842, 150, 150},
        {90, 1, 842, 595, 842 - 150, 150},  // turned clockwise
        {180, 2, 595, 842, 595 - 150, 842 - 150},
        {270, 3, 842, 595, 150, 595 - 150},
        {450, 1, 842, 595, 842 - 150, 150},  // same as 90
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("Rotate " + std::to_string(row.rotate));
        auto [doc, page] = load_first_page(rotated_page_pdf(row.rotate));
        ASSERT_NE(page, nullptr);
        // The starting values match no row, so a getter that writes nothing fails the comparison,
        // even for the unrotated page whose rotation is 0.
        int width = 0, height = 0, rotation = -1;
        QuenzAppDocRenderPageGetWidth(page.get(), &width);
        QuenzAppDocRenderPageGetHeight(page.get(), &height);
        QuenzAppDocRenderPageGetRotation(page.get(), &rotation);
        EXPECT_EQ(rotation, row.rotation);
        EXPECT_EQ(width, row.width);
        EXPECT_EQ(height, row.height);
        bmp_image image = render(page.get(), width, height);
        EXPECT_TRUE(image.at(row.red_x, row.red_y).is(255, 0, 0));
    }
}

TEST(Render, EncryptedDocumentsNeedTheirPassword) {
    // The temporary temp_dir lives until the end of this whole statement, so the directory is
    // there for as long as qpdf_encrypt works in it; the result comes back as a string and needs
    // no file afterwards.
    const std::string encrypted = qpdf_encrypt(coloured_rectangles_pdf(), "user-secret", temp_dir().path());
    ASSERT_FALSE(encrypted.empty()) << "qpdf could not encrypt the fixture";
    // Points into `encrypted`, which must stay unchanged and alive through all the loads below.
    const auto* bytes = reinterpret_cast<const unsigned char*>(encrypted.data());

    doc_ptr doc(QuenzAppDocRenderNewDoc(0));
    ASSERT_NE(doc, nullptr);
    // Calls the library directly because load_pdf records a test failure for any load that does
    // not succeed, and here refusal is the expected result.
    EXPECT_EQ(QuenzAppDocRenderLoadDoc(doc.get(), bytes, encrypted.size(), nullptr), 0);
    // A load refused for want of a password is told by the return value alone; the last error
    // stays 0.
    EXPECT_EQ(QuenzAppDocRenderGetLastError(), 0);
    EXPECT_EQ(QuenzAppDocRenderLoadDoc(doc.get(), bytes, encrypted.size(), "wrong"), 0);
    // A failed load leaves the document empty; the right password then loads.
    EXPECT_EQ(QuenzAppDocRenderLoadDoc(doc.get(), bytes, encrypted.size(), "user-secret"), 1);
    int count = 0;
    QuenzAppDocRenderGetPageCount(doc.get(), &count);
    EXPECT_EQ(count, 1);
    page_ptr page(QuenzAppDocRenderGetPage(doc.get(), 0));
    ASSERT_NE(page, nullptr);
    // The decrypted page must show the same spots as the plain fixture, so the content was really
    // decrypted and not merely counted as a page.
    expect_spots(render(page.get(), 595, 842), 1);
}

TEST(Render, ASignatureFieldShowsItsSealAppearance) {
    auto [doc, page] = load_first_page(signed_field_pdf());
    ASSERT_NE(page, nullptr);
    bmp_image image = render(page.get(), 595, 842);
    // Field at x 100..250, y 600..750 in page space: pixels x 100..250, y 92..242.
    for (auto spot : {std::pair<int, int>{175, 167}, {105, 97}, {245, 237}}) {
        // The first spot is the field's centre; the other two lie 5 pixels inside its top-left and
        // bottom-right corners. A seal drawn too small, shifted or upside down in position would
        // miss at least one. Page space counts y upwards, hence 842 - 750 = 92 for the top edge.
        const pixel p = image.at(spot.first, spot.second);
        EXPECT_TRUE(p.is(255, 0, 0)) << "inside the field at " << spot.first << "," << spot.second
                                     << ": r=" << p.r << " g=" << p.g << " b=" << p.b;
    }
    EXPECT_TRUE(image.at(50, 50).is(255, 255, 255)) << "outside the field";
    EXPECT_TRUE(image.at(300, 167).is(255, 255, 255)) << "right of the field";
}

// On screen an annotation shows unless its flags say Hidden or NoView (with
// ToggleNoView it would show only while pointed at). The flags count only
// as an integer from 0 to 2^31 - 1, direct or indirect: any other value
// hides nothing. Page actions that show the field again bring no unseen
// widget on screen, in that rendering, the next, or on the page got again.
TEST(Render, AnAnnotationShowsOnScreenAsItsFlagsSay) {
    // One annotation and whether it must be seen. `flags` is the text of the /F value, not a
    // number, so that reals, names and booleans can be tried too; empty stands for no /F at all.
    // `indirect` asks for the value as an indirect object, and `actions` adds the page actions
    // below.
    struct row {
        const char* what;
        flagged_kind kind;
        std::string flags;
        bool indirect;
        bool actions;
        bool drawn;
    };
    const flagged_kind sig = flagged_kind::signature_widget, kid = flagged_kind::field_kid_widget,
                       square = flagged_kind::square;
    // The values are sums of flag bits: 2 is Hidden, 4 Print, 32 NoView and 256 ToggleNoView, so
    // 36 is Print with NoView and 288 is NoView with ToggleNoView. The out-of-range rows are
    // chosen so that a careless conversion would hide the annotation: 4294967328 cut to 32 bits
    // leaves 32, 4294967264 becomes -32, whose NoView bit is set, and 32.5 cut to an integer is
    // 32.
    const row rows[] = {
        {"signature widget", sig, "", false, false, true},
        {"signature widget", sig, "4", false, false, true},
        {"signature widget", sig, "6", false, false, false},
        {"signature widget", sig, "2", false, false, false},
        {"signature widget", sig, "32", false, false, false},
        {"signature widget", sig, "36", false, false, false},
        {"signature widget", sig, "288", false, false, false},
        {"signature widget", sig, "256", false, false, true},
        {"signature widget, 2^32 + NoView", sig, "4294967328", false, false, true},
        {"signature widget, indirect", sig, "32", true, false, false},
        {"signature widget, indirect 2^32 + NoView", sig, "4294967328", true, false, true},
        {"signature widget, page actions show it", sig, "32", false, true, false},
        {"signature widget, page actions show it", sig, "34", false, true, false},
        {"signature widget, page actions", sig, "4", false, true, true},
        {"kid widget", kid, "4", false, false, true},
        {"kid widget", kid, "32", false, false, false},
        {"kid widget", kid, "288", false, false, false},
        {"kid widget, page actions show it", kid, "36", false, true, false},
        {"kid widget, negative", kid, "-32", false, false, true},
        {"kid widget, 2^31 + NoView", kid, "2147483680", false, false, true},
        {"kid widget, 2^32 - 32", kid, "4294967264", false, false, true},
        {"kid widget, a real", kid, "32.5", false, false, true},
        {"kid widget, a boolean", kid, "true", false, false, true},
        {"kid widget, a name", kid, "/NoView", false, false, true},
        {"square", square, "4", false, false, true},
        {"square", square, "32", false, false, false},
        {"square", square, "288", false, false, false},
        {"square, indirect", square, "32", true, false, false},
        {"square, negative", square, "-32", false, false, true},
    };
    // Additional actions of the page, /O for its opening and /C for its closing. A Hide action
    // with /H false shows its target, so each of them tries to undo the hiding.
    const std::string actions =
        "/AA << /O << /S /Hide /T (amount) /H false >> /C << /S /Hide /T (amount) /H false >> >>";
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.what) + ", /F " + (r.flags.empty() ? "absent" : r.flags));
        doc_ptr doc = load_pdf(flagged_annotation_pdf(r.kind, r.flags, r.indirect, r.actions ? actions : ""));
        ASSERT_NE(doc, nullptr);
        // The page is released at the end of each pass while the document stays open, so the
        // second pass gets the page again after a complete open and release.
        for (int got = 0; got < 2; ++got) {
            page_ptr page(QuenzAppDocRenderGetPage(doc.get(), 0));
            ASSERT_NE(page, nullptr);
            for (int rendering = 0; rendering < 2; ++rendering) {
                // The square's centre: magenta where the annotation is drawn,
                // the page's green where it is not.
                const pixel p = render(page.get(), 595, 842).at(175, 167);
                // Both colours are checked exactly as drawn or not drawn, so a blank or
                // half-blended pixel fails in either case. The message names what was seen, the
                // opposite of what the row expects.
                EXPECT_TRUE(r.drawn ? p.is(204, 51, 153) : p.is(0, 255, 0))
                    << (r.drawn ? "not drawn" : "drawn") << " (page got " << got + 1 << " times, rendering "
                    << rendering + 1 << "): r=" << p.r << " g=" << p.g << " b=" << p.b;
            }
        }
    }
}

TEST(Render, TextIsDrawn) {
    auto [doc, page] = load_first_page(text_pdf());
    ASSERT_NE(page, nullptr);
    const bmp_image image = render(page.get(), 300, 100);
    // Dark pixels in the band of the Latin line (baseline at y 60 from the
    // top, cap height about 29 pixels), none above it.
    int dark_in_line = 0, dark_above = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 300; ++x) {
            const pixel p = image.at(x, y);
            // All three channels must be low, which leaves out the pale edge pixels of smoothed
            // glyphs.
            const bool dark = p.r < 100 && p.g < 100 && p.b < 100;
            // Capitals reach from about 60 - 29 = 31 down to the baseline, so rows 30 to 59 hold
            // the line. Rows 20 to 29 count for neither total, a margin between the text and the
            // part that must stay clear.
            if (dark && y >= 30 && y < 60) ++dark_in_line;
            if (dark && y < 20) ++dark_above;
        }
    }
    // A floor and not an exact count, so small differences in glyph shapes or smoothing do not
    // matter.
    EXPECT_GT(dark_in_line, 200);
    EXPECT_EQ(dark_above, 0);
}

TEST(Render, DocumentScriptsDoNotBlockRendering) {
    auto [doc, page] = load_first_page(script_alert_pdf());
    ASSERT_NE(page, nullptr);
    // Nothing here answers a dialog, so a script that waited for one would keep the load or the
    // rendering from returning. The red pixel shows that the page's content was drawn as well.
    EXPECT_TRUE(render(page.get(), 200, 200).at(50, 150).is(255, 0, 0));
}

TEST(Bmp, TheHeaderOfA100By50ImageIsExact) {
    auto [doc, page] = load_first_page(coloured_rectangles_pdf());
    ASSERT_NE(page, nullptr);
    const bmp_image image = render(page.get(), 100, 50);
    const std::string& b = image.bytes;
    // 54 header bytes and 100 * 50 pixels of 4 bytes. Checked first, as the reads below index into
    // the string.
    ASSERT_EQ(b.size(), 20054u);
    EXPECT_EQ(b.substr(0, 2), "BM");
    // Offsets count from the start of the file: the file header takes bytes 0 to 13, the info
    // header 14 to 53. The negative height marks rows stored from the top down, which at() relies
    // on.
    const struct {
        const char* field;
        size_t offset;
        int size;
        long long value;
    } rows[] = {
        {"file size", 2, 4, 20054},  {"reserved 1", 6, 2, 0},    {"reserved 2", 8, 2, 0},
        {"pixel offset", 10, 4, 54}, {"info size", 14, 4, 40},   {"width", 18, 4, 100},
        {"height", 22, 4, -50},      {"planes", 26, 2, 1},       {"bits per pixel", 28, 2, 32},
        {"compression", 30, 4, 0},   {"image size", 34, 4, 0},   {"x resolution", 38, 4, 0},
        {"y resolution", 42, 4, 0},  {"colours used", 46, 4, 0}, {"important colours", 50, 4, 0},
    };
    for (const auto& row : rows) {
        // Four-byte fields are read as signed, which the height of -50 needs. Two-byte fields are
        // put together low byte first, through unsigned char so that a byte above 127 does not
        // turn negative.
        long long value = row.size == 4 ? static_cast<long long>(i32_at(b, row.offset))
                                        : (static_cast<unsigned char>(b[row.offset]) |
                                           (static_cast<unsigned char>(b[row.offset + 1]) << 8));
        EXPECT_EQ(value, row.value) << row.field;
    }
    // The first pixel is the page's top-left: white, blue byte first.
    EXPECT_TRUE(image.at(0, 0).is(255, 255, 255));
}

TEST(Bmp, AnOutsideReaderDecodesTheSamePixels) {
    auto [doc, page] = load_first_page(coloured_rectangles_pdf());
    ASSERT_NE(page, nullptr);
    const int width = 119, height = 168;  // scale 0.2; odd width on purpose
    const bmp_image image = render(page.get(), width, height);
    // Four bytes a pixel make each row a multiple of four, 119 * 4 = 476, so no padding is
    // expected even at this odd width.
    ASSERT_EQ(image.bytes.size(), 54u + 4u * width * height);

    const temp_dir dir;
    const std::string bmp = dir / "page.bmp";
    const std::string rgb = dir / "page.rgb";
    ASSERT_TRUE(write_file(bmp, image.bytes));
    // Writes bare red, green and blue bytes, one each per pixel, without a header; alpha is
    // dropped, so only the colours are compared.
    const std::string command = "/usr/bin/convert '" + bmp + "' -alpha off -depth 8 'rgb:" + rgb + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string decoded = read_file(rgb);
    ASSERT_EQ(decoded.size(), 3u * width * height);
    int mismatches = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const pixel ours = image.at(x, y);
            // Rows follow each other without gaps: pixel (30, 30) starts at 3 * (30 * 119 + 30) =
            // 10800.
            const size_t at = 3 * (static_cast<size_t>(y) * width + x);
            const int r = static_cast<unsigned char>(decoded[at]);
            const int g = static_cast<unsigned char>(decoded[at + 1]);
            const int b = static_cast<unsigned char>(decoded[at + 2]);
            if (r != ours.r || g != ours.g || b != ours.b) {
                // Only the first five differences are reported one by one; the count goes on and
                // is checked after the loops.
                if (++mismatches <= 5) ADD_FAILURE() << "pixel " << x << "," << y << " differs";
            }
        }
    }
    // Agreement alone would also hold for two blank pictures, hence the look at a known colour
    // after it.
    EXPECT_EQ(mismatches, 0);
    // And the picture is the page: red square near (30, 30) at this scale.
    EXPECT_TRUE(image.at(30, 30).is(255, 0, 0));
}

}  // namespace
}  // namespace docrender_test
