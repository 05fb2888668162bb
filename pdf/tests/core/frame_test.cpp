// The library frame: allocator hooks, the growable buffer, UTF-8 checks,
// locks, counters and the typed dictionary getters.
#include <cstring>
#include <thread>

#include "test_support.h"

namespace quenz::pdf::test {
namespace {

// Runs the library's exported base functions and compares return codes, output values and buffer
// sizes with fixed expectations. The allocator hooks are state shared by the whole process: a test
// that installs the counting pair passes its own local counter as the user pointer, and puts a
// plain malloc pair back before its end, since later calls would otherwise write to a dead
// counter. Both pairs sit on malloc and free, so a block made under one can be released under the
// other.
struct counting_allocator {
    int allocations = 0;
    int frees = 0;
};

void* counting_allocate(void* user, uint64_t size) {
    static_cast<counting_allocator*>(user)->allocations++;
    return std::malloc(size ? size : 1);
}
// Null returns before the count, so frees counts real blocks and can be compared with allocations.
void counting_free(void* user, void* p) {
    if (!p) return;
    static_cast<counting_allocator*>(user)->frees++;
    std::free(p);
}
void* default_like_allocate(void*, uint64_t size) {
    return std::malloc(size ? size : 1);
}
void default_like_free(void*, void* p) {
    std::free(p);
}

TEST(Allocator, HooksCarryEveryLibraryBlockAndRefuseMissingFunctions) {
    counting_allocator counter;
    EXPECT_EQ(QuenzPdfSetMemoryAllocator(&counter, nullptr, &counting_free), QUENZ_PDF_E_GENERAL);
    EXPECT_EQ(QuenzPdfSetMemoryAllocator(&counter, &counting_allocate, nullptr), QUENZ_PDF_E_GENERAL);
    ASSERT_EQ(QuenzPdfSetMemoryAllocator(&counter, &counting_allocate, &counting_free), 0);
    {
        // The inner block releases file and dict before the counts are compared; moved out of it,
        // they would still hold blocks and the totals would differ.
        file_ptr file(QuenzPdfNewPdfFile());
        object_ptr dict(QuenzPdfNewDictionary());
        EXPECT_EQ(QuenzPdfAddIntegerInDictionary(file.get(), dict.get(), "Size", 8), 0);
        char* text = QuenzPdfDupString("abc", -1);
        EXPECT_STREQ(text, "abc");
        QuenzPdfFreeMemory(text);
    }
    EXPECT_GT(counter.allocations, 3);
    EXPECT_EQ(counter.allocations, counter.frees);
    ASSERT_EQ(QuenzPdfSetMemoryAllocator(nullptr, &default_like_allocate, &default_like_free), 0);
}

TEST(Allocator, ZeroSizeGivesUsableBlockAndDupStringCopiesBytes) {
    void* p = QuenzPdfMalloc(0);
    ASSERT_NE(p, nullptr);
    QuenzPdfFreeMemory(p);
    EXPECT_EQ(QuenzPdfFreeMemory(nullptr), 0);
    // An explicit length copies past the inner NUL; the comparison takes four bytes to include the
    // NUL added after the three.
    char* copy = QuenzPdfDupString("a\0b", 3);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::memcmp(copy, "a\0b\0", 4), 0);
    QuenzPdfFreeMemory(copy);
    EXPECT_EQ(QuenzPdfDupString(nullptr, 3), nullptr);
}

// Capacity grows in repeated steps of 1.6, each cut to whole bytes: 16 * 1.6 = 25.6 gives 25, and
// 64 * 1.6 = 102.4 gives 102. The expected values depend on the starting capacity of 16 and on
// that cutting.
TEST(Buffer, GrowsByFactorsOfOnePointSix) {
    struct row {
        std::vector<uint32_t> appends;
        uint64_t capacity;
    } rows[] = {
        {{17}, 25},      // 16 -> 25
        {{100}, 102},    // 16, 25, 40, 64, 102 in one append
        {{16}, 16},      // fits exactly
        {{10, 10}, 25},  // second append grows once
        {{0}, 16},       // nothing to add
    };
    for (const row& r : rows) {
        QuenzPdfBuffer b;
        ASSERT_EQ(QuenzPdfInitBuffer(&b), 0);
        EXPECT_EQ(b.capacity, 16u);
        uint64_t total = 0;
        std::vector<uint8_t> data(200, 'x');
        for (uint32_t n : r.appends) {
            ASSERT_EQ(QuenzPdfBufferAddData(&b, data.data(), n), 0);
            total += n;
        }
        EXPECT_EQ(b.capacity, r.capacity) << "appending " << total;
        EXPECT_EQ(b.length, total);
        QuenzPdfClearBuffer(&b);
        EXPECT_EQ(b.data, nullptr);
        EXPECT_EQ(b.capacity, 0u);
    }
}

// From a capacity of 1 the factor gets nowhere, as 1.6 is cut back to 1, so the buffer takes the
// needed length of 5 instead.
TEST(Buffer, SmallCapacityJumpsToNeededAndClearedBufferRefusesData) {
    QuenzPdfBuffer b;
    ASSERT_EQ(QuenzPdfInitBufferSize(&b, 1), 0);
    ASSERT_EQ(QuenzPdfBufferAddData(&b, "hello", 5), 0);
    EXPECT_EQ(b.capacity, 5u);
    uint8_t* data = nullptr;
    uint64_t length = 0;
    // Detaching moves the block to the caller, who must free it, and leaves the buffer without
    // storage, so the append below is refused.
    ASSERT_EQ(QuenzPdfBufferDetach(&b, &data, &length), 0);
    EXPECT_EQ(to_string(data, length), "hello");
    EXPECT_EQ(b.data, nullptr);
    QuenzPdfFreeMemory(data);
    EXPECT_EQ(QuenzPdfBufferAddData(&b, "x", 1), QUENZ_PDF_E_GENERAL);
    EXPECT_EQ(QuenzPdfInitBuffer(nullptr), QUENZ_PDF_E_ARGUMENT);
}

// Expected values are 1 for valid and 0 for invalid. C0 80 would spell U+0000 in two bytes where
// one is enough, and F4 90 80 80 would be U+110000, one past the last code point. Surrogates pass
// here, whereas encode_text_value is declared to refuse them.
TEST(Utf8, ValidityTable) {
    struct row {
        const char* what;
        std::string bytes;
        int expected;
    } rows[] = {
        {"empty", "", 1},
        {"ascii", "abc", 1},
        {"two-byte", "\xC3\xA9", 1},
        {"overlong C0 80", "\xC0\x80", 0},
        {"surrogate ED A0 80 accepted", "\xED\xA0\x80", 1},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"U+10FFFF", "\xF4\x8F\xBF\xBF", 1},
        {"cut off E4 B8", "\xE4\xB8", 0},
        {"lone continuation", "\x80", 0},
        {"bad lead F8", "\xF8\x88\x80\x80\x80", 0},
        {"bad continuation", "\xE4\x41\x80", 0},
    };
    for (const row& r : rows) {
        EXPECT_EQ(QuenzPdfIsUtf8String(reinterpret_cast<const uint8_t*>(r.bytes.data()), (int)r.bytes.size()),
                  r.expected)
            << r.what;
    }
    EXPECT_EQ(QuenzPdfIsUtf8String(reinterpret_cast<const uint8_t*>("a"), -1), 0);
}

TEST(Mutex, IsRecursiveAndRefusesNull) {
    mutex_ptr m(QuenzPdfNewMutex());
    ASSERT_TRUE(m);
    EXPECT_EQ(QuenzPdfMutexLock(m.get()), 0);
    EXPECT_EQ(QuenzPdfMutexLock(m.get()), 0);
    EXPECT_EQ(QuenzPdfMutexUnlock(m.get()), 0);
    EXPECT_EQ(QuenzPdfMutexUnlock(m.get()), 0);
    EXPECT_EQ(QuenzPdfMutexLock(nullptr), QUENZ_PDF_E_ARGUMENT);
    EXPECT_EQ(QuenzPdfMutexUnlock(nullptr), QUENZ_PDF_E_ARGUMENT);
    EXPECT_EQ(QuenzPdfFreeMutex(nullptr), 0);
}

TEST(Atomic, CountsReturnTheValueBeforeAcrossThreads) {
    uint32_t word = 0;
    QuenzPdfAtomicSet(&word, 1);
    // The word goes 1, 2, 1 while the calls return 1 and 2, so the threads start from 1 and the
    // total is 1 + 4 * 10000 = 40001.
    EXPECT_EQ(QuenzPdfAtomicAdd(&word), 1u);
    EXPECT_EQ(QuenzPdfAtomicDec(&word), 2u);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) QuenzPdfAtomicAdd(&word);
        });
    // The joins must come before the plain read of word, which would otherwise race with the
    // additions.
    for (auto& t : threads) t.join();
    EXPECT_EQ(word, 40001u);
}

TEST(Handles, OneReleaseDestroysAFreshHandleAndADupNeedsTwo) {
    counting_allocator counter;
    ASSERT_EQ(QuenzPdfSetMemoryAllocator(&counter, &counting_allocate, &counting_free), 0);
    QuenzPdfObject_st* o = QuenzPdfNewInteger(5);
    int before = counter.frees;
    QuenzPdfFreeObject(o);
    EXPECT_EQ(counter.frees, before + 1);
    o = QuenzPdfNewInteger(6);
    // The duplicate is one more reference to the same object, so o itself is released twice.
    QuenzPdfObjectDup(o);
    before = counter.frees;
    QuenzPdfFreeObject(o);
    EXPECT_EQ(counter.frees, before);
    QuenzPdfFreeObject(o);
    EXPECT_EQ(counter.frees, before + 1);
    ASSERT_EQ(QuenzPdfSetMemoryAllocator(nullptr, &default_like_allocate, &default_like_free), 0);
}

TEST(TypedGetters, DefaultsAndKindErrors) {
    file_ptr file(QuenzPdfNewPdfFile());
    parsed p = parse("<< /N 5 /R -2.75 /Name /X /B true >>");
    ASSERT_EQ(p.rc, 0);
    QuenzPdfObject_st* d = p.object.get();
    int64_t v = 0;
    EXPECT_EQ(QuenzPdfDictionaryGetIntValue(file.get(), d, "N", &v), 0);
    EXPECT_EQ(v, 5);
    // -2.75 is cut toward zero, giving -2; rounding down or to nearest would give -3.
    EXPECT_EQ(QuenzPdfDictionaryGetIntValue(file.get(), d, "R", &v), 0);
    EXPECT_EQ(v, -2);
    EXPECT_EQ(QuenzPdfDictionaryGetIntValue(file.get(), d, "Absent", &v), QUENZ_PDF_E_NOT_FOUND);
    EXPECT_EQ(QuenzPdfDictionaryGetDefaultIntValue(file.get(), d, "Absent", 42, &v), 0);
    EXPECT_EQ(v, 42);
    // The default stands in for an absent key; a present value of the wrong kind is still an
    // error.
    EXPECT_EQ(QuenzPdfDictionaryGetDefaultIntValue(file.get(), d, "Name", 42, &v), QUENZ_PDF_E_NOT_INTEGER);
    const char* name = nullptr;
    EXPECT_EQ(QuenzPdfDictionaryGetNameValue(file.get(), d, "Name", &name), 0);
    EXPECT_STREQ(name, "X");
    EXPECT_EQ(QuenzPdfDictionaryGetNameValue(file.get(), d, "N", &name), QUENZ_PDF_E_NOT_NAME);
    uint32_t b = 7;
    EXPECT_EQ(QuenzPdfDictionaryGetBooleanValue(file.get(), d, "B", &b), 0);
    EXPECT_EQ(b, 1u);
    EXPECT_EQ(QuenzPdfDictionaryGetDefaultBooleanValue(file.get(), d, "Absent", 0, &b), 0);
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(QuenzPdfDictionaryGetBooleanValue(file.get(), d, "N", &b), QUENZ_PDF_E_NOT_BOOLEAN);
    EXPECT_EQ(QuenzPdfDictionaryGetIntValue(file.get(), nullptr, "N", &v), QUENZ_PDF_E_ARGUMENT);
}

}  // namespace
}  // namespace quenz::pdf::test
