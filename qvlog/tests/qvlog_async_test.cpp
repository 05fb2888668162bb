// The asynchronous mode: buffers, hand-over to the writer thread, lines
// longer than a buffer, switching off, and the auto-reset event. The thread
// tests also run under ThreadSanitizer (QUENZ_SANITIZE=thread).
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "qvlog.h"
#include "qvlog_event.h"
#include "qvlog_test_support.h"
#include "test_wait.h"

using namespace qvlog_test;
using qvlog::detail::pthread_event_t;

namespace {

// With format 0 and no colour a line is "HH:MM:SS.mmm [INFO]    " (23
// characters), the message and a newline; a buffer must also hold the
// terminator: 25 bytes more than the message.
constexpr size_t kLineOverhead = 25;

std::string message_needing(size_t need, char fill) {
    return std::string(need - kLineOverhead, fill);
}

void write_info(const std::string& message) {
    qvlog_write_log(QVLOG_LEVEL_INFO, "f", "F", 1, "%s", message.c_str());
}

// The messages of the lines in `path` (time and tag removed).
std::vector<std::string> messages_in(const std::string& path) {
    std::vector<std::string> messages;
    for (const std::string& line : read_lines(path)) {
        std::string plain = without_time(line);
        const std::string head = "T [INFO]    ";
        messages.push_back(plain.compare(0, head.size(), head) == 0 ? plain.substr(head.size()) : "?" + line);
    }
    return messages;
}

// Waits (at most the wait bound) until the writer thread has written
// `count` lines.
bool wait_for_lines(const std::string& path, size_t count) {
    const auto until = std::chrono::steady_clock::now() + quenz::test::wait_bound();
    while (read_lines(path).size() < count) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool file_exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class AsyncLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = dir_ / "async.log";
        restart_logger(file_);
        for (unsigned level = 0; level <= QVLOG_LEVEL_VERBOSE; ++level) qvlog_set_format(level, 0);
    }
    void TearDown() override {
        qvlog_set_async_update_interval(~0u);
        qvlog_deinit();
    }
    void start_async(unsigned buffer_size) {
        qvlog_set_async_mode_enabled(true);
        qvlog_set_async_buffer_size(buffer_size);
    }

    temp_dir dir_;
    std::string file_;
};

// Must run in a fresh process (as CTest runs every test): a buffer size set
// by an earlier test stays stored for the next switch-on.
TEST_F(AsyncLogTest, WithoutABufferSizeEveryLineIsWrittenAtOnceAndReportedOnce) {
    qvlog_set_async_buffer_size(100);  // mode off: neither used nor kept
    qvlog_set_async_mode_enabled(true);
    testing::internal::CaptureStderr();
    write_info("first");
    EXPECT_EQ(messages_in(file_), (std::vector<std::string>{"first"}));
    write_info("second");
    EXPECT_EQ(messages_in(file_), (std::vector<std::string>{"first", "second"}));
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(
        count_of(errors,
                 "No buffer is large enough to sprintf log content, g_async_buffer_size: 0, need_size: 30"),
        1u)
        << errors;
}

TEST_F(AsyncLogTest, ALineFillingTheFreeSpaceExactlyStaysWholeOneByteMoreHandsTheBufferOver) {
    // x takes 49 of the 100 bytes (its terminator's byte is taken again by
    // the next line): 51 are free. y needing 51 fits exactly, terminator
    // included, and the buffer is handed over only for the next line.
    const std::string x = message_needing(50, 'x');
    const std::string y_fits = message_needing(51, 'y');
    start_async(100);
    write_info(x);
    write_info(y_fits);
    EXPECT_FALSE(file_exists(file_)) << "nothing is handed over while the lines fit";
    write_info("z");
    ASSERT_TRUE(wait_for_lines(file_, 2));
    EXPECT_EQ(messages_in(file_), (std::vector<std::string>{x, y_fits}));
    qvlog_set_async_mode_enabled(false);
    EXPECT_EQ(messages_in(file_), (std::vector<std::string>{x, y_fits, "z"}));

    // One byte more: the buffer holding x is handed over before y goes in.
    restart_logger(file_ = dir_ / "one_more.log");
    qvlog_set_format(QVLOG_LEVEL_INFO, 0);
    const std::string y_too_long = message_needing(52, 'y');
    start_async(100);
    write_info(x);
    write_info(y_too_long);
    ASSERT_TRUE(wait_for_lines(file_, 1));
    EXPECT_EQ(messages_in(file_), (std::vector<std::string>{x}));
    qvlog_set_async_mode_enabled(false);
    EXPECT_EQ(messages_in(file_), (std::vector<std::string>{x, y_too_long}));
}

TEST_F(AsyncLogTest, SwitchingOffAndDeinitWriteOutTheBufferedLines) {
    for (bool by_deinit : {false, true}) {
        SCOPED_TRACE(by_deinit ? "qvlog_deinit" : "switching off");
        restart_logger(file_ = dir_ / (by_deinit ? "deinit.log" : "off.log"));
        qvlog_set_format(QVLOG_LEVEL_INFO, 0);
        start_async(10000);
        std::vector<std::string> written;
        for (int i = 0; i < 5; ++i) written.push_back("buffered " + std::to_string(i));
        for (const auto& m : written) write_info(m);
        qvlog_write_hex(QVLOG_LEVEL_INFO, "hex:", reinterpret_cast<const unsigned char*>("\x12\xEF"), 2);
        EXPECT_FALSE(file_exists(file_)) << "the lines wait in the buffer";
        if (by_deinit) {
            qvlog_deinit();
        } else {
            qvlog_set_async_mode_enabled(false);
        }
        auto lines = read_lines(file_);
        ASSERT_EQ(lines.size(), 6u);
        for (size_t i = 0; i < written.size(); ++i)
            EXPECT_EQ(without_time(lines[i]), "T [INFO]    " + written[i]);
        EXPECT_EQ(lines[5], "hex:12EF");
        // Back to synchronous writing.
        if (by_deinit) restart_logger(file_);
        write_info("after");
        EXPECT_EQ(read_lines(file_).size(), 7u);
    }
}

TEST_F(AsyncLogTest, ALineLongerThanTheBufferIsWrittenWholeAfterTheBufferedOnes) {
    start_async(100);
    const std::string long_line(300, 'L');
    testing::internal::CaptureStderr();
    write_info("before");
    write_info(long_line);
    // Written at once, in the calling thread, after the line it follows.
    EXPECT_EQ(messages_in(file_), (std::vector<std::string>{"before", long_line}));
    write_info("after");
    write_info(long_line + "2");
    write_info("last");
    std::string errors = testing::internal::GetCapturedStderr();
    qvlog_set_async_mode_enabled(false);
    EXPECT_EQ(messages_in(file_),
              (std::vector<std::string>{"before", long_line, "after", long_line + "2", "last"}));
    EXPECT_EQ(count_of(errors,
                       "No buffer is large enough to sprintf log content, g_async_buffer_size: 100, "
                       "need_size: 325"),
              1u)
        << errors;
    EXPECT_EQ(count_of(errors, "No buffer is large enough"), 1u) << "reported once";
}

TEST_F(AsyncLogTest, ANewBufferSizeWritesOutTheBufferedLinesFirst) {
    start_async(1000);
    write_info("one");
    write_info("two");
    EXPECT_FALSE(file_exists(file_));
    qvlog_set_async_buffer_size(2000);
    EXPECT_EQ(messages_in(file_), (std::vector<std::string>{"one", "two"}));
    write_info("three");
    qvlog_set_async_mode_enabled(false);
    EXPECT_EQ(messages_in(file_), (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(AsyncLogTest, TheWriterWritesWhatHasCollectedWhenTheUpdateIntervalRunsOut) {
    qvlog_set_async_update_interval(20);
    start_async(10000);
    write_info("waiting");
    ASSERT_TRUE(wait_for_lines(file_, 1));
    EXPECT_EQ(messages_in(file_), (std::vector<std::string>{"waiting"}));
}

TEST_F(AsyncLogTest, SwitchingOnAgainUsesTheStoredSizeAndASizeSetWhileOffIsNotKept) {
    start_async(5000);
    qvlog_set_async_mode_enabled(false);
    qvlog_set_async_buffer_size(100);  // mode off: ignored
    qvlog_set_async_mode_enabled(true);
    write_info(message_needing(200, 'm'));  // fits 5000 bytes, not 100
    EXPECT_FALSE(file_exists(file_)) << "buffered, not written at once";
    qvlog_set_async_mode_enabled(false);
    EXPECT_EQ(messages_in(file_).size(), 1u);
}

// Four threads log into small buffers (many hand-overs, every 97th line too
// long for a buffer) while the main thread switches the mode on and off and
// changes the buffer size: every line arrives whole, once, in its thread's
// order.
TEST_F(AsyncLogTest, FourThreadsLoseAndInterleaveNoLine) {
    qvlog_set_format(QVLOG_LEVEL_INFO, 0);
    start_async(4096);
    constexpr int kThreads = 4, kLines = 5000;
    const std::string padding(40, '.'), long_padding(5000, '#');
    std::atomic<int> running{kThreads};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                const std::string& pad = i % 97 == 0 ? long_padding : padding;
                qvlog_write_log(QVLOG_LEVEL_INFO, "w", nullptr, 0, "thread %d line %d %s", t, i, pad.c_str());
            }
            --running;
        });
    }
    for (unsigned round = 0; running.load() > 0; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (round % 3 == 0) qvlog_set_async_buffer_size(round % 2 == 0 ? 4096 : 1024);
        if (round % 5 == 0) qvlog_set_async_mode_enabled(false);
        if (round % 5 == 1) qvlog_set_async_mode_enabled(true);
    }
    for (auto& th : threads) th.join();
    qvlog_set_async_mode_enabled(false);

    std::map<int, int> next;
    auto lines = read_lines(file_);
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    for (const auto& line : lines) {
        std::string plain = without_time(line);
        int t = -1, i = -1, consumed = 0;
        ASSERT_EQ(sscanf(plain.c_str(), "T [INFO]    thread %d line %d %n", &t, &i, &consumed), 2)
            << line.substr(0, 120);
        const std::string rest = plain.substr(static_cast<size_t>(consumed));
        ASSERT_TRUE(rest == padding || rest == long_padding) << line.substr(0, 120);
        ASSERT_EQ(i, next[t]) << "thread " << t;
        next[t] = i + 1;
    }
}

TEST(QvlogEvent, AutoResetEventHandsOverItsPayloadOnce) {
    pthread_event_t* event = qvlog::detail::qvlog_event_create();
    ASSERT_NE(event, nullptr);
    void* payload = nullptr;
    EXPECT_EQ(qvlog::detail::qvlog_event_wait(event, &payload, 10), -1)
        << "not signalled: the wait times out";

    int value = 7;
    qvlog::detail::qvlog_event_notify(event, &value);
    EXPECT_EQ(qvlog::detail::qvlog_event_wait(event, &payload, -1), 1);
    EXPECT_EQ(payload, &value);
    EXPECT_EQ(qvlog::detail::qvlog_event_wait(event, &payload, 10), -1) << "the wait reset the event";

    // A waiter without time limit wakes when another thread notifies.
    std::thread notifier([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        qvlog::detail::qvlog_event_notify(event, nullptr);
    });
    payload = &value;
    EXPECT_EQ(qvlog::detail::qvlog_event_wait(event, &payload, -1), 1);
    EXPECT_EQ(payload, nullptr);
    notifier.join();
    qvlog::detail::qvlog_event_destroy(event);

    EXPECT_EQ(qvlog::detail::qvlog_event_wait(nullptr, &payload, 10), 0);
    qvlog::detail::qvlog_event_notify(nullptr, &value);  // nothing happens
    qvlog::detail::qvlog_event_destroy(nullptr);
}

}  // namespace
