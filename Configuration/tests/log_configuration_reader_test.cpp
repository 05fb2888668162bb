/*
 * Checks how LogConfigurationReader turns AppSealLogConfig.json into an enabled flag, a level and
 * a log directory for one module, and how it finds that file. The shared instance holds two things
 * that change separately: Reload takes in the file, and InitModualName picks the module the
 * getters answer for. Tests of the settings therefore write the file, call Reload and then ask
 * through read_as, which can switch modules without another Reload.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "LogConfigurationReader.h"
#include "config_test_support.h"

namespace {

struct expected_settings {
    bool enabled;
    int level;
    std::string path;
};

// The chosen module stays selected in the shared instance after the call, so the three answers are
// copied out together before another module is picked.
expected_settings read_as(const char* module) {
    LogConfigurationReader* r = LogConfigurationReader::Instance();
    r->InitModualName(module);
    return {r->IsLogEnabled(), r->GetLogLevel(), r->GetLogPath()};
}

TEST(LogConfigurationReader, SettingsTable) {
    struct row {
        const char* why;
        const char* json;  // nullptr: no file at all
        expected_settings seal_engine;
    };
    // The fallback directory depends on the module; this is the one for quenz_app_seal.
    const std::string engine_default = "/var/log/AppSealClient/";
    // Each member falls back on its own: a lone Level of 7 is kept as 7, while Enabled becomes
    // false and Path the default. A Level of -1 means that none was read, as with the string "3".
    const row rows[] = {
        {"a full entry",
         R"({"quenz_app_seal": {"Enabled": true, "Level": 3, "Path": "/x/"}})",
         {true, 3, "/x/"}},
        {"a path without its final slash gets one",
         R"({"quenz_app_seal": {"Enabled": true, "Path": "/x"}})",
         {true, -1, "/x/"}},
        {"level as a string", R"({"quenz_app_seal": {"Level": "3"}})", {false, -1, engine_default}},
        {"level out of range is passed on (the logger ignores it)",
         R"({"quenz_app_seal": {"Level": 7}})",
         {false, 7, engine_default}},
        {"enabled as a number is false",
         R"({"quenz_app_seal": {"Enabled": 1}})",
         {false, -1, engine_default}},
        {"empty path gives the default",
         R"({"quenz_app_seal": {"Enabled": true, "Path": ""}})",
         {true, -1, engine_default}},
        {"path of another type", R"({"quenz_app_seal": {"Path": 5}})", {false, -1, engine_default}},
        {"array root", R"([{"quenz_app_seal": {"Enabled": true}}])", {false, -1, engine_default}},
        {"module member is a number", R"({"quenz_app_seal": 5})", {false, -1, engine_default}},
        {"invalid JSON", R"({"quenz_app_seal": {"Enabled": true,)", {false, -1, engine_default}},
        {"empty file", "", {false, -1, engine_default}},
        {"no file", nullptr, {false, -1, engine_default}},
    };
    for (const row& r : rows) {
        scratch_config config;
        if (r.json != nullptr) config.write(r.json);
        LogConfigurationReader::Instance()->Reload();
        expected_settings got = read_as("quenz_app_seal");
        EXPECT_EQ(got.enabled, r.seal_engine.enabled) << r.why;
        EXPECT_EQ(got.level, r.seal_engine.level) << r.why;
        EXPECT_EQ(got.path, r.seal_engine.path) << r.why;
    }
}

TEST(LogConfigurationReader, EachModuleReadsItsOwnMemberAndDefault) {
    scratch_config config;
    // The second entry has no Path and QuenzAppSealClient has no entry at all, so both show the
    // default directory.
    config.write(R"({"quenz_app_seal": {"Enabled": true, "Level": 3, "Path": "/x/"},
                     "quenzappselectsealui": {"Enabled": true, "Level": 5}})");
    LogConfigurationReader::Instance()->Reload();
    auto client = read_as("QuenzAppSealClient");
    EXPECT_FALSE(client.enabled);
    EXPECT_EQ(client.path, "/tmp/AppSealClient/");
    auto chooser = read_as("quenzappselectsealui");
    EXPECT_TRUE(chooser.enabled);
    EXPECT_EQ(chooser.level, 5);
    EXPECT_EQ(chooser.path, "/tmp/AppSealClient/");
    EXPECT_EQ(read_as("quenz_sign_seal_jsonrpc").path, "/var/log/AppSealClient/");
    // Back to the first module without a Reload: asking for the others has not lost its entry.
    EXPECT_EQ(read_as("quenz_app_seal").level, 3);
}

TEST(LogConfigurationReader, ConfigurationDirectory) {
    struct row {
        const char* value;  // nullptr: unset
        std::string file;
    };
    // This directory may or may not end in a slash, so the rows below add one only where it is
    // missing.
    const std::string installed = std::string(QUENZ_CONFIG_DIR_FOR_TESTS);
    const row rows[] = {
        {"/etc/q", "/etc/q/AppSealLogConfig.json"},
        {"/etc/q/", "/etc/q/AppSealLogConfig.json"},
        {nullptr, installed + (installed.back() == '/' ? "" : "/") + "AppSealLogConfig.json"},
        {"", installed + (installed.back() == '/' ? "" : "/") + "AppSealLogConfig.json"},
    };
    for (const row& r : rows) {
        if (r.value != nullptr) {
            setenv("QUENZ_SEALCLIENT_INSTALL_PREFIX", r.value, 1);
        } else {
            unsetenv("QUENZ_SEALCLIENT_INSTALL_PREFIX");
        }
        EXPECT_EQ(LogConfigurationReader::GetAppClientLogFilePath(), r.file)
            << (r.value ? r.value : "(unset)");
    }
    // An absolute directory under the installation ending in this:
    std::string tail = "/files/lib/AppSealClient/config";
    std::string trimmed = installed.back() == '/' ? installed.substr(0, installed.size() - 1) : installed;
    // Must come before the subtraction below: the sizes are unsigned, so a shorter path would wrap
    // to a huge offset and substr would throw.
    ASSERT_GE(trimmed.size(), tail.size());
    EXPECT_EQ(trimmed.substr(trimmed.size() - tail.size()), tail);
    EXPECT_EQ(installed.front(), '/');
    // The last row leaves the variable set to an empty string, which would otherwise carry over
    // into later tests.
    unsetenv("QUENZ_SEALCLIENT_INSTALL_PREFIX");
}

TEST(LogConfigurationReader, OverlongDirectoryIsCutAndReported) {
    // One slash and 600 letters make 601 characters, of which the first 511 are expected back.
    std::string long_value = "/" + std::string(600, 'd');
    setenv("QUENZ_SEALCLIENT_INSTALL_PREFIX", long_value.c_str(), 1);
    // The failed size check reports on stderr, so capturing has to begin before the call.
    testing::internal::CaptureStderr();
    std::string dir = LogConfigurationReader::GetAppClientLogPath();
    std::string err = testing::internal::GetCapturedStderr();
    unsetenv("QUENZ_SEALCLIENT_INSTALL_PREFIX");
    EXPECT_EQ(dir, long_value.substr(0, 511));
    EXPECT_NE(err.find("dest_size >= (size_t)sprintfed_size"), std::string::npos);
}

TEST(LogConfigurationReader, UnreadableFileGivesDefaults) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    scratch_config config;
    // Enabled is true in the file, so a false answer shows that the file was not read. The mode is
    // taken away only after writing, as it would block the write as well.
    config.write(R"({"quenz_app_seal": {"Enabled": true}})");
    chmod((config.dir() + "/AppSealLogConfig.json").c_str(), 0);
    LogConfigurationReader::Instance()->Reload();
    EXPECT_FALSE(read_as("quenz_app_seal").enabled);
}

}  // namespace
