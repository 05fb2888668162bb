// The two log start-up variants end to end: configuration file in, log
// file name and line layout out.
#include "log_startup.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "LogConfigurationReader.h"
#include "config_test_support.h"
#include "qvlog.h"

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty list, so the size checks in the tests fail before an
// element is touched.
std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Uses local time, the clock by which the tests expect log files to be dated. The buffer needs
// nine bytes: eight digits and the terminating NUL.
std::string today() {
    time_t now = time(nullptr);
    struct tm tm {};
    localtime_r(&now, &tm);
    char text[16];
    strftime(text, sizeof text, "%Y%m%d", &tm);
    return text;
}

// The path of this process's first library-style log file in `dir`, dated
// `before` or `after`: the days on which the test began and ended writing
// (they differ when it passed midnight). Empty when neither is there.
std::string first_file_of(const std::string& dir, const std::string& before, const std::string& after) {
    for (const std::string& date : {before, after}) {
        const std::string path = dir + "/quenz_app_seal_" + date + "_" + std::to_string(getpid()) + "(0).log";
        if (fs::exists(path)) return path;
    }
    return "";
}

// Hours to milliseconds, such as 09:05:07.042.
const std::string kTime = "[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}";

// The logger is shared by the whole process, so each test begins and ends with it stopped.
// TearDown runs before the members are destroyed, so the logger is stopped before its directory
// goes away. Logs get a directory apart from the configuration, which lets a test check that no
// log file was made.
class LogStartup : public ::testing::Test {
protected:
    void SetUp() override {
        qvlog_deinit();
        logs_ = logs_dir_.path();
    }
    void TearDown() override { qvlog_deinit(); }
    // The id as the log lines print it: pthread_self as a signed decimal. It fits the expected
    // lines because the tests log from the thread that calls this.
    std::string tid() const { return std::to_string(static_cast<long>(pthread_self())); }
    scratch_config config_;
    quenz::test::temp_dir logs_dir_{"quenz_logs"};
    std::string logs_;
};

TEST_F(LogStartup, LibraryStyleNamesTheFileByModuleDateAndProcess) {
    // The raw string is interrupted to insert the directory. It has no final slash here; the
    // reader adds it.
    config_.write(R"({"quenz_app_seal": {"Enabled": true, "Level": 3, "Path": ")" + logs_ + R"("}})");
    LogConfigurationReader::Instance()->Reload();
    // Taken before the first line is logged; first_file_of also gets the date afterwards, so a run
    // across midnight still finds its file.
    const std::string began = today();
    ASSERT_TRUE(qv::log_startup::start_library_log("quenz_app_seal"));
    EXPECT_TRUE(fs::is_empty(logs_)) << "no file before the first line";
    EXPECT_FALSE(qvlog_is_level_writable(QVLOG_LEVEL_DEBUG));
    QVLOG_DEBUG("not written at level 3");
    QVLOG_WARN("warned %d", 1);
    QVLOG_ERROR("failed");
    const std::string file = first_file_of(logs_, began, today());
    ASSERT_FALSE(file.empty()) << "no quenz_app_seal_" << began << "_" << getpid() << "(0).log";
    auto lines = lines_of(file);
    ASSERT_EQ(lines.size(), 2u) << file;
    // Colour, thread id, time, tag, function; levels 0 and 1 add the position.
    std::regex warn("\x1b\\[33;22m" + tid() + " " + kTime +
                    " \\[WARN\\]    \\[TestBody\\] warned 1\x1b\\[0m");
    EXPECT_TRUE(std::regex_match(lines[0], warn)) << lines[0];
    std::regex error(
        "\x1b\\[31;22m" + tid() + " " + kTime +
        " \\[ERROR\\]   \\[TestBody\\] failed \\(at file: .*log_startup_test\\.cpp, at line: [0-9]+\\)"
        "\x1b\\[0m");
    EXPECT_TRUE(std::regex_match(lines[1], error)) << lines[1];
}

TEST_F(LogStartup, ClientStyleNamesTheFileByPrefixAndProcess) {
    // Path ends in a slash this time, and Level is left out, so it reads as -1 and the verbose
    // line below is written too.
    config_.write(R"({"QuenzAppSealClient": {"Enabled": true, "Path": ")" + logs_ + R"(/"}})");
    LogConfigurationReader::Instance()->Reload();
    ASSERT_TRUE(qv::log_startup::start_client_log("QuenzAppSealClient", "QuenzAppSealClient-"));
    QVLOG_INFO("hello");
    QVLOG_VERBOSE("level -1 leaves everything on");
    // Unlike the library style, the name has no date, so midnight does not matter here.
    std::string file = logs_ + "/QuenzAppSealClient-" + std::to_string(getpid()) + "(0).log";
    auto lines = lines_of(file);
    ASSERT_EQ(lines.size(), 2u) << file;
    // As the whole line must match, this also proves that there are no colour codes and no
    // function name.
    std::regex info(tid() + " " + kTime + " \\[INFO\\]    hello");
    EXPECT_TRUE(std::regex_match(lines[0], info)) << lines[0];
}

TEST_F(LogStartup, LevelOfTheWrongTypeOrOutOfRangeLeavesTheLoggerAtVerbose) {
    // If the string "3" or the fraction 3.5 were taken as level 3, verbose would be off and the
    // check below would fail.
    for (const char* level : {"\"3\"", "7", "-1", "3.5"}) {
        qvlog_deinit();
        // Sets the starting point for each round, because a level that is ignored leaves the
        // logger at whatever it had before.
        qvlog_set_level(QVLOG_LEVEL_VERBOSE);
        config_.write(R"({"quenz_app_seal": {"Enabled": true, "Level": )" + std::string(level) +
                      R"(, "Path": ")" + logs_ + R"("}})");
        LogConfigurationReader::Instance()->Reload();
        ASSERT_TRUE(qv::log_startup::start_library_log("quenz_app_seal")) << level;
        EXPECT_TRUE(qvlog_is_level_writable(QVLOG_LEVEL_VERBOSE)) << "Level " << level;
    }
}

TEST_F(LogStartup, DisabledModuleDoesNotStartTheLogger) {
    config_.write(R"({"quenz_app_seal": {"Enabled": true, "Path": ")" + logs_ + R"("}})");
    LogConfigurationReader::Instance()->Reload();
    // The file enables another module only; a module without an entry counts as disabled.
    EXPECT_FALSE(qv::log_startup::start_library_log("quenz_sign_seal_jsonrpc"));
    // Serves as a probe for a logger that is still stopped. It starts the logger, which TearDown
    // stops again.
    EXPECT_TRUE(qvlog_init()) << "the logger was not started";
}

TEST_F(LogStartup, MissingLogDirectoryIsNotCreated) {
    std::string missing = logs_ + "/absent/";
    config_.write(R"({"quenz_app_seal": {"Enabled": true, "Path": ")" + missing + R"("}})");
    LogConfigurationReader::Instance()->Reload();
    // Starting succeeds although the directory is absent; the line logged next is lost without
    // making the directory.
    ASSERT_TRUE(qv::log_startup::start_library_log("quenz_app_seal"));
    QVLOG_FATAL("dropped");
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(LogStartup, RollsFromTwentyMebibytes) {
    // 20 * 1024 * 1024 is 20971520, so the limit itself already rolls and one byte less does not.
    EXPECT_FALSE(qv::log_startup::roll_from_20_mib(20971519));
    EXPECT_TRUE(qv::log_startup::roll_from_20_mib(20971520));
}

TEST_F(LogStartup, PathChangeTakesEffectAtTheNextRoll) {
    config_.write(R"({"quenz_app_seal": {"Enabled": true, "Path": ")" + logs_ + R"(/a"}})");
    fs::create_directory(logs_ + "/a");
    fs::create_directory(logs_ + "/b");
    LogConfigurationReader::Instance()->Reload();
    const std::string began = today();
    ASSERT_TRUE(qv::log_startup::start_library_log("quenz_app_seal"));
    QVLOG_WARN("in a");
    config_.write(R"({"quenz_app_seal": {"Enabled": true, "Path": ")" + logs_ + R"(/b"}})");
    // Reload changes the path the hook gives at once, but the logger goes on with the file it has
    // open. Both warnings therefore land in a, and b stays empty.
    LogConfigurationReader::Instance()->Reload();
    QVLOG_WARN("still in a: no roll yet");
    const std::string file = first_file_of(logs_ + "/a", began, today());
    ASSERT_FALSE(file.empty()) << "no log file in " << logs_ << "/a";
    int warnings = 0;
    for (const auto& line : lines_of(file))
        if (line.find("[WARN]") != std::string::npos) ++warnings;
    EXPECT_EQ(warnings, 2);
    EXPECT_TRUE(fs::is_empty(logs_ + "/b"));
    // Dated when asked for.
    const std::string asked = today();
    // Called directly, the hook shows the new directory without a real roll. Its answer lacks the
    // "(0)" found in the name on disk, and a date from either side of the call is accepted in case
    // midnight falls between.
    const std::string path = qv::log_startup::library_log_path_hook();
    const std::string answered = today();
    const std::string tail = "_" + std::to_string(getpid()) + ".log";
    EXPECT_TRUE(path == logs_ + "/b/quenz_app_seal_" + asked + tail ||
                path == logs_ + "/b/quenz_app_seal_" + answered + tail)
        << path;
}

}  // namespace
