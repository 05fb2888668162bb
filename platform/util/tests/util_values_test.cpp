// Time values, lists, streams, locks, counters, base64 and memory.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <thread>
#include <vector>

#include "quenz_stub_control.h"
#include "quenz_util.h"

namespace {

TEST(UtilTime, FixedClockGivesUtcFields) {
    QuenzStubSetNow(1709774102, 123456789);  // 2024-03-07 01:15:02 UTC
    QUENZ_TIME* t = quenz_time_nowutctime();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(quenz_time_getyear(t), 2024);
    EXPECT_EQ(quenz_time_getmonth(t), 3);
    EXPECT_EQ(quenz_time_getday(t), 7);
    // 1709774102 is 19789 whole days plus 4502 seconds, and 4502 = 1 * 3600 + 15 * 60 + 2. Months
    // and days count from 1, so March is 3.
    EXPECT_EQ(quenz_time_gethour(t), 1);
    EXPECT_EQ(quenz_time_getminute(t), 15);
    EXPECT_EQ(quenz_time_getsecond(t), 2);
    EXPECT_EQ(quenz_time_getns(t), 123456789);
    QUENZ_TIME* copy = quenz_time_dup(t);
    // The original is freed before the copy is read, so the copy must not depend on it.
    quenz_time_free(t);
    EXPECT_EQ(quenz_time_getday(copy), 7);
    quenz_time_free(copy);
    // The fixed clock outlives this test, so it is lifted here; otherwise the next test would not
    // see the environment's time or the system clock. Zero would not do, as it stands for 1970.
    QuenzStubSetNow(-1, 0);
}

TEST(UtilTime, EnvironmentFixesNowAndNullGivesMinusOne) {
    setenv("QUENZ_STUB_NOW", "20241231235959Z", 1);
    QUENZ_TIME* t = quenz_time_nowutctime();
    // Unset before the first assertion, so that a failure below cannot leave the variable in place
    // for later tests.
    unsetenv("QUENZ_STUB_NOW");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(quenz_time_getyear(t), 2024);
    EXPECT_EQ(quenz_time_getmonth(t), 12);
    EXPECT_EQ(quenz_time_getsecond(t), 59);
    EXPECT_EQ(quenz_time_getns(t), 0);
    quenz_time_free(t);
    EXPECT_EQ(quenz_time_getyear(nullptr), -1);
    EXPECT_EQ(quenz_time_getns(nullptr), -1);
    EXPECT_EQ(quenz_time_dup(nullptr), nullptr);
    // Without an override the clock is the system's.
    QUENZ_TIME* now = quenz_time_nowutctime();
    EXPECT_GE(quenz_time_getyear(now), 2024);
    quenz_time_free(now);
}

// A global because the list's callback receives only the item and has no way to carry a counter.
// The test resets it first, so repeated runs in one process still count from 0.
int g_freed = 0;
void count_free(void* item) {
    ++g_freed;
    free(item);
}

TEST(UtilArrayList, OwnsItsItems) {
    g_freed = 0;
    QUENZ_ARRAYLIST* list = quenz_arraylist_new(count_free);
    for (int i = 0; i < 3; ++i) {
        int* v = static_cast<int*>(malloc(sizeof(int)));
        *v = i * 10;
        // From here the list owns the item, and the test must not free it. The callback uses
        // free() to match the malloc above.
        EXPECT_EQ(quenz_arraylist_pushback(list, v), 1);
    }
    EXPECT_EQ(quenz_arraylist_count(list), 3);
    EXPECT_EQ(*static_cast<int*>(quenz_arraylist_getitemref(list, 2)), 20);
    EXPECT_EQ(quenz_arraylist_getitemref(list, 3), nullptr);
    EXPECT_EQ(quenz_arraylist_getitemref(list, -1), nullptr);
    quenz_arraylist_free(list);
    // Freeing the list runs the callback once for each of the three items; the refused lookups at
    // 3 and -1 change nothing.
    EXPECT_EQ(g_freed, 3);
    EXPECT_EQ(quenz_arraylist_count(nullptr), -1);
    EXPECT_EQ(quenz_arraylist_pushback(nullptr, nullptr), 0);
    quenz_arraylist_free(nullptr);
}

TEST(UtilStream, WriteReadRewindLengthAndDetach) {
    // The 4 is no upper limit: six bytes are written next, and the stream grows to nine.
    QUENZ_STREAM* s = quenz_stream_new_mem(4);
    ASSERT_EQ(quenz_stream_writen(s, "hello ", 6), 1);
    QUENZ_STREAM* other = quenz_stream_new_mem(0);
    quenz_stream_writen(other, "world", 5);
    char two[2];
    EXPECT_EQ(quenz_stream_read(other, two, 2), 2);  // "wo" consumed
    ASSERT_EQ(quenz_stream_writefromstream(s, other), 1);
    EXPECT_EQ(quenz_stream_read(other, two, 2), 0) << "the source is consumed";
    size_t length = 0;
    ASSERT_EQ(quenz_stream_ctrl(s, QUENZ_STREAM_CTRL_LENGTH, &length), 1);
    // Six bytes of "hello " plus the three still unread in the other stream; the "wo" read earlier
    // is not transferred.
    EXPECT_EQ(length, 9u);
    // The zeros end the string for the comparison below, so the check does not rely on reads
    // adding a NUL.
    char buffer[16] = {};
    EXPECT_EQ(quenz_stream_read(s, buffer, 5), 5);
    EXPECT_EQ(quenz_stream_read(s, buffer + 5, 16), 4);
    EXPECT_STREQ(buffer, "hello rld");
    EXPECT_EQ(quenz_stream_read(s, buffer, 16), 0);
    EXPECT_EQ(quenz_stream_ctrl(s, QUENZ_STREAM_CTRL_REWIND, nullptr), 1);
    EXPECT_EQ(quenz_stream_read(s, buffer, 1), 1);
    EXPECT_EQ(quenz_stream_ctrl(s, 99, nullptr), 0);
    EXPECT_EQ(quenz_stream_ctrl(s, QUENZ_STREAM_CTRL_LENGTH, nullptr), 0);
    unsigned char* bytes = nullptr;
    size_t count = 0;
    ASSERT_EQ(quenz_memstreamdeatch(s, &bytes, &count), 1);
    // One byte was read after the rewind, yet all nine come back: detaching hands over the whole
    // content, not just the unread rest.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), count), "hello rld");
    quenz_free(bytes);
    quenz_stream_ctrl(s, QUENZ_STREAM_CTRL_LENGTH, &length);
    // The variable still held 9 from the earlier query, so this also catches a length call that
    // failed to write its result.
    EXPECT_EQ(length, 0u) << "detaching empties the stream";
    ASSERT_EQ(quenz_memstreamdeatch(s, &bytes, &count), 1);
    EXPECT_NE(bytes, nullptr) << "an empty content is still a buffer";
    EXPECT_EQ(count, 0u);
    quenz_free(bytes);
    EXPECT_EQ(quenz_stream_read(nullptr, buffer, 1), -1);
    EXPECT_EQ(quenz_stream_writefromstream(s, s), 0);
    quenz_stream_free(s);
    quenz_stream_free(other);
    quenz_stream_free(nullptr);
}

// The plain counter relies on the lock alone, while the atomic one is raised outside it. If either
// failed to exclude other threads, updates could be lost and the total fall short of 4 * 10000.
TEST(UtilLock, GuardsASharedCounter) {
    QUENZ_LOCK* lock = quenz_lock_new();
    ASSERT_NE(lock, nullptr);
    long plain = 0;
    int atomic = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                EXPECT_EQ(quenz_lock_lock(lock), 1);
                ++plain;
                quenz_lock_unlock(lock);
                quenz_atomic_inc(&atomic);
            }
        });
    // The threads use the lock and both counters by reference, so all must finish before the
    // totals are read and the lock is freed.
    for (auto& th : threads) th.join();
    EXPECT_EQ(plain, 40000);
    EXPECT_EQ(atomic, 40000);
    quenz_lock_free(lock);
    EXPECT_EQ(quenz_lock_lock(nullptr), 0);
    int count = 2;
    EXPECT_EQ(quenz_atomic_dec_and_test(&count), 0);
    // Going from 2 to 1 answers 0; only the step that reaches 0 answers nonzero, which is how the
    // last holder of a count can tell it is the last.
    EXPECT_NE(quenz_atomic_dec_and_test(&count), 0);
}

std::string encode(const std::string& bytes, int flags) {
    char* out = nullptr;
    size_t length = 0;
    if (quenz_base64encode(bytes.data(), bytes.size(), flags, &out, &length) != 1) return "<failed>";
    std::string text(out, length);
    // Equal lengths show both that the text is NUL-terminated and that the reported length leaves
    // the terminator out.
    EXPECT_EQ(strlen(out), length);
    quenz_free(out);
    return text;
}

TEST(UtilBase64, FlagsTable) {
    struct row {
        std::string bytes;
        int flags;
        std::string text;
    };
    // Flag 4 keeps the output on one line, 1 swaps + and / for - and _, and 2 drops the padding.
    // FB FF splits into the six-bit values 62, 63 and 60, giving "+/8" and one "=", so it
    // exercises all three flags at once.
    const row rows[] = {
        {"", 4, ""},
        {"f", 4, "Zg=="},
        {"fo", 4, "Zm8="},
        {"foo", 4, "Zm9v"},
        {"foobar", 4, "Zm9vYmFy"},
        {"user:pa ss", 4, "dXNlcjpwYSBzcw=="},
        {"fo", 4 | 2, "Zm8"},
        {"\xFB\xFF", 4, "+/8="},
        {"\xFB\xFF", 4 | 1, "-_8="},
        {"\xFB\xFF", 4 | 1 | 2, "-_8"},
    };
    for (const row& r : rows) EXPECT_EQ(encode(r.bytes, r.flags), r.text) << "flags " << r.flags;
}

TEST(UtilBase64, LineBreaksUnlessOneLine) {
    // 100 bytes encode to 34 groups of four, 136 characters, so the wrapped text has lines of 64,
    // 64 and 8. 0x5A is the letter Z that the shell command produces.
    std::string bytes(100, '\x5A');
    std::string wrapped = encode(bytes, 0);
    // Same layout as openssl base64: 64 characters per line.
    FILE* p = popen("head -c 100 /dev/zero | tr '\\0' Z | openssl base64", "r");
    ASSERT_NE(p, nullptr);
    std::string judge;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) judge.append(buffer, n);
    pclose(p);
    // openssl also ends its last line with a newline; the library puts breaks only between lines,
    // so that one is dropped before comparing.
    if (!judge.empty() && judge.back() == '\n') judge.pop_back();
    EXPECT_EQ(wrapped, judge);
    EXPECT_EQ(encode(bytes, 4).find('\n'), std::string::npos);
}

TEST(UtilMemory, ZeroBytesIsStillABuffer) {
    void* p = quenz_malloc(0, __FILE__, __LINE__);
    // The standard malloc may answer null for a size of zero; this one must not, so that null can
    // only mean failure.
    EXPECT_NE(p, nullptr);
    quenz_free(p);
    quenz_free(nullptr);
}

}  // namespace
