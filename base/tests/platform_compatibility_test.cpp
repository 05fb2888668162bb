// The global and quenz_mobilekey_ families of bounded string functions.
#include "platform_compatibility.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// The hooks are plain functions with no state of their own, so the failed checks' texts collect
// here, one list per family, in the order reported.
std::vector<std::string> g_global, g_mobilekey;
void global_hook(const char* e, const char*, unsigned) {
    g_global.push_back(e);
}
void mobilekey_hook(const char* e, const char*, unsigned) {
    g_mobilekey.push_back(e);
}

// Empties both lists and installs both recording hooks before each test, since the hooks and lists
// outlive a single test. Without the reset, reports of an earlier test would count in the next.
class Bounded : public ::testing::Test {
protected:
    void SetUp() override {
        g_global.clear();
        g_mobilekey.clear();
        set_assert_hook(global_hook);
        quenz_mobilekey_set_assert_hook(mobilekey_hook);
    }
};

using strings = std::vector<std::string>;

// The result is the length the whole text would have, even when it is cut: "abcdef" into 4 bytes
// returns 6 and stores "abc". Each row expects at most one report: length 6 fails the >= check
// alone, while length 4 passes it and fails the > check.
TEST_F(Bounded, PrintTable) {
    struct row {
        const char* what;
        unsigned long size;
        const char* text;
        int result;
        const char* stored;
        strings reports;
    };
    const row rows[] = {
        {"too long: cut and reported", 4, "abcdef", 6, "abc", {"dest_size >= (size_t)sprintfed_size"}},
        {"exactly the size: a failed check", 4, "abcd", 4, "abc", {"dest_size > (size_t)sprintfed_size"}},
        {"fits", 4, "abc", 3, "abc", {}},
        {"empty text", 4, "", 0, "", {"sprintfed_size > 0"}},
    };
    for (const row& r : rows) {
        g_global.clear();
        char dest[8] = "zzzzzzz";
        EXPECT_EQ(__sprintf_s(__FILE__, __LINE__, dest, r.size, "%s", r.text), r.result) << r.what;
        EXPECT_STREQ(dest, r.stored) << r.what;
        // Only r.size of the 8 bytes are offered, so dest[4] must still hold its first filling.
        EXPECT_EQ(dest[r.size], 'z') << r.what << ": wrote past the destination";
        EXPECT_EQ(g_global, r.reports) << r.what;
    }
    EXPECT_TRUE(g_mobilekey.empty()) << "each family has its own hook";
}

// No size is passed here; it comes from the array type. With 8 bytes, ten digits are cut to seven
// and the terminator, and the result is still 10.
TEST_F(Bounded, TemplateUsesTheArraySize) {
    char name[8];
    EXPECT_EQ(__sprintf_s(__FILE__, __LINE__, name, "%s_%d", "abc", 42), 6);
    EXPECT_STREQ(name, "abc_42");
    EXPECT_EQ(__sprintf_s(__FILE__, __LINE__, name, "%s", "0123456789"), 10);
    EXPECT_STREQ(name, "0123456");
    EXPECT_EQ(g_global, strings{"dest_size >= (size_t)sprintfed_size"});
}

TEST_F(Bounded, NullChecksCopyNothing) {
    char dest[8] = "keep";
    // A null format empties the destination, so "keep" has to be put back before the memcpy checks
    // can show that nothing was copied.
    EXPECT_EQ(__sprintf_s(__FILE__, __LINE__, dest, sizeof dest, nullptr), -1);
    EXPECT_STREQ(dest, "");
    strcpy(dest, "keep");
    EXPECT_EQ(__memcpy_s(__FILE__, __LINE__, dest, sizeof dest, nullptr, 3), dest);
    // A copy too large is refused whole, not cut: 4 bytes into 3 leave "keep" as it was. The
    // return value is the destination either way, so only the report tells the two apart.
    EXPECT_EQ(__memcpy_s(__FILE__, __LINE__, dest, 3, "abcd", 4), dest);
    EXPECT_STREQ(dest, "keep");
    EXPECT_EQ(__memcpy_s(__FILE__, __LINE__, dest, 4, "abcd", 4), dest);  // equal sizes: fine
    EXPECT_EQ(std::string(dest, 4), "abcd");
    EXPECT_EQ(__sscanf_s(__FILE__, __LINE__, "1", nullptr), EOF);
    // The reports come in call order, and the copy of equal sizes adds none. __null is what NULL
    // expands to under GCC.
    strings expected = {"format != __null", "(dest != __null) && (src != __null)", "dest_size >= src_size",
                        "format != __null"};
    EXPECT_EQ(g_global, expected);
}

TEST_F(Bounded, StringCopy) {
    char dest[4];
    // The result counts the source with its terminator, whatever was stored: 4 for "abc" even into
    // size 0. That size fails both checks, and dest is still unset afterwards, so it is not read
    // until the next copy.
    EXPECT_EQ(__strcpy_s(__FILE__, __LINE__, dest, 0, "abc"), 4u);
    EXPECT_EQ(g_global, (strings{"dest_size > 0", "dest_size >= src_size"}));
    g_global.clear();
    EXPECT_EQ(__strcpy_s(__FILE__, __LINE__, dest, sizeof dest, "abcdef"), 7u);
    EXPECT_STREQ(dest, "abc");
    EXPECT_EQ(g_global, strings{"dest_size >= src_size"});
    g_global.clear();
    EXPECT_EQ(__strcpy_s(__FILE__, __LINE__, dest, sizeof dest, "abc"), 4u);
    EXPECT_STREQ(dest, "abc");
    EXPECT_TRUE(g_global.empty());
}

// A source exactly as long as the destination leaves no room for the
// terminator: cut to one character less and terminated, reported, and not
// a byte written behind the destination.
TEST_F(Bounded, StringCopyOfExactlyTheDestinationSize) {
    using copy_fn = unsigned (*)(const char*, unsigned long, char*, unsigned long, const char*);
    // Each row points at its own family's list, so a report that reached the other family's hook
    // would fail the comparison.
    const struct {
        const char* family;
        copy_fn copy;
        const strings* reports;
    } families[] = {
        {"global", &__strcpy_s, &g_global},
        {"quenz_mobilekey_", &quenz_mobilekey_strcpy_s, &g_mobilekey},
    };
    for (const auto& f : families) {
        g_global.clear();
        g_mobilekey.clear();
        char buffer[8] = "zzzzzzz";  // a destination of 4, then guard bytes
        EXPECT_EQ(f.copy(__FILE__, __LINE__, buffer, 4, "abcd"), 5u) << f.family;
        EXPECT_STREQ(buffer, "abc") << f.family;
        EXPECT_EQ(buffer[4], 'z') << f.family << ": wrote past the destination";
        EXPECT_EQ(*f.reports, strings{"dest_size >= src_size"}) << f.family;
    }
}

TEST_F(Bounded, MobileKeyFamilyBehavesTheSame) {
    char dest[4];
    EXPECT_EQ(quenz_mobilekey_sprintf_s(__FILE__, __LINE__, dest, sizeof dest, "%d", 12345), 5);
    EXPECT_STREQ(dest, "123");
    int a = 0, b = 0;
    EXPECT_EQ(quenz_mobilekey_sscanf_s(__FILE__, __LINE__, "7 8", "%d %d", &a, &b), 2);
    EXPECT_EQ(a + b, 15);
    // Three bytes into two are refused, so the next copy, not this one, sets what dest holds at
    // the end.
    EXPECT_EQ(quenz_mobilekey_memcpy_s(__FILE__, __LINE__, dest, 2, "xyz", 3), dest);
    EXPECT_EQ(quenz_mobilekey_strcpy_s(__FILE__, __LINE__, dest, sizeof dest, "hello"), 6u);
    EXPECT_STREQ(dest, "hel");
    strings expected = {"dest_size >= (size_t)sprintfed_size", "dest_size >= src_size",
                        "dest_size >= src_size"};
    EXPECT_EQ(g_mobilekey, expected);
    EXPECT_TRUE(g_global.empty());
    quenz_mobilekey_set_assert_hook(nullptr);  // ignored
    // An empty text fails the check for a length above 0. This fourth report arrives only if the
    // null above left the recording hook in place.
    quenz_mobilekey_sprintf_s(__FILE__, __LINE__, dest, sizeof dest, "%s", "");
    EXPECT_EQ(g_mobilekey.size(), 4u);
}

// The default hooks report on standard error, without a newline, and
// return. A re-executed child starts with the defaults in place.
TEST(BoundedDefaults, DefaultHooksReportAndReturn) {
    // A child merely forked from here could inherit the recording hooks of earlier tests, and
    // nothing would reach standard error.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The bars show where each message ends: one follows the line number directly, so a newline
    // would break the match. They are escaped in the pattern because a bare bar means "or". Exit
    // code 0 is reached only when both calls return.
    EXPECT_EXIT(
        {
            char dest[2];
            __sprintf_s("x.cpp", 9, dest, sizeof dest, "%s", "long");
            fprintf(stderr, "|");
            quenz_mobilekey_strcpy_s("y.cpp", 10, dest, sizeof dest, "long");
            fprintf(stderr, "|returned");
            exit(0);
        },
        testing::ExitedWithCode(0),
        "Assertion failed: dest_size >= \\(size_t\\)sprintfed_size, at file: \"x.cpp\", line: 9\\|"
        "Assertion failed: dest_size >= src_size, at file: \"y.cpp\", line: 10\\|returned");
}

TEST_F(Bounded, ThreadIdsArePerThreadKernelIds) {
    EXPECT_EQ(__gettid(), static_cast<int>(syscall(SYS_gettid)));
    EXPECT_EQ(__gettid(), __gettid());
    int other = 0;
    // The join ends the thread before other is read. The calling thread is still alive, so the
    // kernel cannot have given its id to the new one.
    std::thread([&] { other = __gettid(); }).join();
    EXPECT_NE(other, __gettid());
    EXPECT_EQ(quenz_mobilekey_gettid(), __gettid());
}

}  // namespace
