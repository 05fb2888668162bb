// The standard 14 fonts: names, aliases, FontBBox texts and widths.
#include "font_data/standard_fonts.h"

#include <gtest/gtest.h>

#include <string>

#include "font_data/encodings.h"
#include "sorted_table.h"

namespace quenz::pdf {
namespace {

// The rows pin exact spelling: "Arial,BoldItalic" with its comma gives 1, while the hyphenated
// "Arial-Bold", the lower-case "helvetica" and a name with a trailing blank give 0.
TEST(StandardFonts, NamesAndAliasesMatchWholeAndExactly) {
    struct row {
        const char* name;
        int expected;
    };
    const row rows[] = {
        {"Arial,BoldItalic", 1}, {"Courier-Oblique", 1},
        {"Times-Roman", 1},      {"TimesNewRoman,Italic", 1},
        {"ZapfDingbats", 1},     {"Symbol", 1},
        {"Arial-Bold", 0},       {"helvetica", 0},
        {"Helvetica ", 0},       {"Helveticа", 0},  // Cyrillic a
        {"Verdana", 0},          {"", 0},
    };
    for (const row& r : rows) EXPECT_EQ(IsStdFontName(r.name), r.expected) << r.name;
    // A null name has to answer 0, just as an unknown name does.
    EXPECT_EQ(IsStdFontName(nullptr), 0);

    // Every alias selects its standard face; the faces are 14, with 12 aliases.
    int aliases = 0;
    for (const std_font_face& face : g_StdFontFaces) {
        // Comparing addresses shows that the lookup returns the table's own entry. A name listed
        // for two faces would fail here for one of them.
        EXPECT_EQ(find_std_font(face.name), &face);
        // A face without a second name holds null here, so the alias lookup must be skipped for
        // it.
        if (face.alias != nullptr) {
            ++aliases;
            EXPECT_EQ(find_std_font(face.alias), &face) << face.alias;
        }
    }
    EXPECT_EQ(aliases, 12);
}

TEST(StandardFonts, BuiltInFontBBoxTexts) {
    struct row {
        const char* name;
        // With std::string on the expected side, EXPECT_EQ compares characters; two const char*
        // would be compared as addresses.
        std::string bbox[4];
    };
    const row rows[] = {
        {"Helvetica", {"-166", "-225", "1000", "931"}}, {"CourierNew,Bold", {"-113", "-250", "749", "801"}},
        {"Courier", {"-23", "-253", "715", "805"}},     {"Times-BoldItalic", {"-200", "-218", "996", "921"}},
        {"Symbol", {"-180", "-293", "1090", "1010"}},   {"ZapfDingbats", {"-1", "-143", "981", "820"}},
    };
    for (const row& r : rows) {
        const std_font_face* face = find_std_font(r.name);
        // ASSERT ends the test here, because the loop below reads through the pointer.
        ASSERT_NE(face, nullptr) << r.name;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(face->bbox[i], r.bbox[i]) << r.name << " " << i;
    }
}

TEST(StandardFonts, WidthTablesHaveTheirCountsAndAreSorted) {
    for (const std_font_face& face : g_StdFontFaces) {
        SCOPED_TRACE(face.name);
        std::string name = face.name;
        // rfind with start position 0 can match at the very beginning alone, which makes it a
        // prefix test: "Courier-Bold" passes it too.
        if (name.rfind("Courier", 0) == 0) {
            EXPECT_TRUE(is_courier(face));
            // These faces carry no width table, so the checks below, which read widths[0], must
            // not run for them.
            EXPECT_EQ(face.width_count, 0u);
            continue;
        }
        uint32_t expected = name == "Symbol" ? 190 : name == "ZapfDingbats" ? 202 : 315;
        EXPECT_EQ(face.width_count, expected);
        // The lookup halves the table, so an entry out of order could become unreachable even
        // though it is present.
        EXPECT_TRUE(strictly_sorted_by_name(face.widths, face.width_count));
        // Halving reaches both ends and misses names outside the table.
        const glyph_width& first = face.widths[0];
        const glyph_width& last = face.widths[face.width_count - 1];
        EXPECT_EQ(std_font_glyph_width(face, first.name, 1), first.width);
        EXPECT_EQ(std_font_glyph_width(face, last.name, 1), last.width);
        // The last argument is the width returned for a name that is not found. The empty name
        // sorts before the others and "~" (0x7E) after names that start with a letter, so the
        // search has to stop at both ends.
        EXPECT_EQ(std_font_glyph_width(face, "", 7), 7u);
        EXPECT_EQ(std_font_glyph_width(face, "~", 7), 7u);
        EXPECT_EQ(std_font_glyph_width(face, "uni4E00", 7), 7u);
        EXPECT_EQ(std_font_glyph_width(face, nullptr, 7), 7u);
        // Each entry is looked up by its own name. A miss would return the default 1 instead of
        // the entry's width.
        for (uint32_t i = 0; i < face.width_count; ++i)
            ASSERT_EQ(std_font_glyph_width(face, face.widths[i].name, 1), face.widths[i].width)
                << face.widths[i].name;
    }
}

TEST(StandardFonts, WidthsOfCodes) {
    // The braces set all 256 slots to null, and a null slot means that the code keeps the glyph of
    // its base encoding.
    const char* differences[256] = {};
    differences[0x41] = "i";  // A's code shows the narrow i
    differences[0x80] = "Euro";
    struct row {
        const char* what;
        const char* font;
        // Null selects the encoding that belongs to the face.
        const char* const* encoding;
        const char* const* differences;
        uint8_t code;
        // Returned when the code has no glyph; the Courier family answers 600 even then.
        uint32_t missing;
        uint32_t expected;
    };
    // With the differences, 0x41 is looked up as "i" and gives 222, the same as plain code 0x69.
    // Code 0x42 has a null slot, stays B and gives 667.
    const row rows[] = {
        {"Helvetica H", "Helvetica", g_StandardEncodingName, nullptr, 0x48, 0, 722},
        {"Helvetica i", "Helvetica", g_StandardEncodingName, nullptr, 0x69, 0, 222},
        {"the face's own encoding", "Arial", nullptr, nullptr, 0x48, 0, 722},
        {"Symbol's own encoding: alpha", "Symbol", nullptr, nullptr, 0x61, 0, 631},
        {"ZapfDingbats' own encoding: a1", "ZapfDingbats", nullptr, nullptr, 0x21, 0, 974},
        {"StandardEncoding leaves 80 empty", "Times-Roman", g_StandardEncodingName, nullptr, 0x80, 0, 0},
        {"WinAnsiEncoding 80 is Euro", "Helvetica", g_WinAnsiEncodingName, nullptr, 0x80, 0, 556},
        {"a Differences slot wins", "Helvetica", g_WinAnsiEncodingName, differences, 0x41, 0, 222},
        {"an empty slot keeps the base glyph", "Helvetica", g_WinAnsiEncodingName, differences, 0x42, 0, 667},
        {"a slot over an empty code", "Helvetica", g_StandardEncodingName, differences, 0x80, 0, 556},
        {"a code without a glyph takes the missing width", "Helvetica", g_StandardEncodingName, nullptr, 0x00,
         123, 123},
        {"Courier family: 600 for every code", "CourierNew,Italic", g_StandardEncodingName, nullptr, 0x41, 0,
         600},
        {"Courier family: also a code without a glyph", "Courier", g_StandardEncodingName, differences, 0x00,
         9, 600},
    };
    for (const row& r : rows) {
        const std_font_face* face = find_std_font(r.font);
        ASSERT_NE(face, nullptr) << r.what;
        EXPECT_EQ(std_font_code_width(*face, r.encoding, r.differences, r.code, r.missing), r.expected)
            << r.what;
    }
}

}  // namespace
}  // namespace quenz::pdf
