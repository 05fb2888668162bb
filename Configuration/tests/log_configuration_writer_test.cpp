// LogConfigurationWriter on a scratch configuration directory: members set
// in one document and written once, everything else kept, a file that does
// not parse kept as .bak, and a failed save that changes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "LogConfigurationWriter.h"
#include "config_test_support.h"
#include "qv/base/json_reader.h"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Json::Value parse(const std::string& text) {
    Json::Value root;
    std::string errors;
    EXPECT_TRUE(qv::base::read_json(text, root, errors)) << errors << text;
    return root;
}

class LogConfigurationWriterTest : public ::testing::Test {
protected:
    std::string file() const { return config.dir() + "/AppSealLogConfig.json"; }
    scratch_config config;
};

TEST_F(LogConfigurationWriterTest, SetsThreeMembersOfEachModuleAndKeepsTheRest) {
    config.write(R"({"Other": {"Enabled": true, "Extra": [1, 2]},
                     "A": {"Enabled": true, "Level": 3, "Path": "/old", "Keep": "me"},
                     "B": [1, 2, 3], "Top": 7})");
    LogConfigurationWriter writer("A");
    writer.SetLogEnabled(false);
    writer.SetLogLevel(1);
    writer.SetLogPath("");
    writer.SetModuleName("B");
    writer.SetLogEnabled(true);
    writer.SetLogLevel(5);
    writer.SetLogPath("/var/log/日志");
    writer.SetModuleName("C");
    writer.SetLogLevel(2);
    EXPECT_NE(read_file(file()).find("/old"), std::string::npos) << "nothing written before Save";
    ASSERT_TRUE(writer.Save());

    const Json::Value root = parse(read_file(file()));
    EXPECT_EQ(root["A"], parse(R"({"Enabled": false, "Level": 1, "Path": "", "Keep": "me"})"));
    EXPECT_EQ(root["B"], parse(R"({"Enabled": true, "Level": 5, "Path": "/var/log/日志"})"))
        << "an entry that is no object is replaced";
    EXPECT_EQ(root["C"], parse(R"({"Level": 2})"));
    EXPECT_EQ(root["Other"], parse(R"({"Enabled": true, "Extra": [1, 2]})"));
    EXPECT_EQ(root["Top"], 7);
    EXPECT_NE(read_file(file()).find("日志"), std::string::npos) << "UTF-8 text, not escapes";
    EXPECT_FALSE(std::filesystem::exists(file() + ".bak"));
}

// A missing file, and a top level that is no object, start from an empty
// object; a new file is 0644, an existing one keeps its mode.
TEST_F(LogConfigurationWriterTest, MissingFileOrOtherTopLevelAndModes) {
    {
        LogConfigurationWriter writer("M");
        writer.SetLogEnabled(true);
        ASSERT_TRUE(writer.Save());
    }
    EXPECT_EQ(parse(read_file(file())), parse(R"({"M": {"Enabled": true}})"));
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    config.write("[1, 2]");
    ASSERT_EQ(::chmod(file().c_str(), 0600), 0);
    {
        LogConfigurationWriter writer("M");
        writer.SetLogLevel(4);
        ASSERT_TRUE(writer.Save());
    }
    EXPECT_EQ(parse(read_file(file())), parse(R"({"M": {"Level": 4}})"));
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Text that does not parse is kept beside the file before it is replaced.
TEST_F(LogConfigurationWriterTest, AnUnparsableFileIsKeptAsBak) {
    const std::string broken = R"({"M": {"Enabled": true, "Level": )";
    config.write(broken);
    LogConfigurationWriter writer("M");
    writer.SetLogPath("/logs");
    ASSERT_TRUE(writer.Save());
    EXPECT_EQ(read_file(file() + ".bak"), broken);
    const Json::Value root = parse(read_file(file()));
    EXPECT_EQ(root["M"]["Path"], "/logs");
}

// A directory where the file belongs, or a directory that cannot be
// written: Save fails and leaves what was there, without stray files.
TEST_F(LogConfigurationWriterTest, AFailedSaveChangesNothing) {
    ASSERT_TRUE(std::filesystem::create_directory(file()));
    {
        LogConfigurationWriter writer("M");
        writer.SetLogEnabled(true);
        EXPECT_FALSE(writer.Save());
    }
    EXPECT_TRUE(std::filesystem::is_directory(file()));
    ASSERT_TRUE(std::filesystem::remove(file()));

    if (::geteuid() != 0) {  // root writes anywhere
        config.write(R"({"M": {"Enabled": false}})");
        ASSERT_EQ(::chmod(config.dir().c_str(), 0500), 0);
        LogConfigurationWriter writer("M");
        writer.SetLogEnabled(true);
        EXPECT_FALSE(writer.Save());
        ASSERT_EQ(::chmod(config.dir().c_str(), 0700), 0);
        EXPECT_EQ(parse(read_file(file())), parse(R"({"M": {"Enabled": false}})"));
    }
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(config.dir())) {
        (void)entry;
        ++entries;
    }
    EXPECT_LE(entries, 1u) << "no temporary file left";
}

}  // namespace
