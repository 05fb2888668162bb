// The built-in Adobe-GB1 CMaps: names, codespace matching and codes to CIDs.
#include "font_data/builtin_cmaps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "font_data/adobe_gb1_unicode.h"
#include "font_data/no_value.h"

namespace quenz::pdf {
namespace {

// Tests the built-in CMaps along the path a string takes: bytes are cut into codes by a map's
// codespace ranges, a code is looked up for its CID, and the CID is turned into Unicode. cmap()
// fetches a map by name and split() repeats match_codespace over a byte string, and the tests
// driven by rows build on them. An unknown name is recorded as a failure without stopping, since a
// function that returns a value cannot use ASSERT; the first map then stands in so that the
// reference stays valid.
const QuenzPdfBuiltInCMap& cmap(const char* name) {
    const QuenzPdfBuiltInCMap* found = find_builtin_cmap(name);
    EXPECT_NE(found, nullptr) << name;
    return found != nullptr ? *found : g_BuiltInCMaps[0];
}

// The codes a CMap splits bytes into, as (value, length) pairs; stops at
// the first position that matches no codespace range (marked 0, 0).
std::vector<std::pair<uint32_t, uint32_t>> split(const QuenzPdfBuiltInCMap& map, std::vector<uint8_t> bytes) {
    std::vector<std::pair<uint32_t, uint32_t>> codes;
    size_t at = 0;
    while (at < bytes.size()) {
        uint32_t code = 0, length = 0;
        if (!match_codespace(map.codespaces, map.codespace_count, bytes.data() + at, bytes.size() - at, &code,
                             &length)) {
            // A real match has a length of at least 1, even for the code 0, so this pair cannot be
            // mistaken for a code. Without a match there is no length to move on by, hence the
            // stop.
            codes.emplace_back(0, 0);
            break;
        }
        codes.emplace_back(code, length);
        // The matched length moves the position, so a length of 0 would loop forever. B0 A1 41 in
        // GB-EUC-H moves by 2, then by 1.
        at += length;
    }
    return codes;
}

TEST(BuiltInCMaps, NamesAndVerticalTwins) {
    // Kept in the order of g_BuiltInCMaps, because the loop compares by index; each index below
    // k_builtin_cmap_count needs its name here.
    const char* names[] = {"GB-EUC-H", "GBpc-EUC-H",   "GBK-EUC-H",    "GBKp-EUC-H",
                           "GBK2K-H",  "UniGB-UCS2-H", "UniGB-UTF16-H"};
    for (uint32_t i = 0; i < k_builtin_cmap_count; ++i) {
        EXPECT_STREQ(g_BuiltInCMaps[i].name, names[i]);
        EXPECT_EQ(find_builtin_cmap(names[i]), &g_BuiltInCMaps[i]);
        std::string vertical = names[i];
        // Only the last letter changes: GB-EUC-V must give the very entry of GB-EUC-H, compared by
        // address.
        vertical.back() = 'V';
        EXPECT_EQ(find_builtin_cmap(vertical.c_str()), &g_BuiltInCMaps[i]) << vertical;
    }
    for (const char* other :
         {"Identity-H", "GB-EUC-X", "GB-EUC-", "GB-EUC-HH", "gb-euc-h", "H", "", "UniGB-UTF8-H"})
        EXPECT_EQ(find_builtin_cmap(other), nullptr) << other;
    EXPECT_EQ(find_builtin_cmap(nullptr), nullptr);
}

TEST(BuiltInCMaps, EntriesAreSortedDisjointAndVaryInTheirLastByte) {
    for (const QuenzPdfBuiltInCMap& map : g_BuiltInCMaps) {
        SCOPED_TRACE(map.name);
        EXPECT_GT(map.range_count, 0u);
        for (uint32_t i = 0; i < map.range_count; ++i) {
            const cid_range& r = map.ranges[i];
            EXPECT_LE(r.low, r.high);
            // Both ends share all bytes but the last: B0A1 to B0FE would pass, B0A1 to B1A1 would
            // not.
            EXPECT_EQ(r.low >> 8, r.high >> 8) << std::hex << r.low;
            if (i > 0) {
                // A halving search needs the ranges sorted, and an overlap would give one code two
                // CIDs.
                EXPECT_LT(map.ranges[i - 1].high, r.low) << std::hex << r.low;
            }
            // Halving finds both ends of every range.
            ASSERT_EQ(builtin_cmap_cid(map, r.low), r.cid) << std::hex << r.low;
            ASSERT_EQ(builtin_cmap_cid(map, r.high), r.cid + (r.high - r.low)) << std::hex << r.high;
        }
        for (uint32_t i = 0; i < map.single_count; ++i) {
            if (i > 0) {
                EXPECT_LT(map.singles[i - 1].code, map.singles[i].code);
            }
            // Singles go through the same lookup as ranges, so a code that is also the end of a
            // range with another CID fails here or above.
            ASSERT_EQ(builtin_cmap_cid(map, map.singles[i].code), map.singles[i].cid)
                << std::hex << map.singles[i].code;
        }
        EXPECT_EQ(builtin_cmap_cid(map, 0xFFFFFFFF), k_no_value);
    }
}

TEST(BuiltInCMaps, CodespaceRangesInTheirOrder) {
    struct row {
        const char* cmap;
        std::vector<codespace_range> expected;
    };
    const row rows[] = {
        {"GB-EUC-H", {{0x00, 0x80, 1}, {0xA1A1, 0xFEFE, 2}}},
        {"GBpc-EUC-H", {{0x00, 0x80, 1}, {0xA1A1, 0xFCFE, 2}, {0xFD, 0xFF, 1}}},
        {"GBK-EUC-H", {{0x00, 0x80, 1}, {0x8140, 0xFEFE, 2}}},
        {"GBKp-EUC-H", {{0x00, 0x80, 1}, {0x8140, 0xFEFE, 2}}},
        {"GBK2K-H", {{0x00, 0x7F, 1}, {0x81308130, 0xFE39FE39, 4}, {0x8140, 0xFEFE, 2}}},
        {"UniGB-UCS2-H", {{0x0000, 0xD7FF, 2}, {0xE000, 0xFFFF, 2}}},
        {"UniGB-UTF16-H", {{0x0000, 0xD7FF, 2}, {0xD800DC00, 0xDBFFDFFF, 4}, {0xE000, 0xFFFF, 2}}},
    };
    for (const row& r : rows) {
        const QuenzPdfBuiltInCMap& map = cmap(r.cmap);
        // Fatal, since the loop below indexes the map's ranges by the expected count and could
        // read past them.
        ASSERT_EQ(map.codespace_count, r.expected.size()) << r.cmap;
        for (size_t i = 0; i < r.expected.size(); ++i) {
            EXPECT_EQ(map.codespaces[i].low, r.expected[i].low) << r.cmap << " " << i;
            EXPECT_EQ(map.codespaces[i].high, r.expected[i].high) << r.cmap << " " << i;
            EXPECT_EQ(map.codespaces[i].byte_count, r.expected[i].byte_count) << r.cmap << " " << i;
        }
    }
}

TEST(BuiltInCMaps, BytesSplitIntoCodesByteWise) {
    using codes = std::vector<std::pair<uint32_t, uint32_t>>;
    struct row {
        const char* what;
        const char* cmap;
        std::vector<uint8_t> bytes;
        codes expected;
    };
    // Each byte is held against the same byte of low and high, not the code as one number. 81FF
    // lies between 8140 and FEFE as a number, yet its FF is above FE, so it fails. B0A1B0A1 fails
    // the four-byte range because A1 is above 39, and is then split by the two-byte range.
    const row rows[] = {
        {"a four-byte code", "GBK2K-H", {0x81, 0x30, 0x81, 0x30}, {{0x81308130, 4}}},
        {"second byte outside 30-39: two two-byte codes",
         "GBK2K-H",
         {0xB0, 0xA1, 0xB0, 0xA1},
         {{0xB0A1, 2}, {0xB0A1, 2}}},
        {"a one-byte code after a two-byte one", "GB-EUC-H", {0xB0, 0xA1, 0x41}, {{0xB0A1, 2}, {0x41, 1}}},
        {"FF matches no range", "GB-EUC-H", {0xFF}, {{0, 0}}},
        {"a lone lead byte", "GB-EUC-H", {0xB0}, {{0, 0}}},
        {"81 40 matches 8140-FEFE", "GBK-EUC-H", {0x81, 0x40}, {{0x8140, 2}}},
        {"81 3F does not", "GBK-EUC-H", {0x81, 0x3F}, {{0, 0}}},
        {"81 FF neither: FF lies above FE", "GBK-EUC-H", {0x81, 0xFF}, {{0, 0}}},
        {"FD after the two-byte range", "GBpc-EUC-H", {0xFD, 0xA1, 0xA1}, {{0xFD, 1}, {0xA1A1, 2}}},
        {"a surrogate pair",
         "UniGB-UTF16-H",
         {0xD8, 0x40, 0xDC, 0x00, 0x4E, 0x00},
         {{0xD840DC00, 4}, {0x4E00, 2}}},
        {"a lone high surrogate", "UniGB-UTF16-H", {0xD8, 0x40}, {{0, 0}}},
        {"UCS-2 needs two bytes", "UniGB-UCS2-H", {0x4E}, {{0, 0}}},
    };
    for (const row& r : rows) EXPECT_EQ(split(cmap(r.cmap), r.bytes), r.expected) << r.what;
    uint32_t code = 0, length = 0;
    // With a count of 0 there is no range to match, so a null table gives false even for a plain
    // ASCII byte.
    EXPECT_FALSE(match_codespace(nullptr, 0, reinterpret_cast<const uint8_t*>("A"), 1, &code, &length));
}

TEST(BuiltInCMaps, CodesToCids) {
    struct row {
        const char* cmap;
        uint32_t code;
        uint32_t expected;
    };
    // In a run of codes the CID grows with the code: in GB-EUC-H, 21 has 814, and 7E lies 93
    // further on, giving 907. A code can lie in a codespace and still have no CID, as 80 does in
    // GB-EUC-H, whose one-byte range is 00 to 80.
    const row rows[] = {
        {"GB-EUC-H", 0x20, 7716},       {"GB-EUC-H", 0x21, 814},        {"GB-EUC-H", 0x7E, 907},
        {"GB-EUC-H", 0xB0A1, 940},      {"GB-EUC-H", 0x1F, k_no_value},  // a notdef range maps nothing
        {"GB-EUC-H", 0x80, k_no_value}, {"GBpc-EUC-H", 0x20, 1},        {"GBpc-EUC-H", 0x7E, 95},
        {"GBpc-EUC-H", 0x80, 7712},     {"GBpc-EUC-H", 0xFD, 7713},     {"GBpc-EUC-H", 0xFF, 7715},
        {"GBK-EUC-H", 0x20, 7716},      {"GBK-EUC-H", 0x8140, 10072},   {"GBKp-EUC-H", 0x20, 1},
        {"GBK2K-H", 0x20, 1},           {"GBK2K-H", 0x8138FD38, 22428}, {"UniGB-UCS2-H", 0x0020, 1},
        {"UniGB-UCS2-H", 0x554A, 940},  {"UniGB-UTF16-H", 0x7E, 95},    {"UniGB-UTF16-H", 0x554A, 940},
    };
    for (const row& r : rows)
        EXPECT_EQ(builtin_cmap_cid(cmap(r.cmap), r.code), r.expected) << r.cmap << std::hex << " " << r.code;

    // Bytes of a GB 2312 string through the CMap and the collection's table.
    EXPECT_EQ(adobe_gb1_unicode(builtin_cmap_cid(cmap("GB-EUC-H"), 0xB0A1)), 0x554Au);
    EXPECT_EQ(adobe_gb1_unicode(builtin_cmap_cid(cmap("GBK-EUC-H"), 0xB5E7)), 0x7535u);  // 电
}

}  // namespace
}  // namespace quenz::pdf
