// The checked narrowing helpers at the edges of 32 and 64 bits.
#include "core/narrow.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace quenz::pdf {
namespace {

// Checks integer conversions on both sides of the limits of the target types. The helpers differ
// in their answer to a value that does not fit: fits_in reports it, narrow throws, narrow_into
// leaves its target alone and at_most gives the bound.
TEST(Narrow, FitsAtTheEdges) {
    EXPECT_TRUE(fits_in<uint32_t>(uint64_t{UINT32_MAX}));
    EXPECT_FALSE(fits_in<uint32_t>(uint64_t{UINT32_MAX} + 1));
    EXPECT_FALSE(fits_in<uint32_t>(int64_t{-1}));
    EXPECT_TRUE(fits_in<int32_t>(uint64_t{INT32_MAX}));
    EXPECT_FALSE(fits_in<int32_t>(uint64_t{INT32_MAX} + 1));
    EXPECT_TRUE(fits_in<int32_t>(int64_t{INT32_MIN}));
    EXPECT_FALSE(fits_in<int32_t>(int64_t{INT32_MIN} - 1));
    EXPECT_TRUE(fits_in<uint64_t>(int64_t{INT64_MAX}));
    EXPECT_FALSE(fits_in<int64_t>(uint64_t{INT64_MAX} + 1));
}

TEST(Narrow, ThrowsTheGivenCodeWhenTooLarge) {
    EXPECT_EQ(narrow<uint32_t>(uint64_t{123}), 123u);
    try {
        // A plain cast of 2^32 to 32 bits gives 0, so a missing check would lose the value
        // silently.
        narrow<uint32_t>(uint64_t{1} << 32, QUENZ_PDF_E_OFFSET_TOO_LARGE);
        FAIL() << "no throw";
    } catch (const pdf_error& e) {
        EXPECT_EQ(e.code(), QUENZ_PDF_E_OFFSET_TOO_LARGE);
    }
    EXPECT_THROW(narrow<int>(-(int64_t{1} << 40)), pdf_error);
}

TEST(Narrow, IntoLeavesTheTargetAloneWhenTooLarge) {
    uint32_t out = 7;
    EXPECT_FALSE(narrow_into(uint64_t{1} << 32, &out));
    EXPECT_EQ(out, 7u);
    EXPECT_TRUE(narrow_into(uint64_t{UINT32_MAX}, &out));
    EXPECT_EQ(out, UINT32_MAX);
}

TEST(Narrow, AtMostTakesTheBound) {
    EXPECT_EQ(at_most(uint64_t{1} << 40, uint32_t{4096}), 4096u);
    EXPECT_EQ(at_most(uint64_t{17}, uint32_t{4096}), 17u);
    // Cutting this value to 32 bits first would give 4, so the comparison must happen in the wide
    // type.
    EXPECT_EQ(at_most(size_t{UINT32_MAX} + 5, uint32_t{UINT32_MAX}), UINT32_MAX);
}

}  // namespace
}  // namespace quenz::pdf
