// The six built-in encodings and the glyph name of a code.
#include "font_data/encodings.h"

#include <gtest/gtest.h>

#include <string>

#include "font_data/glyph_list.h"

namespace quenz::pdf {
namespace {

// Tests the six encoding tables, arrays of 256 glyph names indexed by character code, with null
// where a code has no glyph. This struct ties a table to the name printed on failure and to its
// count of non-null codes, so that one loop can check them all. The later tests read chosen codes,
// pick a base table by name and lay an array of differences over it.
struct named_table {
    const char* name;
    const char* const* table;
    int named_codes;
};
const named_table k_tables[] = {
    {"StandardEncoding", g_StandardEncodingName, 149},
    {"MacRomanEncoding", g_MacRomanEncodingName, 207},
    {"WinAnsiEncoding", g_WinAnsiEncodingName, 216},
    {"MacExpertEncoding", g_MacExpertEncodingName, 165},
    {"SymbolEncoding", g_SymbolEncodingName, 189},
    {"ZapfDingbatsEncoding", g_ZapfDingbatsEncodingName, 202},
};

TEST(Encodings, EveryTableNamesItsGlyphsAndEachHasCodePoints) {
    for (const named_table& t : k_tables) {
        int named = 0;
        for (int code = 0; code < 256; ++code) {
            if (t.table[code] == nullptr) continue;
            ++named;
            // Ties the tables to the glyph list: a name without an entry there would leave its
            // code without code points.
            EXPECT_NE(find_glyph(t.table[code]), nullptr) << t.name << " " << code << " " << t.table[code];
        }
        // The exact count catches a name lost or added at a code that the samples below do not
        // touch.
        EXPECT_EQ(named, t.named_codes) << t.name;
        for (int code = 0; code < 0x20; ++code) EXPECT_EQ(t.table[code], nullptr) << t.name << " " << code;
    }
}

TEST(Encodings, SampleCodes) {
    struct row {
        const char* const* table;
        uint8_t code;
        const char* expected;  // null: no glyph
    };
    const row rows[] = {
        {g_WinAnsiEncodingName, 0x80, "Euro"},
        {g_MacRomanEncodingName, 0x80, "Adieresis"},
        {g_StandardEncodingName, 0x80, nullptr},
        {g_StandardEncodingName, 0x27, "quoteright"},
        {g_WinAnsiEncodingName, 0x27, "quotesingle"},
        {g_WinAnsiEncodingName, 0x95, "bullet"},
        // The second codes of space and hyphen stay empty, as do WinAnsi's
        // unused codes.
        {g_WinAnsiEncodingName, 0xA0, nullptr},
        {g_WinAnsiEncodingName, 0xAD, nullptr},
        {g_WinAnsiEncodingName, 0x81, nullptr},
        {g_WinAnsiEncodingName, 0x7F, nullptr},
        {g_MacRomanEncodingName, 0xCA, nullptr},
        {g_MacRomanEncodingName, 0xDB, "currency"},
        {g_MacExpertEncodingName, 0x21, "exclamsmall"},
        {g_SymbolEncodingName, 0x61, "alpha"},
        {g_ZapfDingbatsEncodingName, 0x21, "a1"},
        {g_ZapfDingbatsEncodingName, 0xFE, "a191"},
    };
    for (const row& r : rows) {
        const char* got = r.table[r.code];
        if (r.expected == nullptr) {
            // The conversion to int prints the code as a number; a uint8_t would be streamed as a
            // character.
            EXPECT_EQ(got, nullptr) << std::hex << int{r.code};
        } else {
            ASSERT_NE(got, nullptr) << std::hex << int{r.code};
            EXPECT_STREQ(got, r.expected);
        }
    }
}

TEST(Encodings, BaseEncodingNamesAndDifferences) {
    // These compare addresses, so the function must return the shared table itself, not a copy
    // with equal names.
    EXPECT_EQ(base_encoding_by_name("WinAnsiEncoding"), g_WinAnsiEncodingName);
    EXPECT_EQ(base_encoding_by_name("MacRomanEncoding"), g_MacRomanEncodingName);
    EXPECT_EQ(base_encoding_by_name("MacExpertEncoding"), g_MacExpertEncodingName);
    EXPECT_EQ(base_encoding_by_name("StandardEncoding"), g_StandardEncodingName);
    // SymbolEncoding has a table, but cannot be chosen as a base by name. The name must match in
    // full and in case.
    for (const char* other : {"PDFDocEncoding", "SymbolEncoding", "WinAnsiEncodingX", "winansiencoding", ""})
        EXPECT_EQ(base_encoding_by_name(other), nullptr) << other;
    EXPECT_EQ(base_encoding_by_name(nullptr), nullptr);

    // All 256 slots start as null, which means no override. Code 41 then gives B instead of A, 42
    // keeps the B of the base, and FF changes from ydieresis to Euro. A null array leaves the base
    // as it is.
    const char* differences[256] = {};
    differences[0x41] = "B";
    differences[0xFF] = "Euro";
    EXPECT_STREQ(glyph_name_of_code(g_WinAnsiEncodingName, differences, 0x41), "B");
    EXPECT_STREQ(glyph_name_of_code(g_WinAnsiEncodingName, differences, 0x42), "B")
        << "an empty slot keeps the base";
    EXPECT_STREQ(glyph_name_of_code(g_WinAnsiEncodingName, differences, 0xFF), "Euro");
    EXPECT_STREQ(glyph_name_of_code(g_WinAnsiEncodingName, nullptr, 0xFF), "ydieresis");
    EXPECT_EQ(glyph_name_of_code(g_StandardEncodingName, nullptr, 0x80), nullptr);
}

}  // namespace
}  // namespace quenz::pdf
