// The built-in search handler: operators, layout, matching and the result
// texts, through the exported iterator.
#include <gtest/gtest.h>

#include <cstdlib>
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

    // The line goes on in the next text object; its pass at ET finds no
    // match a second time.
    f = search_page("BT /F1 10 Tf (xa) Tj ET BT (b) Tj ET", "x");
    EXPECT_EQ(f.rects, (std::vector<std::string>{"0 -2.25 5 9.31"}));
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
    // A mirroring CTM gives the box of the mapped corners.
    EXPECT_EQ(search_page("-1 0 0 1 0 0 cm BT /F1 10 Tf (x) Tj ET", "x").rects,
              (std::vector<std::string>{"-5 -2.25 0 9.31"}));
}

// A document of pages, each a list of content streams, over the fonts of
// k_fonts (F1 Helvetica, F3 a Type3 font no handler reads, skipped); every
// match comes as "PAGE:x1 y1 x2 y2" with the page counted from 0.
found search_pages(const std::vector<std::vector<std::string>>& pages, const char* keyword) {
    std::string kids;
    for (size_t p = 0, number = 5; p < pages.size(); number += 1 + pages[p].size(), ++p)
        kids += std::to_string(number) + " 0 R ";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>", k_fonts[0],
        k_fonts[1]};
    for (const std::vector<std::string>& streams : pages) {
        std::string contents;
        for (size_t i = 0; i < streams.size(); ++i)
            contents += std::to_string(objects.size() + 2 + i) + " 0 R ";
        objects.push_back(
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R "
            "/F3 4 0 R >> >> /Contents [" +
            contents + "] >>");
        for (const std::string& content : streams) objects.push_back(quenz_test::stream_object("", content));
    }
    search_document d = open_objects(objects);
    found f;
    EXPECT_EQ(d.rc, 0);
    QuenzPdfSearchTextIterator_st* it = nullptr;
    f.end = QuenzPdfNewSearchTextIterator(d.get(), 0, keyword, 0, &it);
    search_iterator_ptr held(it);
    while (f.end == 0 && (f.end = QuenzPdfSearchNextText(d.get(), it)) == 0) {
        QuenzPdfPage_st* page = nullptr;
        char* c[4] = {};
        EXPECT_EQ(QuenzPdfSearchTextGetResult(d.get(), it, &page, &c[0], &c[1], &c[2], &c[3]), 0);
        f.rects.push_back(std::to_string(QuenzPdfPageGetPageNo(page)) + ":" + c[0] + " " + c[1] + " " + c[2] +
                          " " + c[3]);
        QuenzPdfFreePage(page);
        for (char* t : c) QuenzPdfFreeMemory(t);
    }
    return f;
}

// The content cut into `count` streams of about equal length, each cut
// at a line end.
std::vector<std::string> cut_into_streams(const std::string& content, size_t count) {
    std::vector<std::string> streams;
    size_t from = 0;
    for (size_t i = 1; i <= count && from < content.size(); ++i) {
        size_t to = i == count ? content.size() : content.find('\n', content.size() * i / count);
        if (to == std::string::npos) to = content.size();
        streams.push_back(content.substr(from, to - from));
        from = to;
    }
    return streams;
}

std::string repeat(const std::string& text, int times) {
    std::string out;
    out.reserve(text.size() * static_cast<size_t>(times));
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

// One line of `count` strings in one text object, each followed by a move
// along the line; the string at `at` is "seal", the others "w". With
// `font_each` a Tf comes before every string (a search pass each time).
std::string long_line(int count, int at, bool font_each) {
    std::string content = "BT /F1 10 Tf 100 700 Td\n";
    for (int i = 0; i < count; ++i)
        content += std::string(font_each ? "/F1 10 Tf " : "") + (i == at ? "(seal)" : "(w)") + " Tj 6 0 Td\n";
    return content + "ET";
}

// 33,000 line segments: one path of some 460 KB, as maps and plans draw.
std::string segments(int count) {
    std::string content = "0.5 w 10 10 m\n";
    for (int i = 0; i < count; ++i)
        content += std::to_string(10 + i % 500) + "." + std::to_string(i % 10) + " " +
                   std::to_string(10 + i % 700) + ".25 l\n";
    return content + "S";
}

// Bytes the library's allocator hands out while a hook counts them.
uint64_t g_allocated = 0;
void* counting_allocate(void*, uint64_t size) {
    g_allocated += size;
    return std::malloc(size ? size : 1);
}
void* plain_allocate(void*, uint64_t size) {
    return std::malloc(size ? size : 1);
}
void plain_free(void*, void* p) {
    std::free(p);
}

// What a search allocates stays proportional to the content. A line grows
// by its vectors' doubling: room reserved anew for each shown string
// copied the whole line every time (gigabytes for 10,000 strings, the time
// a long line took). The states q saves share the font name, whatever its
// length.
TEST(BuiltinSearch, AllocationsStayProportionalToTheContent) {
    struct row {
        const char* what;
        std::string content;
        const char* keyword;
        const char* rect;
        uint64_t bytes_per_content_byte;
        size_t streams = 1;
    };
    const row rows[] = {
        // Some 40 bytes an item and a few hundred for each string's tokens
        // and font answer; the document is written and parsed too.
        {"10,000 strings on one line", long_line(10000, 5000, false), "seal",
         "0:30100 697.75 30118.34 709.31", 64},
        {"10,000 strings with a Tf each", long_line(10000, 5000, true), "seal",
         "0:30100 697.75 30118.34 709.31", 64},
        // The line goes on from stream to stream.
        {"10,000 strings on one line over 1,000 streams", long_line(10000, 5000, false), "seal",
         "0:30100 697.75 30118.34 709.31", 64, 1000},
        // Some 120 bytes a saved state, in a vector that doubles.
        {"a name of 10,000 bytes saved 65,536 times",
         "/" + std::string(10000, 'N') + " 10 Tf " + repeat("q ", 65536) + "BT /F1 10 Tf (x) Tj ET", "x",
         "0:0 -2.25 5 9.31", 256},
    };
    for (const row& r : rows) {
        g_allocated = 0;
        ASSERT_EQ(QuenzPdfSetMemoryAllocator(nullptr, &counting_allocate, &plain_free), 0);
        found f = search_pages({cut_into_streams(r.content, r.streams)}, r.keyword);
        ASSERT_EQ(QuenzPdfSetMemoryAllocator(nullptr, &plain_allocate, &plain_free), 0);
        EXPECT_EQ(f.rects, (std::vector<std::string>{r.rect})) << r.what;
        EXPECT_LT(g_allocated, r.bytes_per_content_byte * r.content.size()) << r.what;
    }
}

// A row of content: the pages' content streams, the keyword, the
// rectangles found ("page:x1 y1 x2 y2") and how the search ended.
struct content_row {
    const char* what;
    std::vector<std::vector<std::string>> pages;
    const char* keyword;
    std::vector<std::string> rects;
    int end;
};

// Helvetica at 10 pt: x 500 (5 wide), a 556, space 278, "seal" 1834;
// FontBBox -225 .. 931. At 12 pt "Hello" is 27.34 wide and the box
// -2.7 .. 11.17.
TEST(BuiltinSearch, ContentOtherProgramsWrite) {
    const std::string text = "BT /F1 10 Tf (x) Tj ET";
    const std::vector<content_row> rows = {
        {"10,000 strings on one line, searched at ET",
         {{long_line(10000, 7777, false)}},
         "seal",
         {"0:46762 697.75 46780.34 709.31"},
         QUENZ_PDF_E_NOT_FOUND},
        {"10,000 strings on one line, a pass at each Tf",
         {{long_line(10000, 7777, true)}},
         "seal",
         {"0:46762 697.75 46780.34 709.31"},
         QUENZ_PDF_E_NOT_FOUND},
        {"33,000 segments between text, then a page with the word",
         {{"BT /F1 10 Tf 50 60 Td (x) Tj ET\n" + segments(33000) + "\nBT /F1 10 Tf 70 80 Td (x) Tj ET"},
          {text}},
         "x",
         {"0:50 57.75 55 69.31", "0:70 77.75 75 89.31", "1:0 -2.25 5 9.31"},
         QUENZ_PDF_E_NOT_FOUND},
        {"65,536 operands before one operator",
         {{text + " " + repeat("1 ", 65536) + "n " + text}},
         "x",
         {"0:0 -2.25 5 9.31", "0:0 -2.25 5 9.31"},
         QUENZ_PDF_E_NOT_FOUND},
        {"65,537 operands before one operator",
         {{text + " " + repeat("1 ", 65537) + "n " + text}},
         "x",
         {"0:0 -2.25 5 9.31"},
         QUENZ_PDF_E_BAD_CONTENT},
        {"q nested 65,536 deep",
         {{repeat("q ", 65536) + text}},
         "x",
         {"0:0 -2.25 5 9.31"},
         QUENZ_PDF_E_NOT_FOUND},
        {"q nested 65,537 deep", {{repeat("q ", 65537) + text}}, "x", {}, QUENZ_PDF_E_BAD_CONTENT},
        {"Tf before BT",
         {{"/F1 12 Tf BT (Hello) Tj ET"}},
         "Hello",
         {"0:0 -2.7 27.34 11.17"},
         QUENZ_PDF_E_NOT_FOUND},
        {"Tf inside q ... Q is undone",
         {{"/F1 10 Tf q /F1 20 Tf Q BT (x) Tj ET"}},
         "x",
         {"0:0 -2.25 5 9.31"},
         QUENZ_PDF_E_NOT_FOUND},
        {"Q takes the font back to none",
         {{"q /F1 20 Tf BT (x) Tj ET Q BT (x) Tj ET"}},
         "x",
         {"0:0 -4.5 10 18.62"},
         QUENZ_PDF_E_SHOW_OPERANDS},
        {"Q takes the font dictionary back",
         {{"/F1 10 Tf BT 10 20 Td (x) Tj ET q /F3 10 Tf BT (x) Tj ET Q BT 30 40 Td (x) Tj ET"}},
         "x",
         {"0:10 17.75 15 29.31", "0:30 37.75 35 49.31"},
         QUENZ_PDF_E_NOT_FOUND},
        {"Tc Tw Tz Ts set outside BT and restored by Q",
         {{"1 Tc 2 Tw 200 Tz 2 Ts q 0 Tc 0 Tw 100 Tz 0 Ts Q BT /F1 10 Tf (a x) Tj ET"}},
         "x",
         {"0:22.68 -0.25 34.68 11.31"},
         QUENZ_PDF_E_NOT_FOUND},
        {"TL set outside BT and restored by Q",
         {{"14 TL q 0 TL Q BT /F1 10 Tf 0 100 Td (a) Tj (x) ' ET"}},
         "x",
         {"0:0 83.75 5 95.31"},
         QUENZ_PDF_E_NOT_FOUND},
        {"a Q without its q changes nothing",
         {{"2 0 0 2 0 0 cm Q BT /F1 10 Tf (x) Tj ET"}},
         "x",
         {"0:0 -4.5 10 18.62"},
         QUENZ_PDF_E_NOT_FOUND},
        {"the graphics state goes on in the next stream of the page only",
         {{"/F1 12 Tf q 2 0 0 2 0 0 cm", "BT (x) Tj ET Q BT (x) Tj ET"}, {"BT (x) Tj ET"}},
         "x",
         {"0:0 -5.4 12 22.34", "0:0 -2.7 6 11.17"},
         QUENZ_PDF_E_SHOW_OPERANDS},
        {"Tm rotated by 90",
         {{"BT /F1 10 Tf 0 1 -1 0 300 400 Tm (x) Tj ET"}},
         "x",
         {"0:290.69 400 302.25 405"},
         QUENZ_PDF_E_NOT_FOUND},
        {"Tm rotated by 180",
         {{"BT /F1 10 Tf -1 0 0 -1 300 400 Tm (x) Tj ET"}},
         "x",
         {"0:295 390.69 300 402.25"},
         QUENZ_PDF_E_NOT_FOUND},
        {"Tm rotated by 270",
         {{"BT /F1 10 Tf 0 -1 1 0 300 400 Tm (x) Tj ET"}},
         "x",
         {"0:297.75 395 309.31 400"},
         QUENZ_PDF_E_NOT_FOUND},
        {"Tm skewed",
         {{"BT /F1 10 Tf 1 0 0.25 1 300 400 Tm (x) Tj ET"}},
         "x",
         {"0:299.44 397.75 307.33 409.31"},
         QUENZ_PDF_E_NOT_FOUND},
        {"spacing, TJ and rise along a rotated baseline",
         {{"BT /F1 10 Tf 1 Tc 2 Ts 0 1 -1 0 300 400 Tm [(a) -1000 (x)] TJ ET"}},
         "x",
         {"0:288.69 415.56 300.25 421.56"},
         QUENZ_PDF_E_NOT_FOUND},
        {"a rotated CTM",
         {{"0 1 -1 0 300 400 cm BT /F1 10 Tf (x) Tj ET"}},
         "x",
         {"0:290.69 400 302.25 405"},
         QUENZ_PDF_E_NOT_FOUND},
        {"a rotated CTM and the Tm that turns it back",
         {{"0 1 -1 0 300 400 cm BT /F1 10 Tf 0 -1 1 0 0 0 Tm (x) Tj ET"}},
         "x",
         {"0:300 397.75 305 409.31"},
         QUENZ_PDF_E_NOT_FOUND},
    };
    for (const content_row& r : rows) {
        found f = search_pages(r.pages, r.keyword);
        EXPECT_EQ(f.rects, r.rects) << r.what;
        EXPECT_EQ(f.end, r.end) << r.what;
    }
}

// A page whose Contents is an array has one content split between tokens:
// the text object, its text state, the operands, an array not yet closed
// and the lines not yet searched go on into the page's next stream, and
// text in a text object the content never closes is searched at the end
// of the page's content, once. Nothing goes on into the next page.
TEST(BuiltinSearch, APagesStreamsAreOneContent) {
    const std::vector<content_row> rows = {
        {"ET alone in the next stream", {{"BT /F1 10 Tf (x) Tj", "ET"}}, "x", {"0:0 -2.25 5 9.31"}, 0},
        {"a word over three streams",
         {{"BT /F1 10 Tf (se) Tj", "(a) Tj", "(l) Tj ET"}},
         "seal",
         {"0:0 -2.25 18.34 9.31"},
         0},
        // Tz 200 doubles the width; Tc adds 1 before the second glyph.
        {"the text state, then Tj in the next stream",
         {{"BT /F1 10 Tf 200 Tz 1 Tc", "(ax) Tj ET"}},
         "x",
         {"0:11.12 -2.25 23.12 9.31"},
         0},
        {"operands split", {{"BT /F1 10 Tf 20", "30 Td (x) Tj ET"}}, "x", {"0:20 27.75 25 39.31"}, 0},
        {"a TJ array split",
         {{"BT /F1 10 Tf [(se)", "-1000 (al)] TJ ET"}},
         "seal",
         {"0:0 -2.25 28.34 9.31"},
         0},
        {"a Tf pass, then the rest of the word in the next stream",
         {{"BT /F1 10 Tf (se) Tj /F1 10 Tf", "(al) Tj ET"}},
         "seal",
         {"0:0 -2.25 18.34 9.31"},
         0},
        {"a cm in the stream before",
         {{"q 2 0 0 2 10 20 cm", "BT /F1 10 Tf (x) Tj", "ET Q BT /F1 10 Tf (x) Tj ET"}},
         "x",
         {"0:10 15.5 20 38.62", "0:0 -2.25 5 9.31"},
         0},
        {"a text object never closed", {{"BT /F1 10 Tf (x) Tj"}}, "x", {"0:0 -2.25 5 9.31"}, 0},
        {"never closed after a closed one",
         {{"BT /F1 10 Tf (x) Tj ET", "BT 0 20 Td (x) Tj"}},
         "x",
         {"0:0 -2.25 5 9.31", "0:0 17.75 5 29.31"},
         0},
        // Found by the pass at the end of the page's content; the matches
        // after it are found in turn, none twice.
        {"matches left for the end of the page",
         {{"BT /F1 10 Tf", "(xax) Tj"}},
         "x",
         {"0:0 -2.25 5 9.31", "0:10.56 -2.25 15.56 9.31"},
         0},
        // Page 0 ends inside a text object and an array: page 1 starts with
        // neither, and without a font.
        {"a text object does not go on into the next page",
         {{"BT /F1 10 Tf (x) Tj"}, {"(x) Tj ET"}},
         "x",
         {"0:0 -2.25 5 9.31"},
         0},
        {"an array does not go on into the next page",
         {{"BT /F1 10 Tf [(x)"}, {"(x)] TJ ET"}},
         "x",
         {},
         QUENZ_PDF_E_BAD_CONTENT},
        {"a string cut by the stream's end",
         {{"BT /F1 10 Tf (x", ") Tj ET"}},
         "x",
         {},
         QUENZ_PDF_E_BAD_CONTENT},
        {"an inline image cut by the stream's end",
         {{"BI /W 2 /H 2 /CS /G /BPC 8 ID ab", "cd EI BT /F1 10 Tf (x) Tj ET"}},
         "x",
         {},
         QUENZ_PDF_E_BAD_CONTENT},
    };
    for (const content_row& r : rows) {
        found f = search_pages(r.pages, r.keyword);
        EXPECT_EQ(f.rects, r.rects) << r.what;
        EXPECT_EQ(f.end, r.end ? r.end : QUENZ_PDF_E_NOT_FOUND) << r.what;
    }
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
