// Line layout, levels, hex dumps, hooks and the output file of the logger.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "call_stack_tracer.h"
#include "qvlog.h"
#include "qvlog_test_support.h"
#include "test_wait.h"

using namespace qvlog_test;

namespace {

// Writes lines through the public logging calls into a file of a temporary directory, then reads
// that file back and compares it with the expected text. SetUp restarts the logger on out.log, and
// TearDown shuts it down. The time differs on every run, so without_time puts a T in its place
// before lines are compared. Output opens with the first line and not at init, so tests can still
// change the path, level or hooks after SetUp. The later tests cover the signal-safe writer, which
// has to match the ordinary layout without waiting for the logger's lock.
class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        file_ = dir_ / "out.log";
        restart_logger(file_);
    }
    // gtest calls this before it destroys the members, so the logger is shut down while dir_ still
    // exists.
    void TearDown() override { qvlog_deinit(); }

    temp_dir dir_;
    std::string file_;
};

// Matches the "%ld" of pthread_self() in emit_line, so call it on the thread that writes the line.
std::string thread_id_text() {
    return std::to_string(static_cast<long>(pthread_self()));
}

TEST_F(LoggerTest, LineLayoutFollowsFormatFlags) {
    struct row {
        const char* what;
        int flags;
        const char* function;
        const char* file;
        unsigned line;
        std::string expected;
    };
    const std::string tid = thread_id_text();
    const row rows[] = {
        {"all flags, file and line", 15, "fn", "F", 12,
         tid + " T [INFO]    [fn] msg (at file: F, at line: 12)"},
        {"15 with file F and line 0", 15, "fn", "F", 0, tid + " T [INFO]    [fn] msg (at file: F)"},
        {"12 with line only", 12, "fn", nullptr, 12, tid + " T [INFO]    msg (at line: 12)"},
        {"flag 2 with line only gives empty brackets", 2, "fn", nullptr, 12, "T [INFO]    msg ()"},
        {"flag 4 with file only gives empty brackets", 4, "fn", "F", 0, "T [INFO]    msg ()"},
        {"file and line flags, neither given", 6, "fn", nullptr, 0, "T [INFO]    msg"},
        {"null function writes no brackets", 15, nullptr, nullptr, 0, tid + " T [INFO]    msg"},
        {"format 0: time, tag and message only", 0, "fn", "F", 12, "T [INFO]    msg"},
        {"function only", 1, "fn", "F", 12, "T [INFO]    [fn] msg"},
        {"file and line without function", 6, "fn", "F", 7, "T [INFO]    msg (at file: F, at line: 7)"},
    };
    for (const row& r : rows) {
        qvlog_set_format(QVLOG_LEVEL_INFO, r.flags);
        qvlog_write_log(QVLOG_LEVEL_INFO, r.function, r.file, r.line, "%s", "msg");
    }
    auto lines = read_lines(file_);
    // Stops here on a wrong count, since the loop below indexes rows by the line number.
    ASSERT_EQ(lines.size(), std::size(rows));
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(without_time(lines[i]), rows[i].expected) << rows[i].what;
}

// Tags are padded to the nine characters of "[VERBOSE]" so that messages line up: "[INFO]" has six
// and gets three spaces. One separating space follows the padding.
TEST_F(LoggerTest, EveryLevelHasItsNineCharacterTagAndColour) {
    const char* tags[] = {"[FATAL]  ", "[ERROR]  ", "[WARN]   ", "[INFO]   ", "[DEBUG]  ", "[VERBOSE]"};
    const char* colours[] = {"35;22m", "31;22m", "33;22m", "36;22m", "32;22m", "37;22m"};
    qvlog_set_log_color_enabled(true);
    for (unsigned level = 0; level <= 5; ++level) {
        qvlog_set_format(level, 0);
        qvlog_write_log(level, "f", "F", 1, "level %u", level);
    }
    auto lines = read_lines(file_);
    ASSERT_EQ(lines.size(), 6u);
    for (unsigned level = 0; level <= 5; ++level) {
        // The colour end belongs to the line, before its newline, so read_lines still shows it.
        std::string expected = std::string("\x1b[") + colours[level] + "T " + tags[level] + " level " +
                               std::to_string(level) + "\x1b[0m";
        EXPECT_EQ(without_time(lines[level]), expected) << "level " << level;
    }
}

TEST_F(LoggerTest, LevelsAboveFiveAreNeverWrittenNorAccepted) {
    EXPECT_TRUE(qvlog_is_level_writable(5));
    EXPECT_FALSE(qvlog_is_level_writable(6));
    qvlog_set_level(6);
    qvlog_set_level(~0u);  // an absent configuration value
    EXPECT_TRUE(qvlog_is_level_writable(5));
    // Level 6 would index one past the six-entry tag and colour tables.
    qvlog_write_log(6, "f", nullptr, 0, "never");
    // Smaller numbers are more severe: WARN is 2, so levels 0 to 2 pass and INFO, 3, is dropped.
    qvlog_set_level(QVLOG_LEVEL_WARN);
    EXPECT_FALSE(qvlog_is_level_writable(QVLOG_LEVEL_INFO));
    qvlog_write_log(QVLOG_LEVEL_INFO, "f", nullptr, 0, "dropped");
    qvlog_write_log(QVLOG_LEVEL_WARN, "f", nullptr, 0, "kept");
    // WARN is writable here, so only the null format can explain the missing line.
    qvlog_write_log(QVLOG_LEVEL_WARN, "f", nullptr, 0, nullptr);  // null format: nothing
    auto lines = read_lines(file_);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("kept"), std::string::npos);
}

TEST_F(LoggerTest, HexDumpHasNoLinePieces) {
    const unsigned char bytes[] = {0x01, 0xAB};
    qvlog_write_hex(QVLOG_LEVEL_INFO, "abc", bytes, sizeof bytes);
    qvlog_write_hex(QVLOG_LEVEL_INFO, nullptr, bytes, 1);
    // The three calls from here on leave not even a prefix or newline. emit_hex itself would write
    // both for a length of 0, so such input has to be turned away before it is reached.
    qvlog_write_hex(QVLOG_LEVEL_INFO, "none", nullptr, 2);
    qvlog_write_hex(QVLOG_LEVEL_INFO, "none", bytes, 0);
    qvlog_write_hex(6, "none", bytes, 2);
    EXPECT_EQ(read_file(file_), "abc01AB\n01\n");
}

TEST_F(LoggerTest, NothingIsWrittenBeforeInitAndTheFileWaitsForTheFirstLine) {
    EXPECT_FALSE(std::filesystem::exists(file_)) << "init must not open the output";
    qvlog_deinit();
    // FATAL passes any level setting, so the line is dropped for want of init alone.
    qvlog_write_log(QVLOG_LEVEL_FATAL, "f", nullptr, 0, "before init");
    EXPECT_FALSE(std::filesystem::exists(file_));
    // Level and switches may be set before init and survive it.
    qvlog_set_level(QVLOG_LEVEL_ERROR);
    ASSERT_TRUE(qvlog_init());
    EXPECT_FALSE(qvlog_is_level_writable(QVLOG_LEVEL_WARN));
}

TEST_F(LoggerTest, SecondInitReturnsFalseAndKeepsTheHooks) {
    // A refused init must leave the path hook alone; the next line still reaching file_ shows it.
    EXPECT_FALSE(qvlog_init());
    qvlog_write_log(QVLOG_LEVEL_INFO, "f", nullptr, 0, "still to the file");
    EXPECT_EQ(read_lines(file_).size(), 1u);
    // After deinit, init resets the path hook to "$stdout".
    qvlog_deinit();
    ASSERT_TRUE(qvlog_init());
    testing::internal::CaptureStdout();
    qvlog_write_log(QVLOG_LEVEL_INFO, "f", nullptr, 0, "to stdout");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("to stdout"), std::string::npos);
    // The count is unchanged, so the second line went to standard output only.
    EXPECT_EQ(read_lines(file_).size(), 1u);
}

TEST_F(LoggerTest, FormatAndHooksNeedInit) {
    qvlog_deinit();
    qvlog_set_format(QVLOG_LEVEL_INFO, 0);  // ignored before init
    ASSERT_TRUE(qvlog_init());
    // Has to follow init, which sets the path hook back to "$stdout".
    qvlog_set_get_output_path_hook(path_hook);
    qvlog_set_get_output_path_hook(nullptr);  // ignored
    // Checks both ignored calls at once: the line arrives in file_ only if the null hook was
    // refused, and shows [fn] only if format 0 was.
    qvlog_write_log(QVLOG_LEVEL_INFO, "fn", nullptr, 0, "x");
    auto lines = read_lines(file_);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("[fn] x"), std::string::npos) << "format 15 must have survived";
}

std::atomic<int> g_assert_calls{0};
std::string g_assert_expression;
void counting_assert_hook(const char* expression, const char*, unsigned) {
    ++g_assert_calls;
    g_assert_expression = expression;
}

TEST_F(LoggerTest, AssertCallsTheHookOnlyWhenTheConditionFails) {
    g_assert_calls = 0;
    qvlog_set_assert_hook(counting_assert_hook);
    qvlog_assert(true, "fine", "F", 1);
    EXPECT_EQ(g_assert_calls, 0);
    qvlog_assert(false, "x > 0", "F", 1);
    EXPECT_EQ(g_assert_calls, 1);
    EXPECT_EQ(g_assert_expression, "x > 0");
    // The same hook serves the logger's bounded functions.
    char small[4];
    // Six characters do not fit into four bytes, so the count moves from 1 to 2.
    EXPECT_EQ(qvlog::__sprintf_s(__FILE__, __LINE__, small, "%s", "abcdef"), 6);
    EXPECT_EQ(g_assert_calls, 2);
    EXPECT_EQ(g_assert_expression, "dest_size >= sprintfed_size");
}

TEST_F(LoggerTest, DefaultAssertionHandlerReportsAndReturns) {
    testing::internal::CaptureStderr();
    qvlog_assert(false, "a == b", "file.cpp", 42);
    // Reaching this line is itself part of the check: the default handler must not end the
    // process.
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[FATAL]   Assertion failed: a == b, at file: \"file.cpp\", line: 42"),
              std::string::npos)
        << err;
}

TEST_F(LoggerTest, MissingDirectoryDropsLinesUntilItExists) {
    // Takes effect although the logger already runs, because no line has opened the output yet.
    hook_path() = dir_ / "later/out.log";
    // The open fails and the line is lost, not queued. The next line tries to open the file again,
    // which is why only "kept" arrives.
    qvlog_write_log(QVLOG_LEVEL_INFO, "f", nullptr, 0, "lost");
    std::filesystem::create_directory(dir_ / "later");
    qvlog_write_log(QVLOG_LEVEL_INFO, "f", nullptr, 0, "kept");
    auto lines = read_lines(dir_ / "later/out.log");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("kept"), std::string::npos);
}

TEST_F(LoggerTest, LogFileIsPrivateToTheGroupAndNeverFollowsALink) {
    // With this mask a file created with 0666 would end up as 0644, so 0640 can only come from the
    // logger's own choice of mode. The mask must stay set until the first line, which creates the
    // file.
    mode_t old_mask = umask(022);
    qvlog_write_log(QVLOG_LEVEL_INFO, "f", nullptr, 0, "first");
    umask(old_mask);
    struct stat st {};
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A link planted under the log name must not redirect the log.
    std::string victim = dir_ / "victim";
    { std::ofstream(victim) << "precious\n"; }
    std::string link = dir_ / "link.log";
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    // The restart closes out.log, so the next line has to open the path that is a link.
    restart_logger(link);
    qvlog_write_log(QVLOG_LEVEL_INFO, "f", nullptr, 0, "through the link");
    EXPECT_EQ(read_file(victim), "precious\n");
}

TEST_F(LoggerTest, LinesGoToTheLogWhenTheOutputOpensLater) {
    // The output closes at deinit; the next start opens it again and appends.
    qvlog_write_log(QVLOG_LEVEL_INFO, "f", nullptr, 0, "one");
    restart_logger(file_);
    qvlog_write_log(QVLOG_LEVEL_INFO, "f", nullptr, 0, "two");
    auto lines = read_lines(file_);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("two"), std::string::npos);
}

TEST_F(LoggerTest, CallStackTracerWritesEntryAndExitAtVerbose) {
    // 9 is thread id and function (8 + 1). The inner braces end the tracer's life at once: its
    // constructor writes the ">>>>" line and its destructor the "<<<<" line.
    qvlog_set_format(QVLOG_LEVEL_VERBOSE, 9);
    { qvlog::call_stack_tracer trace("QuenzAppSealGetVersion"); }
    qvlog_set_format(QVLOG_LEVEL_VERBOSE, 8);
    { qvlog::call_stack_tracer trace("render"); }
    qvlog_set_level(QVLOG_LEVEL_DEBUG);
    { qvlog::call_stack_tracer trace("hidden"); }
    auto lines = read_lines(file_);
    // Two tracers with two lines each; the third writes none, because VERBOSE lies above the DEBUG
    // level.
    ASSERT_EQ(lines.size(), 4u);
    const std::string tid = thread_id_text();
    EXPECT_EQ(without_time(lines[0]),
              tid + " T [VERBOSE] [QuenzAppSealGetVersion] >>>> QuenzAppSealGetVersion");
    EXPECT_EQ(without_time(lines[1]),
              tid + " T [VERBOSE] [QuenzAppSealGetVersion] <<<< QuenzAppSealGetVersion");
    EXPECT_EQ(without_time(lines[2]), tid + " T [VERBOSE] >>>> render");
    EXPECT_EQ(without_time(lines[3]), tid + " T [VERBOSE] <<<< render");
}

TEST_F(LoggerTest, SignalSafeLineHasTheSameLayout) {
    qvlog_set_log_color_enabled(true);
    // The signal-safe writer uses the descriptor of an output that is already open, so an ordinary
    // line goes first.
    qvlog_write_log(QVLOG_LEVEL_INFO, "f", nullptr, 0, "opens the output");
    qvlog_write_segment_fault_line(11);
    // The text is copied and not used as a format, so its %s must appear unchanged.
    qvlog_write_log_signal_safe(QVLOG_LEVEL_ERROR, "fn", "F", 3, "plain %s text");
    auto lines = read_lines(file_);
    ASSERT_EQ(lines.size(), 3u);
    const std::string tid = thread_id_text();
    // Path and line number of the source are left open, so that edits to qvlog.cpp do not break
    // the match.
    std::regex fatal(
        "\x1b\\[35;22m" + tid +
        " [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} \\[FATAL\\]   \\[segment_fault_signal_handler\\] "
        "Segment fault, signal: 11\\. \\(at file: .*qvlog\\.cpp, at line: [0-9]+\\)\x1b\\[0m");
    EXPECT_TRUE(std::regex_match(lines[1], fatal)) << lines[1];
    EXPECT_EQ(without_time(lines[2]),
              "\x1b[31;22m" + tid + " T [ERROR]   [fn] plain %s text (at file: F, at line: 3)\x1b[0m");
}

TEST_F(LoggerTest, SignalSafeLineUsesLocalTime) {
    // Eight hours off UTC, so that a writer printing UTC would be caught.
    const char* old_tz = getenv("TZ");
    // Copied, because the setenv below may invalidate the pointer from getenv.
    std::string saved = old_tz ? old_tz : "";
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    restart_logger(file_);
    // Without a thread id in front, the line begins with its time, which the substr below relies
    // on.
    qvlog_set_format(QVLOG_LEVEL_INFO, 0);
    auto hour_minute = [] {
        time_t now = time(nullptr);
        struct tm tm {};
        localtime_r(&now, &tm);
        char text[8];
        snprintf(text, sizeof text, "%02d:%02d", tm.tm_hour, tm.tm_min);
        return std::string(text);
    };
    std::string before = hour_minute();
    // An ordinary line stores the offset from UTC that the signal-safe writer then uses in place
    // of localtime_r.
    qvlog_write_log(QVLOG_LEVEL_INFO, "f", nullptr, 0, "opens the output");
    qvlog_write_log_signal_safe(QVLOG_LEVEL_INFO, "f", nullptr, 0, "b");
    // The minute may change between the two readings, say from 10:59 to 11:00, so either one is
    // accepted.
    std::string after = hour_minute();
    // The zone is restored before the assertions, since a failing ASSERT returns at once and would
    // leave it changed for later tests.
    if (old_tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    auto lines = read_lines(file_);
    ASSERT_EQ(lines.size(), 2u);
    std::string got = lines[1].substr(0, 5);
    EXPECT_TRUE(got == before || got == after) << got << " not in [" << before << ", " << after << "]";
}

TEST_F(LoggerTest, SignalSafeWriterDoesNotBlockOnAHeldLock) {
    qvlog_write_log(QVLOG_LEVEL_INFO, "f", nullptr, 0, "opens the output");
    // Another thread holds the logger's lock inside a path hook (rolling on,
    // the hook runs under the lock) until we let it go.
    static std::mutex m;
    // Static, because the roll hook is a plain function pointer and its lambda can capture
    // nothing.
    static std::condition_variable cv;
    static bool in_hook = false, release = false;
    // Statics keep their values when the test is repeated in one process; a leftover release would
    // let the holder through at once.
    in_hook = release = false;
    qvlog_set_log_roll_enabled(true);
    qvlog_set_roll_hook([](unsigned long) -> bool {
        std::unique_lock<std::mutex> lock(m);
        in_hook = true;
        cv.notify_all();
        // The wait gives up m but not the logger's lock, which the holder thread keeps until
        // release is set.
        cv.wait(lock, [] { return release; });
        return false;
    });
    std::thread holder([] { qvlog_write_log(QVLOG_LEVEL_INFO, "holder", nullptr, 0, "held"); });
    {
        std::unique_lock<std::mutex> lock(m);
        // Goes on only once the hook runs, so the lock is known to be held. The predicate also
        // covers a notification sent before this wait began.
        cv.wait(lock, [] { return in_hook; });
    }
    auto start = std::chrono::steady_clock::now();
    // A writer that waited for the lock would hang here for good, because release is set only
    // further down.
    qvlog_write_segment_fault_line(6);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(1) * quenz::test::slowdown());
    {
        std::lock_guard<std::mutex> lock(m);
        release = true;
    }
    cv.notify_all();
    // Joined before the file is read, so that the held line has been written by then.
    holder.join();
    std::string content = read_file(file_);
    EXPECT_NE(content.find("Segment fault, signal: 6."), std::string::npos);
    EXPECT_NE(content.find("held"), std::string::npos);
}

TEST_F(LoggerTest, SignalSafeWriterFallsBackToStandardErrorBeforeTheFirstLine) {
    testing::internal::CaptureStderr();
    // No line has opened the output, so stream_fd is still -1. The text goes to standard error and
    // the log file is not created.
    qvlog_write_segment_fault_line(4);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Segment fault, signal: 4."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST(LoggerErrors, ErrorTexts) {
    EXPECT_EQ(qvlog_get_error_message(ENOENT), "No such file or directory");
    errno = EACCES;
    EXPECT_EQ(qvlog_get_last_error(), EACCES);
    // Set again directly before the call, because the assertion in between may change errno.
    errno = EACCES;
    EXPECT_EQ(qvlog_get_last_error_message(), "Permission denied");
}

}  // namespace
