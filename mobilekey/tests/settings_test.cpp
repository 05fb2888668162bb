// The service's settings file "QuenzMobileKey.json" and its reader.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Configuration/ConfigurationReader.h"
#include "install_dir.h"
#include "log_capture.h"
#include "platform_compatibility.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace {

using mobilekey_test::install_dir;

// The reader is one object for the whole process and may still hold the document of an earlier
// test, hence the Reload. The install directory and its file must be in place before the call. The
// pointer stays valid across later reloads.
ConfigurationReader* reloaded() {
    ConfigurationReader* reader = ConfigurationReader::Instance();
    reader->Reload();
    return reader;
}

// The settings that the service's start-up and requests use.
struct main_settings {
    // read_main_settings() and kDefaults fill this by position. If two fields of the same type
    // swap places here, both lists must follow, and the compiler will not notice if they don't.
    bool auto_show, use_cache, use_ssl, log_enabled;
    int cache_time_out, log_level;
    std::string log_path, topic, service_address, display_address, user_name, password;
};

// Reads whatever document is loaded now; callers reload first.
main_settings read_main_settings() {
    const ConfigurationReader* r = ConfigurationReader::Instance();
    return {r->IsAutoShowQrCode(),
            r->IsUseCache(),
            r->IsMqttUseSSL(),
            r->IsLogEnabled(),
            r->GetCacheTimeOut(),
            r->GetLogLevel(),
            r->GetLogPath(),
            r->GetMqttTopic(),
            r->GetMqttServiceAddress(),
            r->GetMqttDisplayAddress(),
            r->GetMqttUserName(),
            r->GetMqttPassword()};
}

// In field order: no automatic QR code, cache on, no SSL, log on, then -1 for both the cache
// time-out and the log level.
const main_settings kDefaults{false, true,        false,       true, -1, -1, "/tmp/QuenzMobileKey/",
                              "mk",  "0.0.0.0:0", "0.0.0.0:0", "",   ""};

// Compares field by field so that a failure names the setting, and the trace adds the table row it
// came from.
void expect_settings(const main_settings& got, const main_settings& want, const char* why) {
    SCOPED_TRACE(why);
    EXPECT_EQ(got.auto_show, want.auto_show);
    EXPECT_EQ(got.use_cache, want.use_cache);
    EXPECT_EQ(got.use_ssl, want.use_ssl);
    EXPECT_EQ(got.log_enabled, want.log_enabled);
    EXPECT_EQ(got.cache_time_out, want.cache_time_out);
    EXPECT_EQ(got.log_level, want.log_level);
    EXPECT_EQ(got.log_path, want.log_path);
    EXPECT_EQ(got.topic, want.topic);
    EXPECT_EQ(got.service_address, want.service_address);
    EXPECT_EQ(got.display_address, want.display_address);
    EXPECT_EQ(got.user_name, want.user_name);
    EXPECT_EQ(got.password, want.password);
}

// Each row edits a copy of the defaults and compares all twelve settings, so a row also fails when
// its file disturbs a setting it does not mention.
TEST(MobileKeySettings, FileTable) {
    struct row {
        const char* why;
        const char* json;  // nullptr: no file
        std::function<void(main_settings&)> change;
    };
    // A value of the wrong type is not converted but gives the default: the string "true" leaves
    // UseSSL false, and 0 leaves UseCache true. For integers the value counts, not the spelling:
    // 30.0 is taken as 30, but 30.5 gives -1. So does 3000000000, which is above the 32-bit limit
    // of 2147483647.
    const row rows[] = {
        {"no file", nullptr, [](main_settings&) {}},
        {"empty file", "", [](main_settings&) {}},
        {"Topic \"\" takes the default", R"({"MQTT": {"Topic": ""}})", [](main_settings&) {}},
        {"UseSSL as the string \"true\"", R"({"MQTT": {"UseSSL": "true"}})", [](main_settings&) {}},
        {"UseSSL true", R"({"MQTT": {"UseSSL": true}})", [](main_settings& s) { s.use_ssl = true; }},
        {"CacheTimeOut 30.5 is not an integer", R"({"Global": {"CacheTimeOut": 30.5}})",
         [](main_settings&) {}},
        {"CacheTimeOut 30.0 is", R"({"Global": {"CacheTimeOut": 30.0}})",
         [](main_settings& s) { s.cache_time_out = 30; }},
        {"CacheTimeOut beyond 32 bits", R"({"Global": {"CacheTimeOut": 3000000000}})", [](main_settings&) {}},
        {"UseCache as 0", R"({"Global": {"UseCache": 0}})", [](main_settings&) {}},
        {"Level 3", R"({"Log": {"Level": 3}})", [](main_settings& s) { s.log_level = 3; }},
        {"Path without a slash is kept as written", R"({"Log": {"Path": "/var/log/mk"}})",
         [](main_settings& s) { s.log_path = "/var/log/mk"; }},
        {"Enabled false", R"({"Log": {"Enabled": false}})", [](main_settings& s) { s.log_enabled = false; }},
        {"a section that is not an object", R"({"MQTT": ["Topic", "x"], "Log": {"Level": 2}})",
         [](main_settings& s) { s.log_level = 2; }},
        {"a root that is not an object", R"([{"MQTT": {"Topic": "x"}}])", [](main_settings&) {}},
        {"keys of the wrong section", R"({"Global": {"Topic": "x"}, "MQTT": {"AutoShow": true}})",
         [](main_settings&) {}},
        {"unknown sections and keys are ignored", R"({"Other": {}, "MQTT": {"Topic": "t9", "Extra": 1}})",
         [](main_settings& s) { s.topic = "t9"; }},
        // Keys before the error would parse; none of them is taken.
        {"malformed: every default", R"({"MQTT": {"Topic": "half", "Password": "p1")", [](main_settings&) {}},
        {"comments, as the default reader settings allow",
         "// settings\n{\"MQTT\": {\"UserName\": \"u1\" /* who */}}",
         [](main_settings& s) { s.user_name = "u1"; }},
        {"Chinese text", R"({"MQTT": {"UserName": "用户"}})", [](main_settings& s) { s.user_name = "用户"; }},
    };
    for (const row& r : rows) {
        // A new directory for each row, so the row without a file cannot find the one written by
        // another row.
        install_dir dir;
        if (r.json != nullptr) dir.write(r.json);
        reloaded();
        main_settings want = kDefaults;
        r.change(want);
        expect_settings(read_main_settings(), want, r.why);
    }
}

// Every getter reads its own key: each key set to a value of its own.
TEST(MobileKeySettings, EveryGetterReadsItsKey) {
    install_dir dir;
    // The integers under "Global" run from 100 to 114 without a repeat, so a getter that reads its
    // neighbour's key returns a wrong number. A new setting needs a value of its own here as well
    // as a row below.
    dir.write(R"({
      "Global": {"AutoShow": true, "AllowChangeAutoShow": true, "UseCache": false, "CacheTimeOut": 100,
                 "EnableLoadingUI": false, "GetAllDevicesTimeOut": 101, "ReadCertTimeOut": 102,
                 "SignTimeOut": 103, "DecryptTimeOut": 104, "GetPwdRetryNumberTimeOut": 105,
                 "CreateDataTimeOut": 106, "ReadDataTimeOut": 107, "WriteDataTimeOut": 108,
                 "DeleteDataTimeOut": 109, "GetDataLengthTimeOut": 110, "VerifyPwdTimeOut": 111,
                 "ChangePwdTimeOut": 112, "UnlockUserPwdTimeOut": 113, "PairingTimeOut": 114},
      "Log": {"Enabled": false, "Level": 4, "Path": "/p/log/"},
      "MQTT": {"ServiceAddress": "10.0.0.1:1883", "DisplayAddress": "10.0.0.2:8883", "Topic": "tp",
               "UserName": "un", "Password": "pw", "UseSSL": true}})");
    // Kept for both halves of the test: the second reload changes what this same object returns.
    const ConfigurationReader* r = reloaded();
    using C = ConfigurationReader;
    // The getters are called through member pointers. key only labels a failure; it does not
    // choose what is read.
    struct int_row {
        const char* key;
        int (C::*get)() const;
        int value, fallback;
    };
    const int_row ints[] = {
        {"CacheTimeOut", &C::GetCacheTimeOut, 100, -1},
        {"GetAllDevicesTimeOut", &C::GetGlobalGetAllDevicesTimeOut, 101, 8},
        {"ReadCertTimeOut", &C::GetGlobalReadCertTimeOut, 102, 10},
        {"SignTimeOut", &C::GetGlobalSignTimeOut, 103, 60},
        {"DecryptTimeOut", &C::GetGlobalDecryptTimeOut, 104, 60},
        {"GetPwdRetryNumberTimeOut", &C::GetGlobalGetPwdRetryNumberTimeOut, 105, 4},
        {"CreateDataTimeOut", &C::GetGlobalCreateDataTimeOut, 106, 60},
        {"ReadDataTimeOut", &C::GetGlobalReadDataTimeOut, 107, 10},
        {"WriteDataTimeOut", &C::GetGlobalWriteDataTimeOut, 108, 60},
        {"DeleteDataTimeOut", &C::GetGlobalDeleteDataTimeOut, 109, 60},
        {"GetDataLengthTimeOut", &C::GetGlobalGetDataLengthTimeOut, 110, 4},
        {"VerifyPwdTimeOut", &C::GetGlobalVerifyPwdTimeOut, 111, 4},
        {"ChangePwdTimeOut", &C::GetGlobalChangePwdTimeOut, 112, 4},
        {"UnlockUserPwdTimeOut", &C::GetGlobalUnlockUserPwdTimeOut, 113, 4},
        {"PairingTimeOut", &C::GetGlobalPairingTimeOut, 114, 600},
        {"Level", &C::GetLogLevel, 4, -1},
    };
    // There is no fallback column because each value here is the opposite of its default, which
    // the second half checks as !row.value. A row whose value equals its default would break that
    // check.
    struct bool_row {
        const char* key;
        bool (C::*get)() const;
        bool value;
    };
    const bool_row bools[] = {
        {"AutoShow", &C::IsAutoShowQrCode, true}, {"AllowChangeAutoShow", &C::IsAllowChangeAutoShow, true},
        {"UseCache", &C::IsUseCache, false},      {"EnableLoadingUI", &C::IsLoadingUIEnabled, false},
        {"Enabled", &C::IsLogEnabled, false},     {"UseSSL", &C::IsMqttUseSSL, true},
    };
    // The getters return strings by value, so a result does not depend on the document staying
    // loaded.
    struct string_row {
        const char* key;
        std::string (C::*get)() const;
        const char* value;
        const char* fallback;
    };
    const string_row strings[] = {
        {"Path", &C::GetLogPath, "/p/log/", "/tmp/QuenzMobileKey/"},
        {"ServiceAddress", &C::GetMqttServiceAddress, "10.0.0.1:1883", "0.0.0.0:0"},
        {"DisplayAddress", &C::GetMqttDisplayAddress, "10.0.0.2:8883", "0.0.0.0:0"},
        {"Topic", &C::GetMqttTopic, "tp", "mk"},
        {"UserName", &C::GetMqttUserName, "un", ""},
        {"Password", &C::GetMqttPassword, "pw", ""},
    };
    for (const int_row& row : ints) EXPECT_EQ((r->*row.get)(), row.value) << row.key;
    for (const bool_row& row : bools) EXPECT_EQ((r->*row.get)(), row.value) << row.key;
    for (const string_row& row : strings) EXPECT_EQ((r->*row.get)(), row.value) << row.key;

    // And each falls back to its own default.
    dir.write("{}");
    // An empty object is valid JSON, so these defaults come from absent keys and not from a file
    // that failed to parse.
    reloaded();
    for (const int_row& row : ints) EXPECT_EQ((r->*row.get)(), row.fallback) << row.key;
    for (const bool_row& row : bools) EXPECT_EQ((r->*row.get)(), !row.value) << row.key;
    for (const string_row& row : strings) EXPECT_EQ((r->*row.get)(), row.fallback) << row.key;
}

std::vector<std::string> g_reports;
// Keeps one entry for each report, so that the table can tell a prefix that was refused for its
// length from one that was merely unset.
void record_report(const char* expression, const char*, unsigned) {
    g_reports.push_back(expression);
}

TEST(MobileKeySettings, InstallPrefix) {
    quenz::test::temp_dir dir("mk_prefix");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything reads it.
    std::ofstream(dir / "QuenzMobileKey.json") << R"({"MQTT": {"Topic": "from-prefix"}})";
    quenz_mobilekey_set_assert_hook(record_report);
    const std::string with_slash = dir.path() + "/";
    // The slash and 510 letters make 511 bytes, and the terminating zero fills the buffer exactly.
    // One letter more, as in of512, needs 513 bytes and is reported.
    const std::string of511 = "/" + std::string(510, 'd');  // fits the 512-byte buffer
    const std::string of512 = "/" + std::string(511, 'd');
    const std::string of600 = "/" + std::string(599, 'd');
    const std::string usr_bin_file = "/usr/bin/QuenzMobileKey.json";
    // directory is the prefix as it comes back, and file is the settings path built from it. Both
    // are checked, since a trailing slash stays in the first but must not be doubled in the
    // second.
    struct row {
        const char* why;
        // Tells an unset variable from one set to the empty string; both end up at "/usr/bin".
        bool set;
        std::string value, directory, file;
        size_t reports;
    };
    const row rows[] = {
        {"unset", false, "", "/usr/bin", usr_bin_file, 0},
        {"without a slash", true, dir.path(), dir.path(), dir / "QuenzMobileKey.json", 0},
        {"with a slash", true, with_slash, with_slash, dir / "QuenzMobileKey.json", 0},
        {"empty counts as unset", true, "", "/usr/bin", usr_bin_file, 0},
        {"511 bytes", true, of511, of511, of511 + "/QuenzMobileKey.json", 0},
        {"512 bytes: reported, counts as unset", true, of512, "/usr/bin", usr_bin_file, 1},
        {"600 bytes: reported, counts as unset", true, of600, "/usr/bin", usr_bin_file, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.why);
        // A null value stands for an unset variable. The object must live for the whole iteration,
        // as the path functions below depend on the variable.
        const quenz::test::scoped_env prefix("QUENZ_MOBILEKEY_INSTALL_PREFIX",
                                             r.set ? r.value.c_str() : nullptr);
        g_reports.clear();
        EXPECT_EQ(ConfigurationReader::GetQuenzDevicesPath(), r.directory);
        // Counted before the file path is asked for, because that call depends on the prefix too
        // and could add a report of its own.
        EXPECT_EQ(g_reports.size(), r.reports);
        EXPECT_EQ(ConfigurationReader::GetConfigurationFilePath(), r.file);
    }
    // Both spellings of the directory read the same file.
    for (const std::string& value : {dir.path(), with_slash}) {
        const quenz::test::scoped_env prefix("QUENZ_MOBILEKEY_INSTALL_PREFIX", value.c_str());
        // The new prefix takes effect only with a reload, as the reader otherwise keeps the
        // document it has.
        EXPECT_EQ(reloaded()->GetMqttTopic(), "from-prefix") << value;
    }
    // The hook is shared by the whole process, so it is taken out before other tests run.
    quenz_mobilekey_set_assert_hook(nullptr);
}

TEST(MobileKeySettings, ReadOnceUntilReload) {
    install_dir dir;
    dir.write(R"({"MQTT": {"Topic": "first"}})");
    ConfigurationReader* reader = reloaded();
    // Reload works on the object in place, so Instance() still gives the same pointer.
    EXPECT_EQ(ConfigurationReader::Instance(), reader);
    // With false as the last argument the write must not bring a reload with it, or the next check
    // would already see "second".
    dir.write(R"({"MQTT": {"Topic": "second"}})", 0600, false);
    EXPECT_EQ(reader->GetMqttTopic(), "first") << "a changed file is not seen before Reload";
    reader->Reload();
    EXPECT_EQ(reader->GetMqttTopic(), "second");
    unlink(dir.file().c_str());
    // With the file gone, Reload drops the old document instead of keeping the last good one.
    reader->Reload();
    EXPECT_EQ(reader->GetMqttTopic(), "mk") << "a removed file gives the defaults again";
}

TEST(MobileKeySettings, SomethingElseAtThePathGivesDefaults) {
    install_dir dir;
    // A FIFO would block a plain open; a directory cannot be read.
    ASSERT_EQ(mkfifo(dir.file().c_str(), 0600), 0);
    // Nothing ever writes to the FIFO, so a reader that opened it in blocking mode would hang the
    // test here instead of failing it.
    EXPECT_EQ(reloaded()->GetMqttTopic(), "mk");
    // The FIFO has to go first, since mkdir fails on a path that exists.
    unlink(dir.file().c_str());
    ASSERT_EQ(mkdir(dir.file().c_str(), 0700), 0);
    EXPECT_EQ(reloaded()->GetMqttTopic(), "mk");
    // unlink does not remove a directory, so this one needs rmdir.
    rmdir(dir.file().c_str());
}

TEST(MobileKeySettings, WarnsOfAFileOthersMayRead) {
    install_dir dir;
    mobilekey_test::log_capture log(dir / "reader.log");
    struct row {
        const char* why;
        mode_t mode;
        bool warned;
    };
    // Only the read bits of group and others count. 0640 and 0604 each have one set, while 0620
    // gives the group write access without read access and draws no warning.
    const row rows[] = {
        {"owner only", 0600, false},
        {"group may read", 0640, true},
        {"others may read", 0604, true},
        {"group may write only", 0620, false},
    };
    for (const row& r : rows) {
        dir.write(R"({"MQTT": {"Password": "secret-pw-1"}})", r.mode);
        // Cleared after the write and just before the reload, so that the counts below cover this
        // one reload.
        log.clear();
        // The warning does not stop the file from being used.
        EXPECT_EQ(reloaded()->GetMqttPassword(), "secret-pw-1") << r.why << ": still read";
        const std::string text = log.text();
        EXPECT_EQ(log.count("may be read by other users"), r.warned ? 1u : 0u) << r.why << ":\n" << text;
        EXPECT_EQ(text.find("secret-pw-1"), std::string::npos) << "the password is never logged";
    }
    // The text breaks off after a comma, so the password stands in the part that was read before
    // the error.
    dir.write(R"({"MQTT": {"Password": "secret-pw-2",)");
    log.clear();
    reloaded();
    // Exactly one warning: the parse error, with none about the file's mode beside it.
    EXPECT_EQ(log.count("[WARN]"), 1u) << log.text();
    EXPECT_EQ(log.count("is not valid JSON"), 1u) << log.text();
    EXPECT_EQ(log.text().find("secret-pw-2"), std::string::npos) << "nor any part of a broken file";
}

// Reload replaces the document while four threads read settings: each read
// sees one file or the other, never a torn value (and nothing for the
// thread sanitizer to report).
TEST(MobileKeySettings, ReloadWhileFourThreadsRead) {
    install_dir dir;
    // The two files differ in all three settings, and neither uses a default, so every value can
    // be traced to a file and a default would stand out as an error.
    const std::string a =
        R"({"MQTT": {"Topic": "topic-a", "Password": "pw-a"}, "Global": {"CacheTimeOut": 11}})";
    const std::string b =
        R"({"MQTT": {"Topic": "topic-b", "Password": "pw-b"}, "Global": {"CacheTimeOut": 22}})";
    dir.write(a);
    ConfigurationReader* reader = reloaded();
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<long> reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        // The lambda captures the locals by reference, so the threads must be joined before the
        // test returns.
        readers.emplace_back([&] {
            while (!stop.load()) {
                // The three getters are separate reads and a reload may fall between them. A topic
                // from one file with a password from the other is therefore allowed, and each
                // value is checked by itself.
                const std::string topic = reader->GetMqttTopic();
                const std::string password = reader->GetMqttPassword();
                const int time_out = reader->GetCacheTimeOut();
                // Between two files a key may be absent for no reader:
                // defaults never show up.
                if ((topic != "topic-a" && topic != "topic-b") ||
                    (password != "pw-a" && password != "pw-b") || (time_out != 11 && time_out != 22))
                    ++bad;
                ++reads;
            }
        });
    }
    // The file starts as a and even rounds write b, so each of the 200 reloads, the first
    // included, really changes the document.
    for (int i = 0; i < 200; ++i) {
        dir.write(i % 2 == 0 ? b : a, 0600, false);
        // Writing and reloading happen in turn on this one thread, so Reload finds a finished
        // file.
        reader->Reload();
    }
    // Must come before the joins, as the readers loop until they see it. Leaving the test with
    // threads still joinable would end the process, so there is no ASSERT between their start and
    // this point.
    stop.store(true);
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
    // Without a single read, the zero above would prove nothing.
    EXPECT_GT(reads.load(), 0);
}

}  // namespace
