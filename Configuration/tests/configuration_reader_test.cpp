/*
 * Checks where ConfigurationReader looks for AppSealClient.json, which default seal sizes it takes
 * from it and what it logs while loading. The reader is one shared instance that outlives a single
 * test, so a test that needs fresh values writes its file into a scratch_config and then calls
 * Reload or ReleaseInstance. A size of 119 in an expectation is the fallback for a number that is
 * absent or unusable.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "ConfigurationReader.h"
#include "config_test_support.h"
#include "qvlog.h"

namespace {

// scratch_config::write fills AppSealLogConfig.json, so the client file needs its own helper. The
// stream is a temporary that closes at the end of the statement, so the text is in the file before
// a Reload.
void write_client_config(const scratch_config& config, const std::string& json) {
    std::ofstream(config.dir() + "/AppSealClient.json") << json;
}

TEST(ConfigurationReader, DefaultSealSizeTable) {
    struct row {
        const char* why;
        const char* json;  // nullptr: no file at all
        int width, height;
    };
    // Width and height fall back separately: a lone Width of 150 gives 150 by 119. What counts is
    // the value, not how it is spelled: 150.0 is accepted as 150, while 150.5 becomes 119.
    const row rows[] = {
        {"width only", R"({"Seal": {"Width": 150}})", 150, 119},
        {"both", R"({"Seal": {"Width": 150, "Height": 90}})", 150, 90},
        {"width as a string", R"({"Seal": {"Width": "150"}})", 119, 119},
        {"width with a fraction", R"({"Seal": {"Width": 150.5}})", 119, 119},
        {"an integral real counts", R"({"Seal": {"Width": 150.0}})", 150, 119},
        {"zero counts as unset", R"({"Seal": {"Width": 0, "Height": 0}})", 119, 119},
        {"a negative size counts as unset", R"({"Seal": {"Width": -5, "Height": -119}})", 119, 119},
        {"beyond an int", R"({"Seal": {"Width": 1e12}})", 119, 119},
        {"boolean", R"({"Seal": {"Width": true}})", 119, 119},
        {"Seal is not an object", R"({"Seal": [150, 150]})", 119, 119},
        {"root is an array", R"([{"Seal": {"Width": 150}}])", 119, 119},
        {"no Seal member", R"({"Other": {"Width": 150}})", 119, 119},
        {"invalid JSON", R"({"Seal": {"Width": 150,)", 119, 119},
        {"empty file", "", 119, 119},
        {"no file", nullptr, 119, 119},
    };
    for (const row& r : rows) {
        // One directory per row, so that the row without a file does not find the one written by
        // the row before.
        scratch_config config;
        if (r.json != nullptr) write_client_config(config, r.json);
        // Without Reload the shared instance would still answer with the sizes of the previous
        // row.
        ConfigurationReader* reader = ConfigurationReader::Instance()->Reload();
        EXPECT_EQ(reader->GetDefaultSealWidth(), r.width) << r.why;
        EXPECT_EQ(reader->GetDefaultSealHeight(), r.height) << r.why;
    }
}

TEST(ConfigurationReader, FileIsFoundLikeTheLogConfiguration) {
    {
        scratch_config config;
        EXPECT_EQ(ConfigurationReader::GetAppClientPath(), config.dir());
        EXPECT_EQ(ConfigurationReader::GetAppClientFilePath(), config.dir() + "/AppSealClient.json");
    }
    // The block above has already unset the variable. A final slash is not doubled, while the
    // scratch path, which has none, gets one before the file name.
    setenv("QUENZ_SEALCLIENT_INSTALL_PREFIX", "/some/dir/", 1);
    EXPECT_EQ(ConfigurationReader::GetAppClientFilePath(), "/some/dir/AppSealClient.json");
    // getenv tells an empty variable from an unset one, so both cases are tried; they must lead to
    // the same directory.
    setenv("QUENZ_SEALCLIENT_INSTALL_PREFIX", "", 1);
    EXPECT_EQ(ConfigurationReader::GetAppClientPath(), QUENZ_CONFIG_DIR_FOR_TESTS) << "empty counts as unset";
    unsetenv("QUENZ_SEALCLIENT_INSTALL_PREFIX");
    EXPECT_EQ(ConfigurationReader::GetAppClientPath(), QUENZ_CONFIG_DIR_FOR_TESTS);
}

TEST(ConfigurationReader, ReadsOnceAndKeepsItsValues) {
    scratch_config config;
    write_client_config(config, R"({"Seal": {"Width": 200, "Height": 100}})");
    ConfigurationReader* reader = ConfigurationReader::Instance()->Reload();
    EXPECT_EQ(ConfigurationReader::Instance(), reader);
    write_client_config(config, R"({"Seal": {"Width": 300}})");
    EXPECT_EQ(reader->GetDefaultSealWidth(), 200) << "a changed file is not seen without Reload";
    reader->Reload();
    EXPECT_EQ(reader->GetDefaultSealWidth(), 300);
    // The second file has no Height, so Reload must go back to 119 and not keep the 100 read
    // before.
    EXPECT_EQ(reader->GetDefaultSealHeight(), 119);
}

TEST(ConfigurationReader, LogLines) {
    scratch_config config;
    const std::string log = config.dir() + "/reader.log";
    // The hook below captures nothing, so it can only reach a variable with static storage. It
    // also hands out a pointer into this string, which therefore must outlive the calls.
    static std::string log_path;
    log_path = log;
    qvlog_init();
    qvlog_set_level(QVLOG_LEVEL_VERBOSE);
    // No colour codes and one format for all levels, so that the plain substrings below can match.
    qvlog_set_log_color_enabled(false);
    for (unsigned level = 0; level <= QVLOG_LEVEL_VERBOSE; ++level) qvlog_set_format(level, 1);
    qvlog_set_get_output_path_hook([] { return log_path.c_str(); });
    // The order gives both failures in one log: this Reload finds no file, the next one finds text
    // that does not parse.
    ConfigurationReader::Instance()->Reload();
    write_client_config(config, "{ not json");
    ConfigurationReader::Instance()->Reload();
    qvlog_deinit();
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("[_GetAppClientPath] QUENZ_SEALCLIENT_INSTALL_PREFIX: " + config.dir()),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[_LoadConfigurationFile] Fail to open config file from " + config.dir() +
                        "/AppSealClient.json"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[_LoadConfigurationFile] Loaded config data from " + config.dir() +
                        "/AppSealClient.json, content: \n{ not json"),
              std::string::npos)
        << text;
    // The parser's own wording after "because: " is left out of the comparison.
    EXPECT_NE(text.find("[ERROR]   [Reload] Fail to parse JSON from config file, because: "),
              std::string::npos)
        << text;
}

TEST(ConfigurationReader, ReleaseAndRebuild) {
    scratch_config config;
    write_client_config(config, R"({"Seal": {"Height": 77}})");
    ConfigurationReader::ReleaseInstance();
    // No Reload here: building the instance must read the file by itself.
    EXPECT_EQ(ConfigurationReader::Instance()->GetDefaultSealHeight(), 77) << "a new instance reads the file";
    ConfigurationReader::ReleaseInstance();
    ConfigurationReader::ReleaseInstance();  // twice is harmless
}

}  // namespace
