// The glyph list: 4482 names in byte order, each with one to four code points.
#include "font_data/glyph_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "sorted_table.h"

namespace quenz::pdf {
namespace {

// Tests the glyph list, which maps a glyph name to its Unicode code points. One test walks the
// whole table, the other looks up sample names. This helper copies an entry's code points into a
// vector for comparison; an empty vector means an unknown name, since a listed one has at least
// one code point.
std::vector<uint32_t> code_points_of(const char* name) {
    const glyph_list_entry* entry = find_glyph(name);
    if (entry == nullptr) return {};
    return std::vector<uint32_t>(entry->code_points, entry->code_points + entry->count);
}

TEST(GlyphList, CountOrderAndCodePointCounts) {
    EXPECT_TRUE(strictly_sorted_by_name(g_GlyphNameAndCode, k_glyph_list_size));
    for (const glyph_list_entry& entry : g_GlyphNameAndCode) {
        EXPECT_GE(entry.count, 1u) << entry.name;
        EXPECT_LE(entry.count, 4u) << entry.name;
        // Compared by address, so two entries with the same name could not both pass.
        ASSERT_EQ(find_glyph(entry.name), &entry) << entry.name;
    }
}

TEST(GlyphList, SampleNames) {
    struct row {
        const char* name;
        std::vector<uint32_t> expected;  // empty: not in the list
    };
    const row rows[] = {
        {"A", {0x41}},
        {"H", {0x48}},
        {"i", {0x69}},
        {"Euro", {0x20AC}},
        {"Adieresis", {0xC4}},
        {"alpha", {0x3B1}},
        {"dalethatafpatah", {0x5D3, 0x5B2}},
        {"a1", {0x2701}},  // from the Zapf Dingbats list
        {"uni4E00", {}},   // never decoded arithmetically
        {"a", {0x61}},
        {"B ", {}},
        {"", {}},
        {"~", {}},
    };
    for (const row& r : rows) EXPECT_EQ(code_points_of(r.name), r.expected) << r.name;
    EXPECT_EQ(find_glyph(nullptr), nullptr);
    // The two ends of the table are where a search with a bound off by one would miss.
    const glyph_list_entry& first = g_GlyphNameAndCode[0];
    const glyph_list_entry& last = g_GlyphNameAndCode[k_glyph_list_size - 1];
    EXPECT_EQ(find_glyph(first.name), &first);
    EXPECT_EQ(find_glyph(last.name), &last);
}

}  // namespace
}  // namespace quenz::pdf
