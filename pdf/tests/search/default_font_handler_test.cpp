// The default search-text font handler: is-support and the text of shown
// strings for simple and Type0 fonts.
#include "search/default_font_handler.h"

#include <gtest/gtest.h>

#include <vector>

#include "search_documents.h"

namespace quenz::pdf::test {
namespace {

// The handler's answer copied into vectors. widths and per_code have one entry for each character
// code, points has as many as per_code adds up to: a code that stands for "ff" gives two points
// but one width.
struct text_answer {
    int rc = 0;
    std::vector<uint32_t> points;
    std::vector<uint32_t> widths;
    std::vector<uint32_t> per_code;
    std::vector<std::string> bbox;
};

text_answer text_of(QuenzPdfFile_st* file, QuenzPdfObject_st* font, const std::vector<uint8_t>& bytes) {
    text_answer a;
    uint32_t *points = nullptr, *widths = nullptr, *per_code = nullptr;
    uint32_t point_count = 0, code_count = 0;
    char* box[4] = {};
    a.rc = PdfSearchTextFontGetTextInfo(nullptr, file, font, bytes.data(),
                                        static_cast<uint32_t>(bytes.size()), &points, &point_count, &widths,
                                        &per_code, &code_count, &box[0], &box[1], &box[2], &box[3]);
    // On failure none of the outputs is read or freed; the caller gets the code with empty
    // vectors.
    if (a.rc < 0) return a;
    // points goes by its own count, the other two by the number of codes. Mixing them up would
    // read past the shorter array when a code gives several points.
    a.points.assign(points, points + point_count);
    a.widths.assign(widths, widths + code_count);
    a.per_code.assign(per_code, per_code + code_count);
    // The four corners arrive as separate strings, each copied and then released with the
    // library's own function.
    for (char* t : box) {
        a.bbox.emplace_back(t);
        QuenzPdfFreeMemory(t);
    }
    QuenzPdfFreeMemory(points);
    QuenzPdfFreeMemory(widths);
    QuenzPdfFreeMemory(per_code);
    return a;
}

// Object 5 is the font; 6 its descriptor; 7 a descendant; 8 a ToUnicode.
struct font_case {
    // Members are destroyed in reverse order, so the font object is released before the document
    // it came from.
    search_document doc;
    object_ptr font;
};

// The defaults are empty dictionaries, not left out, so that the descendant stays object 7 and the
// ToUnicode map object 8 in documents that use only one of them.
font_case font_in_document(const std::string& font, const std::string& descendant = "<< >>",
                           const std::string& to_unicode = "<< >>") {
    font_case c{one_page("<< /Font << /F1 5 0 R >> >>", "BT ET",
                         {font, "<< /Type /FontDescriptor /Flags 32 /FontBBox [0 -120 1000 880] >>",
                          descendant, to_unicode}),
                nullptr};
    // Fetched in a second step because it needs the document that the line above has just built.
    c.font = object_number(c.doc.get(), 5);
    return c;
}

TEST(DefaultFontHandler, StandardType1WithoutEncoding) {
    font_case c = font_in_document("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // Asking for support comes before asking for text: this call makes the record that the text
    // call looks up.
    ASSERT_EQ(PdfSearchTextFontIsSupport(nullptr, c.doc.get(), c.font.get()), 1);
    text_answer a = text_of(c.doc.get(), c.font.get(), {0x48, 0x69});
    ASSERT_EQ(a.rc, 0);
    // The font has no Widths, so these are Helvetica's standard widths: 722 for H and 222 for i.
    EXPECT_EQ(a.widths, (std::vector<uint32_t>{722, 222}));
    EXPECT_EQ(a.points, (std::vector<uint32_t>{0x48, 0x69}));
    EXPECT_EQ(a.per_code, (std::vector<uint32_t>{1, 1}));
    // Without a FontDescriptor in the dictionary the box comes from the standard font as well, and
    // it is handed over as text.
    EXPECT_EQ(a.bbox, (std::vector<std::string>{"-166", "-225", "1000", "931"}));
}

TEST(DefaultFontHandler, SimpleFontEncodings) {
    // 0xFFFFFFFF in points marks a code without a code point; Courier's 0x80 has one and still is
    // 600 wide. The glyph dalethatafpatah gives two points for one code and a single width. In the
    // Verdana row FirstChar and LastChar cover 65 and 66 only, so 0x43 gets 0, the descriptor
    // naming no MissingWidth.
    struct row {
        const char* why;
        std::string font;
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> points;
        std::vector<uint32_t> widths;
    } rows[] = {
        {"Symbol's own encoding",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>",
         {0x61},
         {0x3B1},
         {631}},
        {"WinAnsi Euro",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
         {0x80},
         {0x20AC},
         {556}},
        {"MacRoman Adieresis",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /MacRomanEncoding >>",
         {0x80},
         {0xC4},
         {722}},
        {"Differences over WinAnsi keep the other codes",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /BaseEncoding /WinAnsiEncoding "
         "/Differences [65 /B] >> >>",
         {0x41, 0x42},
         {0x42, 0x42},
         {667, 667}},
        {"Differences over the face's own encoding",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding << /Differences [97 "
         "/dalethatafpatah] >> >>",
         {0x61},
         {0x5D3, 0x5B2},
         {0}},
        {"Courier family is 600 wide",
         "<< /Type /Font /Subtype /TrueType /BaseFont /CourierNew,Italic >>",
         {0x80, 0x41},
         {0xFFFFFFFFu, 0x41},
         {600, 600}},
        {"widths of the font's own",
         "<< /Type /Font /Subtype /TrueType /BaseFont /Verdana /Encoding /WinAnsiEncoding /FirstChar 65 "
         "/LastChar 66 "
         "/Widths [700 710] /FontDescriptor 6 0 R >>",
         {0x41, 0x42, 0x43},
         {0x41, 0x42, 0x43},
         {700, 710, 0}},
    };
    for (const row& r : rows) {
        // A new document for each row, so no font record is left over from the row before.
        font_case c = font_in_document(r.font);
        ASSERT_EQ(PdfSearchTextFontIsSupport(nullptr, c.doc.get(), c.font.get()), 1) << r.why;
        text_answer a = text_of(c.doc.get(), c.font.get(), r.bytes);
        ASSERT_EQ(a.rc, 0) << r.why;
        EXPECT_EQ(a.points, r.points) << r.why;
        EXPECT_EQ(a.widths, r.widths) << r.why;
    }
}

TEST(DefaultFontHandler, Type0WithBuiltInCMapAndIdentity) {
    // The W array gives the CID 940, that of the bytes B0 A1, a width of 900.
    font_case gb = font_in_document(
        "<< /Type /Font /Subtype /Type0 /BaseFont /STSong /Encoding /GB-EUC-H /DescendantFonts [7 0 R] >>",
        "<< /Type /Font /Subtype /CIDFontType0 /BaseFont /STSong /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (GB1) "
        "/Supplement 2 >> /FontDescriptor 6 0 R /W [940 [900]] >>");
    ASSERT_EQ(PdfSearchTextFontIsSupport(nullptr, gb.doc.get(), gb.font.get()), 1);
    // Three bytes but two codes: the CMap reads B0 A1 as one code of two bytes and 41 as one of a
    // single byte.
    text_answer a = text_of(gb.doc.get(), gb.font.get(), {0xB0, 0xA1, 0x41});
    ASSERT_EQ(a.rc, 0);
    // GB-EUC-H gives 41 the CID 847, a proportional Latin glyph that the
    // Adobe-GB1 table leaves without a code point.
    EXPECT_EQ(a.points, (std::vector<uint32_t>{0x554A, 0xFFFFFFFFu}));
    // The second code's CID is not in W and takes the default width of 1000.
    EXPECT_EQ(a.widths, (std::vector<uint32_t>{900, 1000}));
    // The box is the FontBBox of the descriptor, object 6, which the descendant font refers to.
    EXPECT_EQ(a.bbox, (std::vector<std::string>{"0", "-120", "1000", "880"}));
    // No code can be made from a lone FF, so the call fails as a whole.
    EXPECT_EQ(text_of(gb.doc.get(), gb.font.get(), {0xFF}).rc, QUENZ_PDF_E_CMAP_CODE);

    font_case id = font_in_document(
        "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /DescendantFonts [7 0 R] >>",
        "<< /Type /Font /Subtype /CIDFontType2 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >> "
        "/FontDescriptor 6 0 R /W [1 [500]] >>");
    ASSERT_EQ(PdfSearchTextFontIsSupport(nullptr, id.doc.get(), id.font.get()), 1);
    // Identity-H takes two bytes for each code, so these are the codes 1 and 2. W covers only the
    // first.
    a = text_of(id.doc.get(), id.font.get(), {0, 1, 0, 2});
    ASSERT_EQ(a.rc, 0);
    EXPECT_EQ(a.points, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(a.widths, (std::vector<uint32_t>{500, 1000}));
    // The third byte is half a code, which is refused and not dropped.
    EXPECT_EQ(text_of(id.doc.get(), id.font.get(), {0, 1, 0}).rc, QUENZ_PDF_E_CMAP_CODE);
}

TEST(DefaultFontHandler, ToUnicodeMapsTheCodes) {
    const std::string map =
        "begincmap 1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfchar <41> "
        "<00660066> endbfchar 1 beginbfrange <61> <63> <0061> endbfrange endcmap";
    font_case c = font_in_document("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 8 0 R >>",
                                   "<< >>", quenz_test::stream_object("", map));
    ASSERT_EQ(PdfSearchTextFontIsSupport(nullptr, c.doc.get(), c.font.get()), 1);
    // 0x41 maps to two points. 0x62 is the second of the range from 0x61 and so gives 0x61 + 1.
    // 0x64 lies behind the range's end and has no mapping.
    text_answer a = text_of(c.doc.get(), c.font.get(), {0x41, 0x62, 0x64});
    ASSERT_EQ(a.rc, 0);
    EXPECT_EQ(a.points, (std::vector<uint32_t>{0x66, 0x66, 0x62, 0xFFFFFFFFu}));
    EXPECT_EQ(a.per_code, (std::vector<uint32_t>{2, 1, 1}));
    // The map changes the points only; the widths are still Helvetica's for A, b and d.
    EXPECT_EQ(a.widths, (std::vector<uint32_t>{667, 556, 556}));

    // A two-byte codespace splits the bytes unlike the one-byte font.
    const std::string two = "1 begincodespacerange <0000> <FFFF> endcodespacerange";
    font_case wide =
        font_in_document("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 8 0 R >>", "<< >>",
                         quenz_test::stream_object("", two));
    ASSERT_EQ(PdfSearchTextFontIsSupport(nullptr, wide.doc.get(), wide.font.get()), 1);
    // The map sees one code of two bytes where the simple font sees two of one byte. The font is
    // accepted, and the clash shows only when text is asked for.
    EXPECT_EQ(text_of(wide.doc.get(), wide.font.get(), {0x41, 0x42}).rc, QUENZ_PDF_E_TOUNICODE_SPLIT);

    // A map without codespace ranges refuses the font.
    font_case none =
        font_in_document("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /ToUnicode 8 0 R >>", "<< >>",
                         quenz_test::stream_object("", "beginbfchar <41> <0041> endbfchar"));
    EXPECT_EQ(PdfSearchTextFontIsSupport(nullptr, none.doc.get(), none.font.get()), 0);
}

TEST(DefaultFontHandler, FontsNotAcceptedGiveTheirCodes) {
    font_case type3 = font_in_document("<< /Type /Font /Subtype /Type3 >>");
    EXPECT_EQ(PdfSearchTextFontIsSupport(nullptr, type3.doc.get(), type3.font.get()), 0);
    // The text call refuses the font by itself too, with a general failure.
    EXPECT_EQ(text_of(type3.doc.get(), type3.font.get(), {0x41}).rc, QUENZ_PDF_E_GENERAL);

    font_case unasked = font_in_document("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    // This font would be supported, but support was never asked for, so no record exists. The
    // order of the two calls is part of the contract.
    EXPECT_EQ(text_of(unasked.doc.get(), unasked.font.get(), {0x41}).rc, QUENZ_PDF_E_NO_FONT_RECORD);
}

TEST(DefaultFontHandler, SecondIsSupportUsesTheRecord) {
    font_case c = font_in_document("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    ASSERT_EQ(PdfSearchTextFontIsSupport(nullptr, c.doc.get(), c.font.get()), 1);
    // The dictionary is changed behind the record's back: the record stays.
    ASSERT_EQ(QuenzPdfAddNameInDictionary(c.doc.get(), c.font.get(), "Subtype", "Type3"), 0);
    ASSERT_EQ(QuenzPdfAddNameInDictionary(c.doc.get(), c.font.get(), "Subtype", "Type1"), 0);
    ASSERT_EQ(QuenzPdfAddNameInDictionary(c.doc.get(), c.font.get(), "BaseFont", "Verdana"), 0);
    EXPECT_EQ(PdfSearchTextFontIsSupport(nullptr, c.doc.get(), c.font.get()), 1);
    text_answer a = text_of(c.doc.get(), c.font.get(), {0x48});
    // 722 is the width of Helvetica's H, which shows that the second call kept the first record
    // and did not read the new BaseFont.
    EXPECT_EQ(a.widths, (std::vector<uint32_t>{722}));
}

}  // namespace
}  // namespace quenz::pdf::test
