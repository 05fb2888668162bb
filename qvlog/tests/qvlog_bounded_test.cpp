// The logging library's own bounded string functions.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "qvlog.h"

namespace {

// Runs the logger's bounded print, copy and scan functions on destinations that are too small,
// empty or null, and checks the text left behind, the returned length and the checks that failed.
// SetUp empties g_reports and installs recording_hook, which adds the expression text of a failed
// check. Most tests compare the complete list, so an additional, missing or reordered report fails
// them too.
std::vector<std::string> g_reports;
void recording_hook(const char* expression, const char*, unsigned) {
    g_reports.push_back(expression);
}

class BoundedTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_reports.clear();
        qvlog::set_assert_hook(recording_hook);
    }
};

TEST_F(BoundedTest, PrintCutsReportsAndReturnsTheFullLength) {
    char dest[4];
    // No size is passed, so it comes from the array type: 4. Three characters and the terminator
    // fit, yet the result is 6, the length of the uncut text.
    EXPECT_EQ(qvlog::__sprintf_s(__FILE__, __LINE__, dest, "%s", "abcdef"), 6);
    EXPECT_STREQ(dest, "abc");
    EXPECT_EQ(g_reports, std::vector<std::string>{"dest_size >= sprintfed_size"});
}

TEST_F(BoundedTest, TextOfExactlyTheDestinationSizeIsAFailedCheck) {
    char dest[4];
    // Length 4 passes the check dest_size >= 4 but fails the stricter dest_size > 4, so this edge
    // has its own single report.
    EXPECT_EQ(qvlog::__sprintf_s(__FILE__, __LINE__, dest, "%s", "abcd"), 4);
    EXPECT_STREQ(dest, "abc");
    EXPECT_EQ(g_reports, std::vector<std::string>{"dest_size > sprintfed_size"});
}

TEST_F(BoundedTest, EmptyTextIsNoComplaintHere) {
    // The old content shows that the terminator really is written.
    char dest[4] = "zz";
    EXPECT_EQ(qvlog::__sprintf_s(__FILE__, __LINE__, dest, "%s", ""), 0);
    EXPECT_STREQ(dest, "");
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(BoundedTest, NullArgumentsAreReportedAndNothingIsWritten) {
    char dest[8] = "keep";
    // The result is still the length of the text "1", although nothing can be stored.
    EXPECT_EQ(qvlog::__sprintf_s(__FILE__, __LINE__, nullptr, 8, "%d", 1), 1);
    EXPECT_EQ(qvlog::__sprintf_s(__FILE__, __LINE__, dest, 0, "%d", 1), 1);
    EXPECT_STREQ(dest, "keep");
    EXPECT_EQ(qvlog::__memcpy_s(__FILE__, __LINE__, dest, 8, nullptr, 4), dest);
    // Unlike the print, which cuts, a copy of 4 bytes into 2 is refused as a whole.
    EXPECT_EQ(qvlog::__memcpy_s(__FILE__, __LINE__, dest, 2, "abcd", 4), dest);
    EXPECT_STREQ(dest, "keep");
    EXPECT_EQ(qvlog::__sscanf_s(__FILE__, __LINE__, nullptr, "%d"), EOF);
    // A size of 0 also fails the size check of the one-character text.
    std::vector<std::string> expected = {"dest != __null",
                                         "dest_size > 0",
                                         "dest_size >= sprintfed_size",
                                         "(dest != __null) && (src != __null)",
                                         "dest_size >= src_size",
                                         "buffer != __null"};
    // __null is what GCC and Clang make of NULL before the check's text is formed.
    EXPECT_EQ(g_reports, expected);
}

TEST_F(BoundedTest, StringCopyCutsAndTerminates) {
    char dest[4];
    // The result counts the terminator: 6 + 1 = 7, where the print returns 6 for the same text.
    EXPECT_EQ(qvlog::__strcpy_s(__FILE__, __LINE__, dest, sizeof dest, "abcdef"), 7u);
    EXPECT_STREQ(dest, "abc");
    EXPECT_EQ(qvlog::__strcpy_s(__FILE__, __LINE__, dest, 0, "x"), 2u);
    EXPECT_EQ(qvlog::__strcpy_s(__FILE__, __LINE__, dest, sizeof dest, "ok"), 3u);
    EXPECT_STREQ(dest, "ok");
    std::vector<std::string> expected = {"dest_size >= src_size", "dest_size > 0", "dest_size >= src_size"};
    EXPECT_EQ(g_reports, expected);
}

// A source exactly as long as the destination leaves no room for the
// terminator: cut to one character less and terminated, reported, and not
// a byte written behind the destination.
TEST_F(BoundedTest, StringCopyOfExactlyTheDestinationSize) {
    char buffer[8] = "zzzzzzz";  // a destination of 4, then guard bytes
    EXPECT_EQ(qvlog::__strcpy_s(__FILE__, __LINE__, buffer, 4, "abcd"), 5u);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], 'z') << "wrote past the destination";
    EXPECT_EQ(g_reports, std::vector<std::string>{"dest_size >= src_size"});
}

TEST_F(BoundedTest, ScanAndLineNumberTemplate) {
    int value = 0;
    EXPECT_EQ(qvlog::__sscanf_s(__FILE__, __LINE__, "42", "%d", &value), 1);
    EXPECT_EQ(value, 42);
    char digits[16];
    EXPECT_EQ(qvlog::__sprintf_s(__FILE__, __LINE__, digits, "%u", 4294967295u), 10);
    EXPECT_STREQ(digits, "4294967295");
    EXPECT_TRUE(g_reports.empty());
}

TEST_F(BoundedTest, ThreadIdIsTheKernelIdAndPerThread) {
    int main_id = qvlog::__gettid();
    EXPECT_EQ(main_id, static_cast<int>(syscall(SYS_gettid)));
    EXPECT_EQ(qvlog::__gettid(), main_id);
    int other = 0;
    // The join comes before other is read, and the main thread still runs, so the two ids cannot
    // coincide.
    std::thread([&] { other = qvlog::__gettid(); }).join();
    EXPECT_NE(other, main_id);
    EXPECT_NE(other, 0);
}

TEST_F(BoundedTest, NullHookIsIgnored) {
    qvlog::set_assert_hook(nullptr);
    char dest[2];
    qvlog::__sprintf_s(__FILE__, __LINE__, dest, "%s", "long");
    // The one report shows that the hook from SetUp stayed in place after the null.
    EXPECT_EQ(g_reports.size(), 1u);
}

}  // namespace
