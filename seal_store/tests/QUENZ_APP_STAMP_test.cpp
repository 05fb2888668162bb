// The store's frame through the shared library: version, messages, the
// per-thread last code, the environment, the record getters on records a
// caller fills, the release functions and the trace switch.
#include "QUENZ_APP_STAMP.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>

#include "stamp_test_support.h"

namespace {

using stamp_test::stdout_lines;

// Drives the shared library through its C interface inside one process and checks three things
// after each kind of call: the returned code, the outputs and the last code. The tests share one
// environment, so the one that changes its log directory puts the default back at its end. Records
// are filled by the tests themselves, and sets are stood in for by foreign pointers, so no device
// is needed. What the library prints is caught by stdout_lines, which has to exist before the
// calls it observes.
TEST(StampFrame, MessagesAndTheLastCode) {
    struct row {
        int code;
        const char* text;
    };
    const row rows[] = {
        {1, "成功"},      {0, "失败"},
        {-1, "无效句柄"}, {-2, "入参无效"},
        {-3, "内存不足"}, {-4, "不支持的印章类型"},
        {-5, "超出范围"}, {-6, "签章环境未初始化"},  // no call answers -6
        {-7, "未知错误"},                            // all slots taken has no text of its own
        {2, "未知错误"},  {INT_MIN, "未知错误"},
    };
    for (const row& r : rows) EXPECT_STREQ(QuenzAppStampGetErrorMessage(r.code), r.text) << r.code;

    // The one failing call of this group. It leaves -2 as the last code, and the successful calls
    // that follow must not replace it, or the check at the end of the group sees another value.
    EXPECT_EQ(QuenzAppStampFreeMemory(nullptr), -2);
    EXPECT_STREQ(QuenzAppStampGetVersion(), "1.0.0.0");
    EXPECT_STREQ(QuenzAppStampGetErrorMessage(1), "成功");
    EXPECT_EQ(QuenzAppStampEnvInitialize(nullptr) != nullptr, true);
    EXPECT_EQ(QuenzAppStampGetLastError(), -2) << "version, messages and initialising keep the last code";

    int in_thread = 0, after = 0;
    // The thread is joined before its results are compared, so both ints, captured by reference,
    // are complete when they are read.
    std::thread([&] {
        in_thread = QuenzAppStampGetLastError();
        // A NULL set answers -1, which differs both from the thread's starting code 1 and from the
        // -2 of the main thread. A last code shared between threads would therefore show up in one
        // of the three checks below.
        QuenzAppStampFreeStamps(nullptr);
        after = QuenzAppStampGetLastError();
    }).join();
    EXPECT_EQ(in_thread, 1) << "a thread that called nothing";
    EXPECT_EQ(after, -1);
    EXPECT_EQ(QuenzAppStampGetLastError(), -2) << "another thread's code is its own";
}

TEST(StampFrame, Environment) {
    QUENZ_APP_STAMP_ENV_st* env = QuenzAppStampEnvInitialize(nullptr);
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(QuenzAppStampEnvInitialize(nullptr), env) << "one environment";

    // Reads the configuration back. The fields start at -9 so that a level or length the library
    // did not fill in is noticed. The directory text is the caller's to release, so it is copied
    // into a std::string first and then given back through QuenzAppStampFreeMemory.
    auto directory = [&] {
        QUENZ_APP_STAMP_ENV_CONFIG_st config{-9, -9, nullptr};
        EXPECT_EQ(QuenzAppStampEnvGetConfiguration(env, &config), 1);
        EXPECT_EQ(config.log_level, 0);
        std::string text;
        if (config.log_directory != nullptr) {
            text = config.log_directory;
            EXPECT_EQ(config.log_directory_length, static_cast<int>(text.size()));
            EXPECT_EQ(QuenzAppStampFreeMemory(config.log_directory), 1);
        }
        return text;
    };
    EXPECT_EQ(directory(), "/var/logs/QUENZ_APP_STAMP") << "the default, read back without its final /";

    // Records that give no directory leave it as it is.
    char text[] = "/tmp/stamp-logs/and more";
    // Three ways to give no directory: length 0, a negative length, and a positive length with a
    // NULL pointer. Each returns the same environment and changes nothing.
    const QUENZ_APP_STAMP_ENV_CONFIG_st none[] = {{0, 0, text}, {0, -4, text}, {0, 5, nullptr}};
    for (const auto& config : none) {
        EXPECT_EQ(QuenzAppStampEnvInitialize(&config), env);
        EXPECT_EQ(directory(), "/var/logs/QUENZ_APP_STAMP");
    }
    // The given length only: no NUL is needed.
    const QUENZ_APP_STAMP_ENV_CONFIG_st given{7, 15, text};
    EXPECT_EQ(QuenzAppStampEnvInitialize(&given), env);
    EXPECT_EQ(directory(), "/tmp/stamp-logs") << "and the level is not taken";

    // Both arguments are NULL and the answer is -1, so the environment is judged before the
    // configuration. With a good environment the same NULL configuration gives -2.
    EXPECT_EQ(QuenzAppStampEnvGetConfiguration(nullptr, nullptr), -1);
    EXPECT_EQ(QuenzAppStampGetLastError(), -1);
    EXPECT_EQ(QuenzAppStampEnvGetConfiguration(env, nullptr), -2);
    EXPECT_EQ(QuenzAppStampEnvUninitialize(nullptr), -1);
    EXPECT_EQ(QuenzAppStampEnvUninitialize(env), 1);
    EXPECT_EQ(QuenzAppStampGetLastError(), 1);
    EXPECT_EQ(directory(), "/tmp/stamp-logs") << "releasing keeps the environment usable";
    // Puts the default directory back for tests that run later in this process. The length 26
    // counts the final slash, which reading back drops. The cast is needed because the field is a
    // plain char pointer.
    const QUENZ_APP_STAMP_ENV_CONFIG_st back{0, 26, const_cast<char*>("/var/logs/QUENZ_APP_STAMP/")};
    QuenzAppStampEnvInitialize(&back);
}

TEST(StampFrame, GettersOfARecordACallerFilled) {
    // The name carries format directives, so a getter that used it as a format would not return it
    // unchanged. The bytes hold a NUL in the middle, hence the explicit length 5: without it the
    // string would end after "GIF".
    stamp_test::picture p{"印章 %s%n", std::string("GIF\0x", 5)};
    QUENZ_APP_STAMP_STAMP_st record = p.record();

    int type = -1;
    EXPECT_EQ(QuenzAppStampGetStampType(&record, &type), 1);
    EXPECT_EQ(type, 1);
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(QuenzAppStampGetStampData(&record, &bytes, &size), 1);
    // The string is built from pointer and size, so the embedded NUL and the byte after it are
    // compared too.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), size), p.bytes);
    QuenzAppStampFreeMemory(bytes);
    char* name = nullptr;
    unsigned int length = 0;
    ASSERT_EQ(QuenzAppStampGetStampName(&record, &name, &length), 1);
    EXPECT_EQ(length, p.name.size());
    // The length counts bytes, not characters: two Chinese characters of 3 bytes, a space and
    // "%s%n" make 11, and 12 bytes are compared with the terminator.
    EXPECT_EQ(std::memcmp(name, p.name.c_str(), p.name.size() + 1), 0) << "name_length + 1 bytes, a NUL last";
    QuenzAppStampFreeMemory(name);

    // Without bytes or name only the size is set; the output stays.
    QUENZ_APP_STAMP_STAMP_st empty{};
    // The address of a local marks the output pointer. If the getter stored anything there, the
    // pointer would differ afterwards. It must not be released, as it is no memory of the
    // library's.
    unsigned char sentinel = 0;
    bytes = &sentinel;
    size = 99;
    EXPECT_EQ(QuenzAppStampGetStampData(&empty, &bytes, &size), 1);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(bytes, &sentinel);
    char name_sentinel = 0;
    name = &name_sentinel;
    length = 99;
    EXPECT_EQ(QuenzAppStampGetStampName(&empty, &name, &length), 1);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(name, &name_sentinel);

    // NULL record, NULL outputs.
    EXPECT_EQ(QuenzAppStampGetStampType(nullptr, &type), -1);
    EXPECT_EQ(QuenzAppStampGetStampType(&record, nullptr), -2);
    EXPECT_EQ(QuenzAppStampGetStampData(nullptr, &bytes, &size), -1);
    EXPECT_EQ(QuenzAppStampGetStampData(&record, nullptr, &size), -2);
    EXPECT_EQ(QuenzAppStampGetStampName(&record, &name, nullptr), -2);
    EXPECT_EQ(QuenzAppStampGetLastError(), -2);

    // A caller's record has no owning device, and is not the store's to free.
    stdout_lines out;
    char* serial = nullptr;
    int device_type = 0;
    EXPECT_EQ(QuenzAppStampGetStampOwnDevice(&record, &serial, &length, &device_type), -1);
    // The NULL output is refused with -2 before the owning device is looked for, which is why the
    // error line of the call above stays the only one.
    EXPECT_EQ(QuenzAppStampGetStampOwnDevice(&record, &serial, nullptr, &device_type), -2);
    // The record lives on this test's stack, so a release that accepted it would free memory that
    // was not allocated.
    EXPECT_EQ(QuenzAppStampFreeStamp(&record), -1);
    EXPECT_EQ(QuenzAppStampFreeStamp(nullptr), -1);
    const auto errors = out.starting(" [ERROR]");
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 is a test for a prefix. The source position that ends the line is left
    // out of the comparison.
    EXPECT_EQ(errors[0].rfind(" [ERROR]    [QuenzAppStampGetStampOwnDevice] No own device. (", 0), 0u)
        << errors[0];
}

TEST(StampFrame, ReleasedAndForeignSetsAreRefused) {
    // The address of a plain int plays a set the library did not hand out. Counting, reading and
    // releasing must all answer -1 for it, as counting does for NULL.
    int not_a_set = 0;
    auto* foreign = reinterpret_cast<QUENZ_APP_STAMP_STAMP_HANDLE_SET_st*>(&not_a_set);
    unsigned int count = 0;
    EXPECT_EQ(QuenzAppStampGetStampCount(nullptr, &count), -1);
    EXPECT_EQ(QuenzAppStampGetStampCount(foreign, &count), -1);
    EXPECT_EQ(QuenzAppStampFreeStamps(foreign), -1);
    unsigned char* uuid = nullptr;
    unsigned int size = 0;
    QUENZ_APP_STAMP_STAMP_st* record = nullptr;
    EXPECT_EQ(QuenzAppStampGetStamp(foreign, 0, &uuid, &size, &record), -1);
}

TEST(StampFrame, TraceLinesOnlyWhenAskedFor) {
    QUENZ_APP_STAMP_STAMP_st empty{};
    int type = 0;
    {
        // The inner block ends this capture before the second one starts, so the two do not
        // overlap.
        stdout_lines out;
        QuenzAppStampGetStampType(&empty, &type);
        EXPECT_TRUE(out.take().empty());
    }
    stamp_test::tracing on;
    stdout_lines out;
    QuenzAppStampGetStampType(&empty, &type);
    QuenzAppStampFreeMemory(nullptr);
    const auto lines = out.take();
    // Four lines come from the first call (entry, two inputs, exit) and three from the second
    // (entry, one input, exit). The count is asserted first because the checks below index up to
    // lines[6].
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], " [VERBOSE]  [QuenzAppStampGetStampType] >>>> QuenzAppStampGetStampType");
    // Addresses differ from run to run, so the line is compared up to "0x" and no further.
    EXPECT_EQ(lines[1].rfind(" [VERBOSE]  [QuenzAppStampGetStampType] Input `handle`: 0x", 0), 0u)
        << lines[1];
    EXPECT_EQ(lines[2].rfind(" [VERBOSE]  [QuenzAppStampGetStampType] Input `type`  : 0x", 0), 0u)
        << lines[2];
    EXPECT_EQ(lines[3], " [VERBOSE]  [QuenzAppStampGetStampType] <<<< QuenzAppStampGetStampType");
    EXPECT_EQ(lines[4], " [VERBOSE]  [QuenzAppStampFreeMemory] >>>> QuenzAppStampFreeMemory");
    EXPECT_EQ(lines[5], " [VERBOSE]  [QuenzAppStampFreeMemory] Input `mem`: (nil)");
    EXPECT_EQ(lines[6], " [VERBOSE]  [QuenzAppStampFreeMemory] <<<< QuenzAppStampFreeMemory");
}

}  // namespace
