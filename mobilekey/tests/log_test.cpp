// The service's log: file naming and rolling by day and size, the bound on
// its files, its directory, the levels, assertions as log lines, and the
// call tracer.
#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "Common/CallStackTracer.h"
#include "DateTime.h"
#include "QuenzMobileKey/ServiceLog.h"
#include "install_dir.h"
#include "log_capture.h"
#include "platform_compatibility.h"
#include "qvlog.h"
#include "temp_dir.h"
#include "test_files.h"

namespace {

using mobilekey_test::install_dir;
using mobilekey_test::read_file;

// The hooks' clock, set by the tests.
time_t g_now = 0;
// The fixture hands this to set_log_clock, so a test moves the log to another day by setting
// g_now, without waiting.
time_t fake_clock() {
    return g_now;
}
// Local time, as the hooks read it.
time_t local(int year, int month, int day, int hour, int minute, int second) {
    // Ticks is taken as the time_t value itself; DateTime(long) goes the other way where a test
    // needs the day of g_now back.
    return static_cast<time_t>(DateTime(year, month, day, hour, minute, second).Ticks);
}

// Counts newline characters, so a last line without one is not counted: "a\nb" gives 1.
size_t count_lines(const std::string& text) {
    size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

// Uses lstat, so a symbolic link reports its own mode and not its target's. A failed call gives 0,
// which cannot pass for the 0700 the callers expect.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class MobileKeyLog : public ::testing::Test {
protected:
    void SetUp() override { mobilekey::set_log_clock(fake_clock); }
    // Runs also after tests that never called _initialize_log or have closed the logger
    // themselves, so qvlog_deinit may come here without a logger to close. The clock goes back
    // last, once the logger is down.
    void TearDown() override {
        qvlog_deinit();
        mobilekey::set_log_clock(nullptr);
    }
};

TEST_F(MobileKeyLog, RollsOnANewDayOrPast20MiB) {
    install_dir dir;
    dir.write(R"({"Log": {"Path": ")" + (dir / "logs") + R"("}})");
    g_now = local(2024, 5, 1, 12, 0, 0);
    // _roll_log_file is given only a size, so the day it compares the clock with is state from an
    // earlier call. This call sets it to 2024-05-01, and no row asks for a new name afterwards.
    ASSERT_STRNE(mobilekey::_get_log_file_path(), "") << "names the file of 2024-05-01";
    struct row {
        const char* why;
        time_t now;
        unsigned long size;
        bool roll;
    };
    // The limit is 20 * 1024 * 1024 = 20971520 bytes, and reaching it is enough to roll. The day
    // counts one way only: a later day rolls even an empty file, an earlier one does not, so a
    // clock set back starts no new file.
    const row rows[] = {
        {"same day, empty", local(2024, 5, 1, 12, 0, 1), 0, false},
        {"same day, last second", local(2024, 5, 1, 23, 59, 59), 0, false},
        {"20971519 bytes", local(2024, 5, 1, 13, 0, 0), 20971519ul, false},
        {"20971520 bytes", local(2024, 5, 1, 13, 0, 0), 20971520ul, true},
        {"the next day, midnight", local(2024, 5, 2, 0, 0, 0), 0, true},
        {"a later month", local(2024, 6, 1, 8, 0, 0), 10, true},
        {"the clock set back a day", local(2024, 4, 30, 23, 0, 0), 0, false},
    };
    for (const row& r : rows) {
        g_now = r.now;
        EXPECT_EQ(mobilekey::_roll_log_file(r.size), r.roll) << r.why;
    }
}

// Calls the hook directly, without starting the logger, so the names have no index. Lines written
// through the logger land in names with "(0)", "(1)" and so on before ".log".
TEST_F(MobileKeyLog, PathHookNamesTodaysFileInLogPath) {
    install_dir dir;
    // No final "/", and two levels that do not exist yet.
    dir.write(R"({"Log": {"Path": ")" + (dir / "a/b") + R"("}})");
    g_now = local(2024, 5, 1, 9, 30, 0);
    EXPECT_STREQ(mobilekey::_get_log_file_path(), (dir / "a/b/QuenzMobileKey-2024-05-01.log").c_str());
    struct stat st {};
    // Asking for the name is what creates the directories; nothing has been logged yet.
    EXPECT_EQ(stat((dir / "a/b").c_str(), &st), 0) << "made like mkdir -p";

    g_now = local(2024, 12, 31, 23, 59, 59);
    EXPECT_STREQ(mobilekey::_get_log_file_path(), (dir / "a/b/QuenzMobileKey-2024-12-31.log").c_str());

    // Log.Path is read again for every file.
    dir.write(R"({"Log": {"Path": ")" + (dir / "c") + R"(/"}})");
    // This Path ends in "/" and the one before did not; both must give exactly one separator
    // before the file name.
    EXPECT_STREQ(mobilekey::_get_log_file_path(), (dir / "c/QuenzMobileKey-2024-12-31.log").c_str());

    // A directory that cannot be made: no file at all.
    std::ofstream(dir / "plain") << "x";
    // The parent is a regular file, so creating "sub" fails whatever the user's rights, even for
    // root. The hook answers with an empty string, not a null pointer.
    dir.write(R"({"Log": {"Path": ")" + (dir / "plain/sub") + R"("}})");
    EXPECT_STREQ(mobilekey::_get_log_file_path(), "");
}

TEST_F(MobileKeyLog, FilesRollByDayAndSize) {
    install_dir dir;
    const std::string logs = dir / "logs";
    dir.write(R"({"Log": {"Path": ")" + logs + R"("}})");
    g_now = local(2024, 5, 1, 10, 0, 0);
    // The settings and the clock are in place before the logger starts, because the file's
    // directory comes from one and its day from the other.
    mobilekey::_initialize_log();
    QVLOG_INFO("line one");
    const std::string day0 = logs + "/QuenzMobileKey-2024-05-01(0).log";
    const std::string day1 = logs + "/QuenzMobileKey-2024-05-01(1).log";
    const std::string next = logs + "/QuenzMobileKey-2024-05-02(0).log";
    EXPECT_NE(read_file(day0).find("line one"), std::string::npos);

    // One byte short of 20 MiB stays; one more rolls to (1).
    ASSERT_EQ(truncate(day0.c_str(), 20971519), 0);
    // The size is judged before the line is written: at 20971519 bytes the line still goes into
    // (0), although it carries the file past the limit.
    QVLOG_INFO("line two");
    struct stat st {};
    EXPECT_NE(stat(day1.c_str(), &st), 0) << "no roll at 20971519 bytes";
    ASSERT_EQ(stat(day0.c_str(), &st), 0);
    // Line two took the file beyond 20 MiB, so this call shortens it to exactly 20971520 bytes,
    // the smallest size that rolls.
    ASSERT_EQ(truncate(day0.c_str(), 20971520), 0);
    QVLOG_INFO("line three");
    EXPECT_NE(read_file(day1).find("line three"), std::string::npos);
    // The new file holds line three alone: no heading, and nothing carried over from (0).
    EXPECT_EQ(count_lines(read_file(day1)), 1u);

    // The first line after midnight starts the next day's (0).
    g_now = local(2024, 5, 2, 0, 0, 1);
    // The index starts again at 0 with the new day, though the last file written was (1).
    QVLOG_INFO("line four");
    EXPECT_NE(read_file(next).find("line four"), std::string::npos);
    EXPECT_EQ(read_file(day1).find("line four"), std::string::npos);
}

// The names in a directory.
std::set<std::string> names_in(const std::string& directory) {
    // A directory that cannot be opened gives an empty set. Names beginning with a dot are left
    // out, "." and ".." among them, and the set makes the order of readdir irrelevant.
    std::set<std::string> names;
    if (DIR* dir = opendir(directory.c_str())) {
        while (const struct dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') names.insert(entry->d_name);
        closedir(dir);
    }
    return names;
}

std::string day_file(int day, int index) {
    char name[64];
    snprintf(name, sizeof name, "QuenzMobileKey-2024-05-%02d(%d).log", day, index);
    return name;
}

TEST_F(MobileKeyLog, RolledFilesAreCappedPerDayAndInAll) {
    install_dir dir;
    const std::string logs = dir / "logs";
    dir.write(R"({"Log": {"Path": ")" + logs + R"("}})");
    // Made by hand, before the logger starts, so that the foreign entries are already there when
    // old files are first removed.
    ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
    // What is not one of our files is neither counted nor removed.
    const std::set<std::string> others = {
        "notes.txt", "QuenzMobileKey-2024-05-01(0).log.old", "QuenzMobileKey-2024-5-01(0).log",
        "QuenzMobileKey-2024-05-01().log", "QuenzMobileKey-2000-01-01(0).log"};
    for (const std::string& name : others) {
        // This name has the right form and the oldest date, so by name alone it would be the first
        // to go. Being a directory is what must save it.
        if (name.find("2000") != std::string::npos) {
            ASSERT_EQ(mkdir((logs + "/" + name).c_str(), 0700), 0) << "a directory with a log's name";
        } else {
            std::ofstream(logs + "/" + name) << "kept";
        }
    }
    // The link points to the notes.txt made above, so following it would find a regular file; only
    // a look at the link itself tells the difference. It stays out of "others" because the loop
    // above creates that set's members.
    ASSERT_EQ(symlink("notes.txt", (logs + "/QuenzMobileKey-2000-01-02(0).log").c_str()), 0);

    // Twelve files of one day (sparse, 20 MiB each): the newest five stay.
    g_now = local(2024, 5, 1, 10, 0, 0);
    mobilekey::_initialize_log();
    QVLOG_INFO("file 0");
    for (int i = 1; i < 12; ++i) {
        // Filling the current file makes the next line roll: with i = 1, file (0) grows to the
        // limit and "file 1" opens (1). The clock stands still, so all twelve belong to one day.
        ASSERT_EQ(truncate((logs + "/" + day_file(1, i - 1)).c_str(), 20971520), 0);
        QVLOG_INFO("file %d", i);
    }
    std::set<std::string> expected = others;
    expected.insert("QuenzMobileKey-2000-01-02(0).log");
    // Of (0) to (11), the newest five are (7) to (11). Age must follow the index as a number: as
    // text, (10) and (11) would sort before (7).
    for (int i = 7; i < 12; ++i) expected.insert(day_file(1, i));
    EXPECT_EQ(names_in(logs), expected);
    EXPECT_NE(read_file(logs + "/" + day_file(1, 11)).find("file 11"), std::string::npos);

    // Eleven more days, one file each: fourteen of ours in all, the oldest
    // of the first day gone first.
    for (int day = 2; day <= 12; ++day) {
        g_now = local(2024, 5, day, 9, 0, 0);
        QVLOG_INFO("day %d", day);
    }
    // Five files of the first day and eleven later ones make 16. Fourteen may stay, so (7) and (8)
    // go, while (9), (10) and (11) remain.
    for (int i = 7; i < 9; ++i) expected.erase(day_file(1, i));
    for (int day = 2; day <= 12; ++day) expected.insert(day_file(day, 0));
    EXPECT_EQ(names_in(logs), expected);
    EXPECT_NE(read_file(logs + "/" + day_file(12, 0)).find("day 12"), std::string::npos);

    for (const std::string& name : others) EXPECT_EQ(names_in(logs).count(name), 1u) << name;
}

TEST(MobileKeyLogNames, OnlyOurNamesAreParsed) {
    struct row {
        const char* name;
        bool ours;
        const char* date;
        unsigned long index;
    } rows[] = {
        {"QuenzMobileKey-2024-05-01(0).log", true, "2024-05-01", 0},
        {"QuenzMobileKey-1999-12-31(123456789).log", true, "1999-12-31", 123456789},
        {"QuenzMobileKey-2024-05-01(1234567890).log", false, "", 0},
        {"QuenzMobileKey-2024-05-01.log", false, "", 0},
        {"QuenzMobileKey-2024-05-01().log", false, "", 0},
        {"QuenzMobileKey-2024-05-01(1).log.1", false, "", 0},
        {"QuenzMobileKey-2024-05-01(x).log", false, "", 0},
        {"QuenzMobileKey-24-05-01(0).log", false, "", 0},
        {"quenzmobilekey-2024-05-01(0).log", false, "", 0},
        {"QuenzMobileKey-2024/05/01(0).log", false, "", 0},
        {"", false, "", 0},
    };
    for (const row& r : rows) {
        std::string date;
        unsigned long index = 0;
        // Nine digits are accepted as an index and ten are refused, so an accepted index always
        // fits in 32 bits.
        EXPECT_EQ(mobilekey::_parse_log_file_name(r.name, date, index), r.ours) << r.name;
        // What a refused name leaves in date and index is not checked, so the values in those rows
        // are only fillers.
        if (r.ours) {
            EXPECT_EQ(date, r.date) << r.name;
            EXPECT_EQ(index, r.index) << r.name;
        }
    }
}

TEST_F(MobileKeyLog, AFailedBoundedCopyIsOneErrorLine) {
    install_dir dir;
    dir.write(R"({"Log": {"Path": ")" + dir.path() + R"("}})");
    // The time is read once and then stands still, so the file name worked out below matches even
    // if midnight passes during the test.
    g_now = time(nullptr);
    mobilekey::_initialize_log();
    quenz_mobilekey_set_assert_hook(mobilekey::_log_assertion);
    unsigned char number[8] = {};
    const char value[12] = {};
    // Twelve bytes into eight breaks dest_size >= src_size. File and line are passed in, so the
    // log shows this call and not the inside of the copy function.
    quenz_mobilekey_memcpy_s(__FILE__, __LINE__, number, sizeof number, value, sizeof value);
    qvlog_deinit();
    const DateTime today(static_cast<long>(g_now));
    char name[64];
    snprintf(name, sizeof name, "/QuenzMobileKey-%04d-%02d-%02d(0).log", today.Year, today.Month, today.Day);
    const std::string text = read_file(dir.path() + name);
    EXPECT_EQ(count_lines(text), 1u) << text;
    EXPECT_NE(text.find("[ERROR]"), std::string::npos) << text;
    EXPECT_NE(text.find("Assertion failed: dest_size >= src_size"), std::string::npos) << text;
    EXPECT_NE(text.find("log_test.cpp"), std::string::npos) << "the caller's place: " << text;
}

TEST_F(MobileKeyLog, LevelsAndLineFormats) {
    struct row {
        const char* why;
        const char* level;  // JSON for Log.Level
        size_t lines;
    };
    // FATAL is 0 and VERBOSE is 5, and a level lets through itself and everything below it in
    // number: 2 gives FATAL, ERROR and WARN, three lines. The ignored values leave all six.
    const row rows[] = {
        {"the default -1 writes every level", "-1", 6},
        {"a level beyond 5 is ignored too", "9", 6},
        {"a level as a string is no level", "\"2\"", 6},
        {"WARN and above", "2", 3},
        {"FATAL only", "0", 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        install_dir dir;
        dir.write(R"({"Log": {"Path": ")" + dir.path() + R"(", "Level": )" + r.level + "}}");
        g_now = time(nullptr);
        // An ignored Log.Level leaves the level as it was, so without this line a row's result
        // would depend on the row or test before it.
        qvlog_set_level(QVLOG_LEVEL_VERBOSE);  // where a new process starts
        mobilekey::_initialize_log();
        QVLOG_FATAL("fatal line");
        QVLOG_ERROR("error line");
        QVLOG_WARN("warn line");
        QVLOG_INFO("info line");
        QVLOG_DEBUG("debug line");
        QVLOG_VERBOSE("verbose line");
        // Closed in each row, so that the next one starts the logger afresh in its own directory.
        qvlog_deinit();
        char name[64];
        const DateTime today(static_cast<long>(g_now));
        snprintf(name, sizeof name, "/QuenzMobileKey-%04d-%02d-%02d(0).log", today.Year, today.Month,
                 today.Day);
        const std::string text = read_file(dir.path() + name);
        EXPECT_EQ(count_lines(text), r.lines) << text;
        if (r.lines == 6) {
            // Levels 2 to 5 show the thread id only; 0 and 1 keep function,
            // file and line.
            std::istringstream in(text);
            for (std::string line; std::getline(in, line);) {
                // Comparing both searches with this one flag checks two things at once: the
                // details are present at levels 0 and 1, and absent from the others. TestBody is
                // the function GoogleTest puts a test's code in.
                const bool detailed =
                    line.find("[FATAL]") != std::string::npos || line.find("[ERROR]") != std::string::npos;
                EXPECT_EQ(line.find("at file:") != std::string::npos, detailed) << line;
                EXPECT_EQ(line.find("[TestBody]") != std::string::npos, detailed) << line;
            }
        }
    }
}

TEST(MobileKeyLogDirectory, UnderTmpOnlyDirectoriesOfOurs) {
    const std::string base = "/tmp/mk-log-test-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
    const mode_t old_umask = umask(0277);  // 0700 must not depend on it
    // With this umask a plain mkdir with 0700 would give 0500, so the mode has to be set apart
    // from it. The doubled slash, the "." and the final slash must add no levels.
    EXPECT_TRUE(mobilekey::_make_log_directory(base + "/a//b/./c/"));
    // The umask belongs to the whole process, so it goes back before the directories below are
    // made. The check above is an EXPECT, which lets the test reach this line even when it fails.
    umask(old_umask);
    for (const char* level : {"/a", "/a/b", "/a/b/c"}) EXPECT_EQ(mode_of(base + level), 0700u) << level;

    ASSERT_EQ(mkdir((base + "/real").c_str(), 0700), 0);
    ASSERT_EQ(symlink((base + "/real").c_str(), (base + "/link").c_str()), 0);
    std::ofstream(base + "/file") << "x";
    struct row {
        const char* why;
        std::string path;
        bool usable;
    };
    // In the last row substr(5) drops "/tmp/", so the path leads back to base itself, a directory
    // that would otherwise do: ".." alone is enough for a refusal.
    const row rows[] = {
        {"an existing directory of ours", base + "/real", true},
        {"a link to one", base + "/link", false},
        {"a directory below a link", base + "/link/sub", false},
        {"a file", base + "/file", false},
        {"/tmp itself", "/tmp", false},
        {"/tmp/", "/tmp/", false},
        {"out of /tmp by ..", "/tmp/../var/tmp", false},
        {"back into /tmp by ..", base + "/../" + base.substr(5), false},
    };
    for (const row& r : rows) EXPECT_EQ(mobilekey::_make_log_directory(r.path), r.usable) << r.why;
    struct stat st {};
    EXPECT_NE(lstat((base + "/real/sub").c_str(), &st), 0) << "nothing made behind the link";

    // Giving a directory to another user takes root, so other users skip this part. Root could
    // write there regardless of the mode, so the refusal has to come from the owner.
    if (geteuid() == 0) {
        ASSERT_EQ(mkdir((base + "/foreign").c_str(), 0777), 0);
        ASSERT_EQ(chown((base + "/foreign").c_str(), 65534, 65534), 0);
        EXPECT_FALSE(mobilekey::_make_log_directory(base + "/foreign")) << "another user's directory";
        EXPECT_FALSE(mobilekey::_make_log_directory(base + "/foreign/mine")) << "nor one inside it";
    }
    EXPECT_EQ(system(("rm -rf " + base).c_str()), 0);
}

TEST(MobileKeyLogDirectory, ElsewhereLikeMkdirP) {
    // Relative to the working directory (the build tree), away from /tmp.
    const std::string base = "mk-log-test-" + std::to_string(getpid());
    ASSERT_EQ(mkdir(base.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((base + "/real").c_str(), 0700), 0);
    ASSERT_EQ(symlink("real", (base + "/link").c_str()), 0);
    EXPECT_TRUE(mobilekey::_make_log_directory(base + "/x/y/z"));
    struct stat st {};
    EXPECT_EQ(stat((base + "/x/y/z").c_str(), &st), 0);
    // The same kind of path is refused under /tmp; here the link is followed and "sub" appears in
    // the real directory.
    EXPECT_TRUE(mobilekey::_make_log_directory(base + "/link/sub"))
        << "links are the administrator's choice here";
    EXPECT_EQ(stat((base + "/real/sub").c_str(), &st), 0);
    EXPECT_EQ(system(("rm -rf " + base).c_str()), 0);
}

TEST(MobileKeyTracer, TracesAtDebugWithItsOwnCopyOfTheName) {
    quenz::test::temp_dir dir("mk_tracer");
    // Declared after dir, so it is destroyed first and the logger is closed before the directory
    // is removed.
    mobilekey_test::log_capture log(dir / "trace.log");
    {
        // The temporary string dies at the end of this statement, but the destructor writes the
        // name when the block closes. A tracer that kept only a pointer would read freed memory
        // there.
        const __CallStackTracer__ tracer(std::string("on_show_") + "qrcode_window");  // a temporary
        QVLOG_INFO("inside");
    }
    const std::string text = log.text();
    std::istringstream in(text);
    // A line that is missing leaves its string empty, so the searches below fail and print the
    // whole text.
    std::string enter, inside, leave;
    std::getline(in, enter);
    std::getline(in, inside);
    std::getline(in, leave);
    EXPECT_NE(enter.find("[DEBUG]"), std::string::npos) << text;
    EXPECT_NE(enter.find("[__CallStackTracer__] >>>>> on_show_qrcode_window"), std::string::npos) << text;
    EXPECT_NE(inside.find("inside"), std::string::npos) << text;
    EXPECT_NE(leave.find("[DEBUG]"), std::string::npos) << text;
    EXPECT_NE(leave.find("[~__CallStackTracer__] <<<<< on_show_qrcode_window"), std::string::npos) << text;

    log.clear();
    // The tracer writes at DEBUG, which INFO shuts out, so neither its entry line nor its exit
    // line may appear in the emptied file.
    qvlog_set_level(QVLOG_LEVEL_INFO);
    { const __CallStackTracer__ tracer("quiet"); }
    EXPECT_EQ(log.text(), "") << "nothing below DEBUG";
}

}  // namespace
