// Font records: which fonts the search accepts, what their records hold,
// and the per-document table.
#include <gtest/gtest.h>

#include <cstring>

#include "document/document.h"
#include "search/font_record_builder.h"
#include "search/font_table.h"
#include "search_documents.h"

namespace quenz::pdf::test {
namespace {

// Default for object 6. Flags 32 sets the nonsymbolic bit, which the accepted non-standard
// TrueType row depends on, and the FontBBox holds the four numbers that building a record
// requires.
const std::string k_descriptor = "<< /Type /FontDescriptor /Flags 32 /FontBBox [-10 -200 1000 900] >>";

// A document whose object 5 is the font and 6 the font descriptor (a
// Type0 font's descendant is 7, its ToUnicode 8).
search_document font_document(const std::string& font, const std::string& extra6 = k_descriptor,
                              const std::string& extra7 = "<< >>", const std::string& extra8 = "<< >>") {
    // one_page writes its own objects 1 to 4 first, so the list passed here starts at number 5.
    // All four extras are written even when the font doesn't use them, which keeps the fixed
    // references 6 0 R and 7 0 R valid in every row.
    return one_page("<< /Font << /F1 5 0 R >> >>", "BT /F1 12 Tf (x) Tj ET", {font, extra6, extra7, extra8});
}

// Entries to splice into a font dictionary, not an object by themselves. The counts must agree:
// codes 32 to 34 are 34 - 32 + 1 = 3 codes, hence three widths. Changing one bound without the
// array turns the fonts that use it into malformed ones.
const std::string k_widths = "/FirstChar 32 /LastChar 34 /Widths [250 300 350] /FontDescriptor 6 0 R";
// Shared by the GB1 rows, so those rows differ only in the Type0 font itself: a horizontal or
// vertical CMap, one descendant or two.
const std::string k_descendant_gb1 =
    "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong /CIDSystemInfo << /Registry (Adobe) /Ordering "
    "(GB1) "
    "/Supplement 2 >> /FontDescriptor 6 0 R >>";

// Asks font_is_acceptable alone and builds no record. Many rows are near copies that differ in one
// entry, so a failing row points at one rule: Verdana with WinAnsiEncoding passes with its Widths
// and is refused without them, while Helvetica needs neither.
TEST(FontRecords, AcceptanceFollowsTheSubtypeRules) {
    struct row {
        const char* why;
        std::string font;
        // Text of object 7. When empty, the loop writes an empty dictionary in its place, so the
        // object still exists.
        std::string descendant;
        // Compared exactly with the function's answer, so a result other than 1 or 0 fails the row
        // instead of counting as true.
        int accepted;
        // The default lets rows leave this out. The row that sets it uses Flags 4, where the bit
        // of value 32 is clear, and the same Verdana font that passed before is then refused.
        std::string descriptor = k_descriptor;
    } rows[] = {
        {"standard Type1 without Encoding", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", "", 1},
        {"non-standard Type1 without Encoding",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Verdana " + k_widths + " >>", "", 0},
        {"Type1 with an encoding outside the four",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /PDFDocEncoding >>", "", 0},
        {"non-standard Type1, base encoding, all entries",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Verdana /Encoding /WinAnsiEncoding " + k_widths + " >>",
         "", 1},
        {"non-standard Type1, base encoding, no Widths",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Verdana /Encoding /WinAnsiEncoding /FirstChar 32 "
         "/LastChar 34 "
         "/FontDescriptor 6 0 R >>",
         "", 0},
        {"non-standard Type1, Encoding dictionary without BaseEncoding or Differences",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Verdana /Encoding << >> " + k_widths + " >>", "", 0},
        {"standard Type1, Encoding dictionary without BaseEncoding",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding << >> >>", "", 1},
        {"Encoding of another kind", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding 5 >>", "",
         0},
        {"MMType1 without Encoding",
         "<< /Type /Font /Subtype /MMType1 /BaseFont /Helvetica " + k_widths + " >>", "", 0},
        {"MMType1 with Encoding and entries",
         "<< /Type /Font /Subtype /MMType1 /BaseFont /X /Encoding /MacRomanEncoding " + k_widths + " >>", "",
         1},
        {"TrueType non-standard, nonsymbolic, WinAnsi",
         "<< /Type /Font /Subtype /TrueType /BaseFont /Verdana /Encoding /WinAnsiEncoding " + k_widths +
             " >>",
         "", 1},
        {"TrueType non-standard, Flags without the nonsymbolic bit",
         "<< /Type /Font /Subtype /TrueType /BaseFont /Verdana /Encoding /WinAnsiEncoding " + k_widths +
             " >>",
         "", 0, "<< /Type /FontDescriptor /Flags 4 /FontBBox [0 0 1 1] >>"},
        {"TrueType standard name without descriptor",
         "<< /Type /Font /Subtype /TrueType /BaseFont /CourierNew,Bold >>", "", 1},
        {"Type3", "<< /Type /Font /Subtype /Type3 /FontMatrix [1 0 0 1 0 0] >>", "", 0},
        {"no Subtype", "<< /Type /Font /BaseFont /Helvetica >>", "", 0},
        {"Type0 GB-EUC-H Adobe-GB1",
         "<< /Type /Font /Subtype /Type0 /BaseFont /STSong /Encoding /GB-EUC-H /DescendantFonts [7 0 R] >>",
         k_descendant_gb1, 1},
        {"Type0 vertical CMap",
         "<< /Type /Font /Subtype /Type0 /BaseFont /STSong /Encoding /GB-EUC-V /DescendantFonts [7 0 R] >>",
         k_descendant_gb1, 0},
        {"Type0 two descendants",
         "<< /Type /Font /Subtype /Type0 /BaseFont /STSong /Encoding /GB-EUC-H /DescendantFonts [7 0 R 7 0 "
         "R] >>",
         k_descendant_gb1, 0},
        {"Type0 Japan1 without ToUnicode",
         "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [7 0 R] >>",
         "<< /Type /Font /Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) >> >>",
         0},
    };
    for (const row& r : rows) {
        search_document d =
            font_document(r.font, r.descriptor, r.descendant.empty() ? "<< >>" : r.descendant);
        // A document that did not parse would make the answer below meaningless, so this ends the
        // whole test, while a wrong answer only marks its row and lets the others run.
        ASSERT_EQ(d.rc, 0) << r.why;
        object_ptr font = object_number(d.get(), 5);
        EXPECT_EQ(font_is_acceptable(d.get(), font.get()), r.accepted) << r.why;
    }
}

// With no Widths, Encoding or descriptor in the font, the metrics can only come from data built in
// for the standard names. Two fonts are used because one fixed set of values would satisfy a
// single font.
TEST(FontRecords, StandardFontWithoutDescriptorTakesBuiltInData) {
    search_document d = font_document("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    object_ptr font = object_number(d.get(), 5);
    // Building stores the record in the document's table, and the call after it only looks it up,
    // so the order matters: before a build the lookup gives null.
    ASSERT_EQ(build_font_record(d.get(), font.get()), 0);
    QuenzPdfFontInfo* info = QuenzPdfFileGetFontInfo(d.get(), font.get());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->number, 5u);
    EXPECT_EQ(info->standard, 1u);
    EXPECT_EQ(info->has_encoding, 0u);
    EXPECT_EQ(info->missing_width, 0u);
    EXPECT_FALSE(info->has_widths);
    // The box is kept as four strings, left, bottom, right and top, and is therefore compared as
    // text and not as numbers.
    EXPECT_STREQ(info->bbox[0].get(), "-166");
    EXPECT_STREQ(info->bbox[1].get(), "-225");
    EXPECT_STREQ(info->bbox[2].get(), "1000");
    EXPECT_STREQ(info->bbox[3].get(), "931");

    // A TrueType name with a style suffix must also lead to the built-in data. The font lives in a
    // second document with its own table, although it has number 5 there too.
    search_document courier =
        font_document("<< /Type /Font /Subtype /TrueType /BaseFont /CourierNew,Bold >>");
    object_ptr courier_font = object_number(courier.get(), 5);
    ASSERT_EQ(build_font_record(courier.get(), courier_font.get()), 0);
    info = QuenzPdfFileGetFontInfo(courier.get(), courier_font.get());
    // Courier is a fixed-pitch design whose glyphs are all 600 wide, so it has a useful missing
    // width where Helvetica's is 0.
    EXPECT_EQ(info->missing_width, 600u);
    EXPECT_STREQ(info->bbox[0].get(), "-113");
    EXPECT_STREQ(info->bbox[3].get(), "801");
}

// Helvetica needs no Widths or descriptor of its own, so each refusal comes from what the row
// adds. In the row one short, codes 32 to 34 need three widths and the array has two.
TEST(FontRecords, BuildingRefusesMalformedEntries) {
    struct row {
        const char* why;
        std::string font;
        // Left empty by the rows on Differences, whose fonts never refer to object 6; the loop
        // then writes the default descriptor.
        std::string descriptor;
    } rows[] = {
        {"descriptor without Widths",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor 6 0 R >>", k_descriptor},
        {"LastChar above 255",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 300 /Widths [1] "
         "/FontDescriptor 6 0 R >>",
         k_descriptor},
        {"FirstChar above LastChar",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 40 /LastChar 32 /Widths [1] "
         "/FontDescriptor 6 0 R >>",
         k_descriptor},
        {"Widths one short",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 34 /Widths [1 2] "
         "/FontDescriptor 6 0 R >>",
         k_descriptor},
        {"no FontBBox", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica " + k_widths + " >>",
         "<< /Type /FontDescriptor >>"},
        {"FontBBox of three numbers",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica " + k_widths + " >>",
         "<< /Type /FontDescriptor /FontBBox [0 0 1] >>"},
        {"Differences with two numbers in a row",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [1 2 /a] >> >>", ""},
        {"Differences starting with a name",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [/a 1] >> >>", ""},
        {"Differences with a fractional code",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [65.5 /A] >> >>", ""},
    };
    for (const row& r : rows) {
        search_document d = font_document(r.font, r.descriptor.empty() ? k_descriptor : r.descriptor);
        object_ptr font = object_number(d.get(), 5);
        EXPECT_LT(build_font_record(d.get(), font.get()), 0) << r.why;
        // A refused font must leave nothing in the table, or a later lookup would return a
        // half-filled record as if it were complete.
        EXPECT_EQ(QuenzPdfFileGetFontInfo(d.get(), font.get()), nullptr) << r.why;
    }
}

// Odd values that are tolerated, in contrast to the refusals above. In Differences a number sets
// the code and each name after it takes the next one: 32 gets space, 65 gets A, 66 gets B. Code
// 300 lies beyond a single byte, so its name is dropped without failing the build.
TEST(FontRecords, DescriptorValuesAndDifferences) {
    search_document d = font_document(
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /FirstChar 32 /LastChar 34 /Widths [250 300.7 "
        "350] "
        "/FontDescriptor 6 0 R /Encoding << /BaseEncoding /WinAnsiEncoding /Differences [32 /space 65 /A /B "
        "300 "
        "/dropped] >> >>",
        "<< /Type /FontDescriptor /MissingWidth 2000 /FontBBox [-10.5 -200 1000 900] >>");
    object_ptr font = object_number(d.get(), 5);
    ASSERT_EQ(build_font_record(d.get(), font.get()), 0);
    QuenzPdfFontInfo* info = QuenzPdfFileGetFontInfo(d.get(), font.get());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->missing_width, 0u) << "a MissingWidth above 1000 is ignored";
    EXPECT_STREQ(info->bbox[0].get(), "-10.5");
    ASSERT_EQ(info->widths.size(), 3u);
    // The fraction is cut off, not rounded: 300.7 becomes 300. The box above keeps its fraction
    // because it is stored as text.
    EXPECT_EQ(info->widths[1], 300u);
    EXPECT_STREQ(info->encoding_name.get(), "WinAnsiEncoding");
    ASSERT_NE(info->differences, nullptr);
    EXPECT_STREQ(info->differences->slots[32], "space");
    EXPECT_STREQ(info->differences->slots[65], "A");
    EXPECT_STREQ(info->differences->slots[66], "B");
    // B was the last name before the next number, so the run ends at 66 and codes without a name
    // stay null.
    EXPECT_EQ(info->differences->slots[67], nullptr);
}

// W mixes two forms: a first CID with an array of widths, or a first CID, a last CID and one width
// for the range. The accepted row uses both; the others end in the middle of an entry, give a
// negative width, or put a name where a number or array belongs.
TEST(FontRecords, CIDFontWidthsAndDefaultWidth) {
    struct row {
        const char* w;
        bool accepted;
    } rows[] = {{"[1 [500 600] 10 20 1000]", true},
                {"[1 [500] 2]", false},
                {"[1 [-5]]", false},
                {"[1 2 /x]", false},
                {"[1 /x]", false}};
    for (const row& r : rows) {
        search_document d = font_document(
            "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [7 0 R] >>",
            k_descriptor,
            std::string("<< /Type /Font /Subtype /CIDFontType2 /DW 800 /W ") + r.w +
                " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >> /FontDescriptor 6 0 R >>");
        object_ptr font = object_number(d.get(), 5);
        int rc = build_font_record(d.get(), font.get());
        EXPECT_EQ(rc == 0, r.accepted) << r.w;
        // A refused font has no record, so the lookups below would have nothing to read.
        if (!r.accepted) continue;
        QuenzPdfFontInfo* info = QuenzPdfFileGetFontInfo(d.get(), font.get());
        EXPECT_EQ(info->default_width, 800u);
        ASSERT_NE(info->cid_widths, nullptr);
        // The array form gives one item for each width and the range form one in total: CID 1 at
        // 500, CID 2 at 600, then 10 to 20 at 1000. Checking the size first keeps the indexing
        // below in bounds.
        ASSERT_EQ(info->cid_widths->items.size(), 3u);
        EXPECT_EQ(info->cid_widths->items[1].first, 2u);
        EXPECT_EQ(info->cid_widths->items[1].width, 600u);
        EXPECT_EQ(info->cid_widths->items[2].kind, static_cast<uint32_t>(cid_width_range));
        EXPECT_EQ(info->cid_widths->items[2].last, 20u);
        EXPECT_STREQ(info->registry.get(), "Adobe");
        EXPECT_STREQ(info->ordering.get(), "Identity");
    }
}

TEST(FontRecords, TableFindsByNumberAndGrowsByDoubling) {
    search_document d = font_document("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    object_ptr font = object_number(d.get(), 5);
    EXPECT_EQ(QuenzPdfFileGetFontInfo(d.get(), font.get()), nullptr);
    // Neither opening the document nor the failed lookup above reserves any room.
    EXPECT_EQ(font_table_capacity(d.get()), 0u);
    // 17 is one more than 16, so a capacity that grows by doubling has to reach 32. The numbers
    // run from 100 to 116 and stay clear of the font's own 5, which must still not be found
    // afterwards.
    for (int i = 0; i < 17; ++i) {
        QuenzPdfFontInfo* info = NewFontInfo(nullptr);
        info->number = 100 + static_cast<uint64_t>(i);
        info->generation = 0;
        ASSERT_EQ(QuenzPdfFileAddFontInfo(d.get(), info), 0);
    }
    EXPECT_EQ(font_table_capacity(d.get()), 32u);
    EXPECT_EQ(QuenzPdfFileGetFontInfo(d.get(), font.get()), nullptr);
    // A direct font dictionary is found by identity only.
    object_ptr direct(QuenzPdfNewDictionary());
    // As empty and unnumbered as the first dictionary. Matching by number or by content would
    // wrongly return the first one's record for it.
    object_ptr other(QuenzPdfNewDictionary());
    QuenzPdfFontInfo* info = NewFontInfo(direct.get());
    ASSERT_EQ(QuenzPdfFileAddFontInfo(d.get(), info), 0);
    EXPECT_EQ(QuenzPdfFileGetFontInfo(d.get(), direct.get()), info);
    EXPECT_EQ(QuenzPdfFileGetFontInfo(d.get(), other.get()), nullptr);
}

}  // namespace
}  // namespace quenz::pdf::test
