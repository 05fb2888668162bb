// Adobe-GB1 CID -> Unicode.
#include "font_data/adobe_gb1_unicode.h"

#include <gtest/gtest.h>

#include "font_data/no_value.h"

namespace quenz::pdf {
namespace {

// Checks the table that turns an Adobe-GB1 CID into a Unicode value, first through the lookup
// function with chosen CIDs, then by walking the raw array, where an absent value is k_no_value.
TEST(AdobeGB1Unicode, SampleCidsAndTheEnds) {
    struct row {
        uint32_t cid;
        uint32_t expected;
    };
    const row rows[] = {
        {0, k_no_value},     {1, 0x20},           {96, 0x3000},
        {573, 0xFF0C},                       // a vertical comma
        {940, 0x554A},       {982, 0x516B},  // the ideograph, not its Kangxi radical
        {601, k_no_value},   {29058, 0x4DB5},     {29059, k_no_value},
        {30283, k_no_value}, {30284, k_no_value}, {0xFFFFFFFF, k_no_value},
    };
    for (const row& r : rows) EXPECT_EQ(adobe_gb1_unicode(r.cid), r.expected) << r.cid;
}

TEST(AdobeGB1Unicode, EveryValueIsInTheBasicPlaneOrAbsent) {
    uint32_t absent = 0;
    for (uint32_t value : g_AdobeGB1Unicode) {
        if (value == k_no_value) {
            ++absent;
        } else {
            EXPECT_LE(value, 0xFFFFu);
            // D800 to DFFF are surrogates, which stand for characters only as UTF-16 pairs, so a
            // single value there, such as D840, would name no character.
            EXPECT_FALSE(value >= 0xD800 && value <= 0xDFFF) << std::hex << value;
        }
    }
    EXPECT_EQ(absent, 1624u);
}

}  // namespace
}  // namespace quenz::pdf
