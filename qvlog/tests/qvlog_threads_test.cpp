// Many threads logging at once: every line whole, none lost, each thread's
// lines in order; a child forked meanwhile logs too. Also run under
// ThreadSanitizer (QUENZ_SANITIZE=thread).
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "qvlog.h"
#include "qvlog_test_support.h"

using namespace qvlog_test;

namespace {

bool roll_from_20_mib(unsigned long size) {
    return size > 20971519ul;
}

TEST(LoggerThreads, EightThreadsTimesTwoThousandLinesStayWhole) {
    temp_dir dir;
    restart_logger(dir / "threads.log");
    qvlog_set_log_roll_enabled(true);
    qvlog_set_roll_hook(roll_from_20_mib);
    qvlog_set_format(QVLOG_LEVEL_INFO, 9);
    constexpr int kThreads = 8, kLines = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                if (qvlog_is_level_writable(QVLOG_LEVEL_INFO))
                    qvlog_write_log(QVLOG_LEVEL_INFO, "worker", __FILE__, __LINE__, "thread %d line %d %s", t,
                                    i, "........................................");
                if (i % 500 == 0) qvlog_set_level(QVLOG_LEVEL_VERBOSE);  // racing stores of the level
            }
        });
    }
    for (auto& th : threads) th.join();
    qvlog_deinit();

    auto lines = read_lines(dir / "threads(0).log");
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    std::regex whole(
        "-?[0-9]+ [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} \\[INFO\\]    \\[worker\\] thread ([0-9]) line "
        "([0-9]+) \\.{40}");
    std::map<int, int> next;
    for (const auto& line : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
        int t = std::stoi(m[1]), i = std::stoi(m[2]);
        EXPECT_EQ(i, next[t]) << "thread " << t;
        next[t] = i + 1;
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines);
}

TEST(LoggerThreads, StartAndStopRaceWithWriters) {
    temp_dir dir;
    restart_logger(dir / "race.log");
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            while (!stop.load()) qvlog_write_log(QVLOG_LEVEL_INFO, "w", nullptr, 0, "racing");
        });
    for (int i = 0; i < 200; ++i) {
        qvlog_deinit();
        qvlog_init();
        qvlog_set_get_output_path_hook(path_hook);
    }
    stop = true;
    for (auto& th : writers) th.join();
    qvlog_deinit();
    for (const auto& line : read_lines(dir / "race.log")) EXPECT_NE(line.find("racing"), std::string::npos);
}

// A fork while other threads write lines copies the logger's lock, and
// the C library's lock of the time zone that a line's time takes, held by
// a thread the child does not have. Each child writes a line and ends
// (two seconds at the most, or SIGALRM ends it): none waits for ever, and
// its line is in the file, whole.
TEST(LoggerThreads, ChildrenForkedWhileThreadsWriteWriteTheirOwnLines) {
    temp_dir dir;
    restart_logger(dir / "fork.log");
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&] {
            while (!stop.load()) qvlog_write_log(QVLOG_LEVEL_INFO, "parent", nullptr, 0, "the parent's line");
        });
    constexpr int kChildren = 200;
    int ended = 0;
    for (int i = 0; i < kChildren; ++i) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(2);
            qvlog_write_log(QVLOG_LEVEL_INFO, "child", nullptr, 0, "child %d", i);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++ended;
    }
    stop = true;
    for (auto& th : writers) th.join();
    qvlog_deinit();
    EXPECT_EQ(ended, kChildren) << "children that wrote their line and ended";
    int children_lines = 0;
    for (const auto& line : read_lines(dir / "fork.log"))
        if (line.find("[child] child ") != std::string::npos) ++children_lines;
    EXPECT_EQ(children_lines, kChildren);
}

}  // namespace
