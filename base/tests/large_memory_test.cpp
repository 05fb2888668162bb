// Large mappings: aligned, writable, grown with their bytes kept; the
// hints harmless on any memory.
#include "qv/base/large_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;

bool holds(const unsigned char* at, std::size_t size, unsigned char seed) {
    for (std::size_t i = 0; i < size; i += 4093)
        if (at[i] != static_cast<unsigned char>(seed + i / 4093)) return false;
    return true;
}

void fill(unsigned char* at, std::size_t size, unsigned char seed) {
    for (std::size_t i = 0; i < size; i += 4093) at[i] = static_cast<unsigned char>(seed + i / 4093);
}

}  // namespace

TEST(LargeMemory, MappingsAreWholeAlignedAndKeepTheirBytesAsTheyGrow) {
    for (std::size_t size : {std::size_t(1), std::size_t(100), 2 * kMiB - 1, 5 * kMiB + 7}) {
        std::size_t mapped = 0;
        auto* base = static_cast<unsigned char*>(qv::base::map_large(size, mapped));
        ASSERT_NE(base, nullptr) << size;
        EXPECT_GE(mapped, size);
        EXPECT_EQ(mapped % 4096, 0u) << size;
        if (size >= 2 * kMiB) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(base) % (2 * kMiB), 0u) << size;
        }
        fill(base, mapped, 7);
        base[mapped - 1] = 0x5A;
        // Grown past anything near it, then asked for less: the bytes stay.
        auto* grown = static_cast<unsigned char*>(qv::base::remap_large(base, mapped, 3 * size + 40 * kMiB));
        ASSERT_NE(grown, nullptr);
        EXPECT_GE(mapped, 3 * size + 40 * kMiB);
        EXPECT_TRUE(holds(grown, size, 7)) << size;
        std::memset(grown + mapped - kMiB, 0xEE, kMiB);
        const std::size_t before = mapped;
        EXPECT_EQ(qv::base::remap_large(grown, mapped, size), grown);
        EXPECT_EQ(mapped, before);
        EXPECT_EQ(::munmap(grown, mapped), 0);
    }
}

TEST(LargeMemory, PreparingIsAHintOnAnyWritableMemory) {
    // A malloc'd block (not aligned, its edges shared with the heap), a
    // block too small to bother, and none at all.
    const std::size_t size = 3 * kMiB + 123;
    auto* block = static_cast<unsigned char*>(std::malloc(size));
    ASSERT_NE(block, nullptr);
    qv::base::prepare_for_writing(block + 1, size - 1);
    qv::base::advise_huge_pages(block, size);
    fill(block, size, 3);
    EXPECT_TRUE(holds(block, size, 3));
    std::free(block);
    unsigned char small[100] = {1};
    qv::base::prepare_for_writing(small, sizeof small);
    EXPECT_EQ(small[0], 1);
    qv::base::prepare_for_writing(nullptr, 10 * kMiB);
    qv::base::advise_huge_pages(nullptr, 10 * kMiB);
}
