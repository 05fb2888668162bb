// Rolling: file names with the roll counter, size-driven rolls, standard
// streams, existing files and unopenable names.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "qvlog.h"
#include "qvlog_test_support.h"

using namespace qvlog_test;
namespace fs = std::filesystem;

namespace {

// Number of rolls a test still wants. Each test that uses it sets it again, since the value
// outlives a test and a leftover request would roll the next test's file.
std::atomic<int> g_rolls_requested{0};
// Answers true once per request, whatever the size.
bool roll_on_request(unsigned long) {
    // A failed exchange reloads pending, so the loop retries with the current count and ends once
    // it is 0. With one request pending, two racing callers can't both get true.
    int pending = g_rolls_requested.load();
    while (pending > 0)
        if (g_rolls_requested.compare_exchange_weak(pending, pending - 1)) return true;
    return false;
}
// The suite's size rule: from 20 MiB on.
bool roll_from_20_mib(unsigned long size) {
    // 20971519 is 20 * 1024 * 1024 - 1, so a file of exactly 20971520 bytes already rolls.
    return size > 20971519ul;
}
std::atomic<int> g_always_calls{0};
bool always_roll(unsigned long) {
    ++g_always_calls;
    return true;
}

class RollTest : public ::testing::Test {
protected:
    // The order matters: restart_logger turns rolling off, so it has to be enabled afterwards.
    void start(const std::string& hook_text, qvlog_roll_hook_t roll_hook) {
        restart_logger(hook_text);
        qvlog_set_log_roll_enabled(true);
        qvlog_set_roll_hook(roll_hook);
    }
    void line(const char* text) { qvlog_write_log(QVLOG_LEVEL_INFO, "f", nullptr, 0, "%s", text); }
    // Runs before dir_ is destroyed, so the logger is stopped while its directory still exists.
    void TearDown() override { qvlog_deinit(); }
    temp_dir dir_;
};

TEST_F(RollTest, CounterGoesBeforeTheLastDotAndRestartsForANewName) {
    g_rolls_requested = 0;
    start(dir_ / "a.log", roll_on_request);
    line("one");
    g_rolls_requested = 1;
    line("two");
    // The installed path hook returns this string, so assigning it renames the output without a
    // restart. A roll is pending as well, yet the new name must start at 0, not 1.
    hook_path() = dir_ / "b.log";
    g_rolls_requested = 1;
    line("three");
    EXPECT_EQ(read_lines(dir_ / "a(0).log").size(), 1u);
    EXPECT_EQ(read_lines(dir_ / "a(1).log").size(), 1u);
    EXPECT_EQ(read_lines(dir_ / "b(0).log").size(), 1u);
    EXPECT_FALSE(fs::exists(dir_ / "a.log"));
}

TEST_F(RollTest, NameWithoutDotGetsTheCounterAppended) {
    g_rolls_requested = 0;
    // Holds only while the temporary directory's own path has no dot, as the counter would go
    // there instead.
    start(dir_ / "a", roll_on_request);
    line("one");
    g_rolls_requested = 1;
    line("two");
    EXPECT_TRUE(fs::exists(dir_ / "a0"));
    EXPECT_TRUE(fs::exists(dir_ / "a1"));
}

TEST_F(RollTest, DotInADirectoryNameCountsWhenTheFileHasNone) {
    // The last dot of "log.d/a" is in the directory part, so the path opened is "log(0).d/a" and
    // that directory has to exist first.
    fs::create_directory(dir_ / "log(0).d");
    start(dir_ / "log.d/a", roll_on_request);
    line("one");
    EXPECT_EQ(read_lines(dir_ / "log(0).d/a").size(), 1u);
}

TEST_F(RollTest, UpperCaseStdoutNeverRolls) {
    g_always_calls = 0;
    start("$STDOUT", always_roll);
    testing::internal::CaptureStdout();
    line("to standard output");
    line("again");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("to standard output"), std::string::npos);
    EXPECT_NE(out.find("again"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(dir_.path())) << "no file may be made for $STDOUT";
    // A hook that always answers true is asked a bounded number of times.
    EXPECT_LE(g_always_calls.load(), 2 * 1024);
}

TEST_F(RollTest, TwentyOneMebibytesProduceASecondFile) {
    start(dir_ / "big.log", roll_from_20_mib);
    qvlog_set_format(QVLOG_LEVEL_INFO, 0);
    std::string payload(1000, 'x');
    const unsigned long target = 21ul * 1024 * 1024;
    unsigned long written = 0;
    size_t line_size = 0;
    while (written < target) {
        line(payload.c_str());
        // After one line the file's size is that line's full length. It is then added for every
        // line, so the final sum only matches if all lines are equally long.
        if (line_size == 0) line_size = fs::file_size(dir_ / "big(0).log");
        written += line_size;
    }
    auto first = fs::file_size(dir_ / "big(0).log");
    EXPECT_GT(first, 20971519u);
    EXPECT_LE(first, 20971520u + line_size) << "a file grows past the threshold by at most one line";
    ASSERT_TRUE(fs::exists(dir_ / "big(1).log"));
    EXPECT_GT(fs::file_size(dir_ / "big(1).log"), 0u);
    // About 1 MiB is left for the second file, far below the threshold.
    EXPECT_FALSE(fs::exists(dir_ / "big(2).log"));
    EXPECT_EQ(first + fs::file_size(dir_ / "big(1).log"), written);
}

TEST_F(RollTest, ExistingFileOverTheThresholdIsRolledPastAtOnce) {
    {
        int fd = open((dir_ / "old(0).log").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 21 * 1024 * 1024), 0);  // sparse, costs no disk
        close(fd);
    }
    start(dir_ / "old.log", roll_from_20_mib);
    // The counter starts at 0 and meets the 21 MiB file, so the line must go to old(1).log and
    // leave the old file's size unchanged.
    line("fresh");
    EXPECT_EQ(fs::file_size(dir_ / "old(0).log"), 21u * 1024 * 1024);
    auto lines = read_lines(dir_ / "old(1).log");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("fresh"), std::string::npos);
}

TEST_F(RollTest, EachFailedOpenTakesTheNextCounter) {
    start(dir_ / "later/x.log", roll_from_20_mib);
    // The directory is missing, so opening x(0).log fails and the line is dropped; the next
    // attempt uses 1.
    line("lost");
    fs::create_directory(dir_ / "later");
    line("kept");
    EXPECT_FALSE(fs::exists(dir_ / "later/x(0).log"));
    EXPECT_EQ(read_lines(dir_ / "later/x(1).log").size(), 1u);
}

TEST_F(RollTest, SameNameInOtherCaseKeepsCounting) {
    g_rolls_requested = 0;
    start(dir_ / "c.log", roll_on_request);
    line("one");
    hook_path() = dir_ / "C.LOG";
    g_rolls_requested = 1;
    line("two");
    // The names compare without regard to case, so the counter goes on.
    EXPECT_TRUE(fs::exists(dir_ / "C(1).LOG"));
}

}  // namespace
