// Shown strings through the built-in CMaps: codes to CIDs, the first
// mappings of each of the seven tables, and bytes outside every codespace.
#include "search/builtin_cmap.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/edge.h"
#include "font_data/adobe_gb1_unicode.h"
#include "font_data/no_value.h"

namespace quenz::pdf {
namespace {

std::vector<uint32_t> cids(const char* cmap, std::vector<uint8_t> bytes) {
    const QuenzPdfBuiltInCMap* table = find_builtin_cmap(cmap);
    EXPECT_NE(table, nullptr) << cmap;
    pdf_vector<uint32_t> out = CMapText2CID(*table, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return {out.begin(), out.end()};
}

TEST(BuiltInCMapText, FirstMappingsOfEachTable) {
    struct row {
        const char* cmap;
        std::vector<uint8_t> bytes;
        std::vector<uint32_t> expected;
    };
    const row rows[] = {
        {"GB-EUC-H", {0x20, 0x21, 0x7E}, {7716, 814, 907}},
        {"GBpc-EUC-H", {0x20, 0x7E, 0x80, 0xFD, 0xFF}, {1, 95, 7712, 7713, 7715}},
        {"GBK-EUC-H", {0x20, 0x21, 0x7E}, {7716, 814, 907}},
        {"GBKp-EUC-H", {0x20, 0x7E}, {1, 95}},
        {"GBK2K-H", {0x20, 0x7E}, {1, 95}},
        {"UniGB-UCS2-H", {0x00, 0x20, 0x00, 0x7E}, {1, 95}},
        {"UniGB-UTF16-H", {0x00, 0x20, 0x00, 0x7E}, {1, 95}},
        // The vertical names share the horizontal tables.
        {"GB-EUC-V", {0x20}, {7716}},
        {"UniGB-UTF16-V", {0x00, 0x7E}, {95}},
    };
    for (const row& r : rows) EXPECT_EQ(cids(r.cmap, r.bytes), r.expected) << r.cmap;
}

TEST(BuiltInCMapText, CodesOfSeveralLengths) {
    // 啊 in GB 2312, then A: two codes.
    EXPECT_EQ(cids("GB-EUC-H", {0xB0, 0xA1, 0x41}), (std::vector<uint32_t>{940, 846}));
    // GBK2K-H: one four-byte code; B0 A1 B0 A1 two two-byte codes.
    EXPECT_EQ(cids("GBK2K-H", {0x81, 0x30, 0x81, 0x30}).size(), 1u);
    EXPECT_EQ(cids("GBK2K-H", {0xB0, 0xA1, 0xB0, 0xA1}), (std::vector<uint32_t>{940, 940}));
    // A code inside a codespace range that the CMap leaves unmapped.
    EXPECT_EQ(cids("GB-EUC-H", {0x1F}), (std::vector<uint32_t>{k_no_value}));
    EXPECT_TRUE(cids("GB-EUC-H", {}).empty());
    // The CIDs of 电子签章 (GBK) give the text through Adobe-GB1.
    std::vector<uint32_t> seal = cids("GBK-EUC-H", {0xB5, 0xE7, 0xD7, 0xD3, 0xC7, 0xA9, 0xD5, 0xC2});
    ASSERT_EQ(seal.size(), 4u);
    std::vector<uint32_t> text;
    for (uint32_t cid : seal) text.push_back(adobe_gb1_unicode(cid));
    EXPECT_EQ(text, (std::vector<uint32_t>{0x7535, 0x5B50, 0x7B7E, 0x7AE0}));
}

TEST(BuiltInCMapText, BytesOutsideEveryCodespaceFail) {
    struct row {
        const char* cmap;
        std::vector<uint8_t> bytes;
    };
    const row rows[] = {
        {"GB-EUC-H", {0xFF}},
        {"GB-EUC-H", {0x41, 0xB0}},  // a lead byte cut by the end
        {"UniGB-UCS2-H", {0x4E}},
        {"UniGB-UTF16-H", {0xD8, 0x40, 0x00, 0x41}},  // a high surrogate alone
    };
    for (const row& r : rows) {
        try {
            cids(r.cmap, r.bytes);
            ADD_FAILURE() << r.cmap << ": no failure";
        } catch (const pdf_error& e) {
            EXPECT_EQ(e.code(), QUENZ_PDF_E_CMAP_CODE) << r.cmap;
        }
    }
}

}  // namespace
}  // namespace quenz::pdf
