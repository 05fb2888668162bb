// The built-in search handler: operators, layout, matching and the result
// texts, through the exported iterator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/document.h"
#include "search/builtin_search_handler.h"
#include "search/font_table.h"
#include "search_documents.h"

namespace quenz::pdf::test {
namespace {

const std::string k_helvetica = "<< /Font << /F1 5 0 R /F3 6 0 R >> >>";
const std::vector<std::string> k_fonts = {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                          "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] >>"};

struct found {
    std::vector<std::string> rects;  // "x1 y1 x2 y2"
    int end = 0;                     // the code that ended the search
};

found search_page(const std::string& content, const char* keyword, uint32_t flags = 0) {
    search_document d = one_page(k_helvetica, content, k_fonts);
    found f;
    QuenzPdfSearchTextIterator_st* it = nullptr;
    f.end = QuenzPdfNewSearchTextIterator(d.get(), 0, keyword, flags, &it);
    search_iterator_ptr held(it);
    while (f.end == 0 && (f.end = QuenzPdfSearchNextText(d.get(), it)) == 0) {
        QuenzPdfPage_st* page = nullptr;
        char* c[4] = {};
        EXPECT_EQ(QuenzPdfSearchTextGetResult(d.get(), it, &page, &c[0], &c[1], &c[2], &c[3]), 0);
        EXPECT_EQ(QuenzPdfPageGetPageNo(page), 0u);
        QuenzPdfFreePage(page);
        f.rects.push_back(std::string(c[0]) + " " + c[1] + " " + c[2] + " " + c[3]);
        for (char* t : c) QuenzPdfFreeMemory(t);
    }
    return f;
}

// Helvetica at 12 pt: A 667, b 556, x 500; FontBBox -225 .. 931.
TEST(BuiltinSearch, FindsTheKeywordAndSpansItsItems) {
    found f = search_page("BT /F1 12 Tf (xAbx) Tj ET", "Ab");
    EXPECT_EQ(f.rects, (std::vector<std::string>{"6 -2.7 20.68 11.17"}));
    EXPECT_EQ(f.end, QUENZ_PDF_E_NOT_FOUND);

    f = search_page("BT /F1 10 Tf 100 700 Td (axa) Tj ET", "a");
    EXPECT_EQ(f.rects, (std::vector<std::string>{"100 697.75 105.56 709.31", "110.56 697.75 116.12 709.31"}));
}

TEST(BuiltinSearch, DirectFontDictionariesAreRead) {
    search_document d =
        one_page("<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> >> >>",
                 "BT /F1 10 Tf (x) Tj /F1 10 Tf (x) Tj ET");
    QuenzPdfSearchTextIterator_st* it = nullptr;
    ASSERT_EQ(QuenzPdfNewSearchTextIterator(d.get(), 0, "x", 0, &it), 0);
    search_iterator_ptr held(it);
    EXPECT_EQ(QuenzPdfSearchNextText(d.get(), it), 0);
    EXPECT_EQ(QuenzPdfSearchNextText(d.get(), it), 0);
    EXPECT_EQ(QuenzPdfSearchNextText(d.get(), it), QUENZ_PDF_E_NOT_FOUND);
    ASSERT_NE(d.get()->forms.font_table(), nullptr);
    EXPECT_EQ(d.get()->forms.font_table()->count, 1u) << "one record for the dictionary";
}

TEST(BuiltinSearch, RectanglesFollowTheCtmInForce) {
    EXPECT_EQ(search_page("10 0 0 10 0 0 cm BT /F1 1 Tf (x) Tj ET", "x").rects,
              (std::vector<std::string>{"0 -2.25 5 9.31"}));
    EXPECT_EQ(search_page("q 2 0 0 2 0 0 cm Q BT /F1 10 Tf (x) Tj ET", "x").rects,
              (std::vector<std::string>{"0 -2.25 5 9.31"}));
    EXPECT_EQ(search_page("q 2 0 0 2 0 0 cm BT /F1 10 Tf (x) Tj ET Q", "x").rects,
              (std::vector<std::string>{"0 -4.5 10 18.62"}));
    // A mirroring CTM hands the corners out as mapped: x1 above x2.
    EXPECT_EQ(search_page("-1 0 0 1 0 0 cm BT /F1 10 Tf (x) Tj ET", "x").rects,
              (std::vector<std::string>{"0 -2.25 -5 9.31"}));
}

TEST(BuiltinSearch, LineMovesAndTextState) {
    // " moves down by the leading as ' does, and sets the spacings.
    EXPECT_EQ(search_page("BT /F1 10 Tf 14 TL 0 100 Td (a) Tj 0 0 (x) \" ET", "x").rects,
              (std::vector<std::string>{"0 83.75 5 95.31"}));
    EXPECT_EQ(search_page("BT /F1 10 Tf 14 TL 0 100 Td (a) Tj (x) ' ET", "x").rects,
              (std::vector<std::string>{"0 83.75 5 95.31"}));
    // Tm scales, TJ adjusts, Tz and Tc widen.
    EXPECT_EQ(search_page("BT /F1 1 Tf 10 0 0 10 50 60 Tm [(a) -1000 (x)] TJ ET", "x").rects,
              (std::vector<std::string>{"65.56 57.75 70.56 69.31"}));
    EXPECT_EQ(search_page("BT /F1 10 Tf 200 Tz 1 Tc (ax) Tj ET", "x").rects,
              (std::vector<std::string>{"11.12 -2.25 23.12 9.31"}));
    // Text split over two Tj operators on one line is found.
    EXPECT_EQ(search_page("BT /F1 10 Tf (se) Tj (al) Tj ET", "seal").rects.size(), 1u);
    // Text on lines apart is not joined.
    EXPECT_EQ(search_page("BT /F1 10 Tf 12 TL (se) Tj T* (al) Tj ET", "seal").rects.size(), 0u);
}

TEST(BuiltinSearch, FailuresOfTheContent) {
    struct row {
        const char* content;
        uint32_t flags;
        int end;
    } rows[] = {
        {"BT /F3 10 Tf (x) Tj /F1 10 Tf (x) Tj ET", 0, QUENZ_PDF_E_NOT_FOUND},  // one match, Type3 skipped
        {"BT /F3 10 Tf (x) Tj /F1 10 Tf (x) Tj ET", 1, QUENZ_PDF_E_UNSUPPORTED_FONT},
        {"BT /F9 10 Tf (x) Tj ET", 0, QUENZ_PDF_E_FONT_NOT_FOUND},
        {"BT /F1 10 Tf () Tj ET", 0, QUENZ_PDF_E_NOT_FOUND},
        {"BT () Tj ET", 0, QUENZ_PDF_E_SHOW_OPERANDS},
        {"BT 10 /F1 Tf ET", 0, QUENZ_PDF_E_TF_OPERANDS},
        {"BT /F1 10 Tf /N 1 Td ET", 0, QUENZ_PDF_E_TD_OPERANDS},
        {"BT /F1 10 Tf /N 1 0 0 1 0 Tm ET", 0, QUENZ_PDF_E_TM_OPERANDS},
        {"BT /F1 10 Tf [(x) /N] TJ ET", 0, QUENZ_PDF_E_TJ_OPERAND},
        {"BT /F1 10 Tf (x) ]", 0, QUENZ_PDF_E_BAD_CONTENT},
    };
    for (const row& r : rows) {
        found f = search_page(r.content, "x", r.flags);
        EXPECT_EQ(f.end, r.end) << r.content;
    }
}

// A font handler that reads Type3 fonts only: each byte is its own code
// point, 500 wide.
int type3_only(void*, QuenzPdfFile_st* file, QuenzPdfObject_st* font) {
    const char* subtype = nullptr;
    return QuenzPdfDictionaryGetNameValue(file, font, "Subtype", &subtype) == 0 &&
           std::string(subtype) == "Type3";
}
int type3_text(void*, QuenzPdfFile_st*, QuenzPdfObject_st*, const uint8_t* bytes, uint32_t length,
               uint32_t** points, uint32_t* point_count, uint32_t** widths, uint32_t** per_code,
               uint32_t* code_count, char** llx, char** lly, char** urx, char** ury) {
    *points = static_cast<uint32_t*>(QuenzPdfMalloc(4 * length));
    *widths = static_cast<uint32_t*>(QuenzPdfMalloc(4 * length));
    *per_code = static_cast<uint32_t*>(QuenzPdfMalloc(4 * length));
    for (uint32_t i = 0; i < length; ++i) (*points)[i] = bytes[i], (*widths)[i] = 500, (*per_code)[i] = 1;
    *point_count = *code_count = length;
    *llx = QuenzPdfDupString("0", 1);
    *lly = QuenzPdfDupString("0", 1);
    *urx = QuenzPdfDupString("1000", 4);
    *ury = QuenzPdfDupString("1000", 4);
    return 0;
}

TEST(BuiltinSearch, FontHandlersAreAskedInRegistryOrder) {
    const char* content = "BT /F3 10 Tf (x) Tj /F1 10 Tf 0 20 Td (x) Tj ET";
    EXPECT_EQ(search_page(content, "x", 1).end, QUENZ_PDF_E_UNSUPPORTED_FONT);
    uint32_t id = 0;
    ASSERT_EQ(QuenzPdfRegisterSearchTextFontHandler(1, nullptr, type3_only, type3_text, &id), 0);
    found f = search_page(content, "x", 1);
    QuenzPdfUnregisterSearchTextFontHandler(id);
    // The first handler reads the Type3 text; Helvetica falls to the default.
    EXPECT_EQ(f.rects, (std::vector<std::string>{"0 0 5 10", "0 17.75 5 29.31"}));
    EXPECT_EQ(f.end, QUENZ_PDF_E_NOT_FOUND);
}

TEST(BuiltinSearch, NonFiniteValuesEndTheStreamWithACode) {
    const std::string huge = "1" + std::string(400, '0');
    for (const std::string& content :
         {huge + " 0 0 " + huge + " 0 0 cm BT /F1 10 Tf (x) Tj ET",
          "BT /F1 10 Tf " + huge + " 0 Td (x) Tj ET", "BT /F1 " + huge + " Tf (x) Tj ET",
          "BT /F1 10 Tf [(a) " + huge + " (x)] TJ ET"}) {
        found f = search_page(content, "x");
        EXPECT_TRUE(f.rects.empty()) << content;
        EXPECT_EQ(f.end, QUENZ_PDF_E_BAD_CONTENT) << content.substr(0, 40);
    }
}

TEST(BuiltinSearch, ResultWithoutMatchAndResultTexts) {
    void* context = PdfNewSearchTextIteratorContext(nullptr, "x", 0);
    ASSERT_NE(context, nullptr);
    QuenzPdfPage_st* page = nullptr;
    char *x1 = nullptr, *y1 = nullptr, *x2 = nullptr, *y2 = nullptr;
    EXPECT_EQ(PdfGetSearchResult(context, &page, &x1, &y1, &x2, &y2), QUENZ_PDF_E_NO_MATCH);
    PdfFreeSearchTextIteratorContext(context);
    EXPECT_EQ(PdfNewSearchTextIteratorContext(nullptr, "\xC0\x80", 0), nullptr);

    struct row {
        double value;
        const char* text;
    } rows[] = {{12.5, "12.5"},      {12.0, "12"},  {0.001, "0"},
                {-3.14159, "-3.14"}, {-0.001, "0"}, {1e20, "100000000000000000000"}};
    for (const row& r : rows) {
        char* text = Double2String(r.value);
        EXPECT_STREQ(text, r.text) << r.value;
        QuenzPdfFreeMemory(text);
    }
}

}  // namespace
}  // namespace quenz::pdf::test
