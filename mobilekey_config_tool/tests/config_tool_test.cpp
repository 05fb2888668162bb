// QuenzMobileKeyConfigTool run as a program on files in a directory of each
// test's own: the options and their conversions, what the file keeps, the
// single atomic save (watched with strace), the failures and their exit
// statuses, the password from standard input, links (and the ones it may
// not follow), the lock that lets simultaneous runs take turns, and the
// service's own reader reading back what the tool wrote.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <json/writer.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Configuration/ConfigurationReader.h"
#include "qv/base/json_reader.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using quenz::test::temp_dir;

constexpr uid_t kNobody = 65534;

// ---- running the program ------------------------------------------------

struct run_options {
    std::string cwd;            // empty: the test's own
    std::string input;          // standard input
    bool unprivileged = false;  // as user 65534 when the test runs as root
    mode_t umask = 022;
    std::vector<std::string> wrapper;  // a program that runs the tool (strace)
    std::vector<std::string> env;      // "NAME=value" added to the environment
};

struct run_result {
    int status = -1;  // exit status; 128 + the signal that ended it
    std::string out;
    std::string err;

    std::vector<std::string> err_lines() const {
        std::vector<std::string> lines;
        std::istringstream in(err);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

bool can_run_unprivileged() {
    return ::geteuid() != 0 || std::string(QUENZ_SETPRIV).size() > 0;
}

run_result run_tool(const std::vector<std::string>& args, const run_options& options = {}) {
    ::signal(SIGPIPE, SIG_IGN);  // a tool that never reads its input
    std::vector<std::string> command = options.wrapper;
    if (options.unprivileged && ::geteuid() == 0)
        command.insert(command.end(), {QUENZ_SETPRIV, "--reuid=65534", "--regid=65534", "--clear-groups"});
    command.push_back(QUENZ_CONFIG_TOOL);
    command.insert(command.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    std::vector<std::string> environment = options.env;
    for (char** e = environ; *e != nullptr; ++e) environment.push_back(*e);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(&entry[0]);
    envp.push_back(nullptr);

    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << strerror(errno);
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        if (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0) ::_exit(126);
        ::umask(options.umask);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    for (size_t done = 0; done < options.input.size();) {
        const ssize_t n = ::write(in[1], options.input.data() + done, options.input.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(in[1]);

    run_result result;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    for (int open_pipes = 2; open_pipes > 0;) {
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_pipes;
            }
        }
    }
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return result;
}

// ---- files and documents ------------------------------------------------

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

Json::Value parse(const std::string& text) {
    Json::Value root;
    std::string errors;
    EXPECT_TRUE(qv::base::read_json(text, root, errors)) << errors << text;
    return root;
}

// The names in `dir` (a temporary file left behind shows here).
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Every key the tool writes holds a value of another type or another value
// than any case below sets, beside members the tool must keep.
const char* const kStart = R"({
  "Global": {"AutoShow": "no", "AllowChangeAutoShow": 5, "UseCache": "x", "EnableLoadingUI": [],
             "CacheTimeOut": "30", "SignTimeOut": 77, "ReadCertTimeOut": 11},
  "Log": {"Enabled": "y", "Level": 9.5, "Path": 1, "Keep": {"nested": [1, 2]}},
  "MQTT": {"Topic": 7, "UserName": null, "Password": false, "DisplayAddress": 1,
           "ServiceAddress": 2, "UseSSL": "ssl", "Extra": "kept"},
  "Other": {"a": "文字", "b": null}
})";

class ConfigTool : public ::testing::Test {
protected:
    std::string file(const std::string& name = "QuenzMobileKey.json") const { return dir / name; }
    std::string filename_arg(const std::string& name = "QuenzMobileKey.json") const {
        return "-filename=" + file(name);
    }
    temp_dir dir{"mk_config_tool"};
};

// ---- conversions and keys -----------------------------------------------

TEST_F(ConfigTool, EachOptionSetsItsKeyWithItsConversion) {
    struct row {
        std::vector<std::string> args;
        const char* section;
        const char* key;
        Json::Value expected;
    };
    const row rows[] = {
        {{"-topic=t1"}, "MQTT", "Topic", "t1"},
        {{"-topic="}, "MQTT", "Topic", ""},  // the empty text is written as it is
        {{"-topic=a", "-topic=b"}, "MQTT", "Topic", "b"},
        {{"-username=用户 u"}, "MQTT", "UserName", "用户 u"},
        {{"-password=p=w d"}, "MQTT", "Password", "p=w d"},
        {{"-password=-x"}, "MQTT", "Password", "-x"},
        {{"-display-address=10.0.0.2:1883"}, "MQTT", "DisplayAddress", "10.0.0.2:1883"},
        {{"-service-address=127.0.0.1:1884"}, "MQTT", "ServiceAddress", "127.0.0.1:1884"},
        {{"-log-path=/var/log/mk/"}, "Log", "Path", "/var/log/mk/"},
        {{"-use-ssl"}, "MQTT", "UseSSL", true},
        {{"-use-ssl=1"}, "MQTT", "UseSSL", false},
        {{"-use-cache=false"}, "Global", "UseCache", false},
        {{"-use-cache=true"}, "Global", "UseCache", true},
        {{"-auto-show"}, "Global", "AutoShow", true},
        {{"-auto-show=TRUE"}, "Global", "AutoShow", false},
        {{"-allow-change-auto-show=true"}, "Global", "AllowChangeAutoShow", true},
        {{"-enable-log=yes"}, "Log", "Enabled", false},
        {{"-enable-log"}, "Log", "Enabled", true},
        {{"-enable-loading-ui"}, "Global", "EnableLoadingUI", true},
        {{"-enable-loading-ui=false"}, "Global", "EnableLoadingUI", false},
        {{"-cache-timeout=abc"}, "Global", "CacheTimeOut", 0},
        {{"-cache-timeout=15s"}, "Global", "CacheTimeOut", 15},
        {{"-cache-timeout= -2147483648"}, "Global", "CacheTimeOut", Json::Int(-2147483647 - 1)},
        {{"-log-level=-1"}, "Log", "Level", -1},
        {{"-log-level=3"}, "Log", "Level", 3},
        {{"-log-level"}, "Log", "Level", 0},  // "true" holds no number
    };
    for (const row& r : rows) {
        const std::string why = ::testing::PrintToString(r.args);
        write_file(file(), kStart);
        std::vector<std::string> args{filename_arg()};
        args.insert(args.end(), r.args.begin(), r.args.end());
        const run_result result = run_tool(args);
        EXPECT_EQ(result.status, 0) << why << result.err;
        EXPECT_EQ(result.err, "") << why;
        EXPECT_EQ(result.out, "") << why;

        Json::Value expected = parse(kStart);
        expected[r.section][r.key] = r.expected;
        const Json::Value got = parse(read_file(file()));
        EXPECT_EQ(got, expected) << why;
        // Json::Value compares 15 and 15.0 alike; the service takes only
        // integers, booleans and strings of the right type.
        EXPECT_EQ(got[r.section][r.key].type(), r.expected.type()) << why;
        EXPECT_EQ(mode_of(file()), 0644u) << why << ": an existing file keeps its mode";
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"QuenzMobileKey.json"}) << why;
    }
}

// A missing file is made 0600 whatever the umask, holding only the keys
// given; missing sections and keys of an existing file are created.
TEST_F(ConfigTool, MissingFileAndMissingSectionsAreCreated) {
    for (const mode_t mask : {mode_t(022), mode_t(0), mode_t(077)}) {
        const std::string name = "new" + std::to_string(mask) + ".json";
        run_options options;
        options.umask = mask;
        const run_result result = run_tool({filename_arg(name), "-use-ssl", "-topic=t"}, options);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(read_file(file(name)),
                  "{\n\t\"MQTT\" : \n\t{\n\t\t\"Topic\" : \"t\",\n\t\t\"UseSSL\" : true\n\t}\n}")
            << "umask " << mask;
        EXPECT_EQ(mode_of(file(name)), 0600u) << "umask " << mask;
    }

    const std::string start = R"({"Global": {"SignTimeOut": 33}, "Extra": [1, {"a": null}], "Log": {}})";
    write_file(file(), start, 0640);
    const run_result result = run_tool({filename_arg(), "-log-level=2", "-topic=t", "-use-cache=false"});
    EXPECT_EQ(result.status, 0) << result.err;
    Json::Value expected = parse(start);
    expected["Global"]["UseCache"] = false;
    expected["Log"]["Level"] = 2;
    expected["MQTT"]["Topic"] = "t";
    EXPECT_EQ(parse(read_file(file())), expected);
    EXPECT_EQ(mode_of(file()), 0640u);
}

// The same five options in any order give the bytes of jsoncpp's default
// stream writer over the document with all five set.
TEST_F(ConfigTool, OptionsInAnyOrderGiveOneDocument) {
    const std::string start =
        R"({"MQTT": {"Topic": "old", "Password": "keep"}, "Global": {"SignTimeOut": 60}})";
    const std::vector<std::string> table_order{"-topic=t", "-username=u", "-auto-show", "-cache-timeout=30",
                                               "-log-level=4"};
    const std::vector<std::string> shuffled{"-log-level=4", "-auto-show", "-topic=t", "-cache-timeout=30",
                                            "-username=u"};
    Json::Value expected = parse(start);
    expected["MQTT"]["Topic"] = "t";
    expected["MQTT"]["UserName"] = "u";
    expected["Global"]["AutoShow"] = true;
    expected["Global"]["CacheTimeOut"] = 30;
    expected["Log"]["Level"] = 4;
    const std::string reference = Json::writeString(Json::StreamWriterBuilder(), expected);

    for (const auto& order : {table_order, shuffled}) {
        write_file(file(), start);
        std::vector<std::string> args{filename_arg()};
        args.insert(args.end(), order.begin(), order.end());
        const run_result result = run_tool(args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(read_file(file()), reference) << ::testing::PrintToString(order);
    }
}

// Every key the tool writes reads back through the service's own reader
// with its type; the keys the tool never writes keep their values.
TEST_F(ConfigTool, TheServiceReadsBackWhatItWrote) {
    write_file(file(), R"({"Global": {"SignTimeOut": 33, "GetAllDevicesTimeOut": 9}})", 0600);
    const run_result result = run_tool({filename_arg(), "-topic=t1", "-username=u2", "-password=p3",
                                        "-display-address=10.0.0.2:1883", "-service-address=127.0.0.1:1884",
                                        "-log-path=/var/log/mk/", "-use-ssl", "-use-cache=false",
                                        "-auto-show", "-allow-change-auto-show=true", "-enable-log=false",
                                        "-enable-loading-ui=false", "-cache-timeout=42", "-log-level=3"});
    ASSERT_EQ(result.status, 0) << result.err;

    ConfigurationReader* reader = ConfigurationReader::Instance();
    {
        const quenz::test::scoped_env prefix("QUENZ_MOBILEKEY_INSTALL_PREFIX", dir.path().c_str());
        reader->Reload();
    }
    EXPECT_EQ(reader->GetMqttTopic(), "t1");
    EXPECT_EQ(reader->GetMqttUserName(), "u2");
    EXPECT_EQ(reader->GetMqttPassword(), "p3");
    EXPECT_EQ(reader->GetMqttDisplayAddress(), "10.0.0.2:1883");
    EXPECT_EQ(reader->GetMqttServiceAddress(), "127.0.0.1:1884");
    EXPECT_EQ(reader->GetLogPath(), "/var/log/mk/");
    EXPECT_TRUE(reader->IsMqttUseSSL());
    EXPECT_FALSE(reader->IsUseCache());
    EXPECT_TRUE(reader->IsAutoShowQrCode());
    EXPECT_TRUE(reader->IsAllowChangeAutoShow());
    EXPECT_FALSE(reader->IsLogEnabled());
    EXPECT_FALSE(reader->IsLoadingUIEnabled());
    EXPECT_EQ(reader->GetCacheTimeOut(), 42);
    EXPECT_EQ(reader->GetLogLevel(), 3);
    EXPECT_EQ(reader->GetGlobalSignTimeOut(), 33);
    EXPECT_EQ(reader->GetGlobalGetAllDevicesTimeOut(), 9);
    EXPECT_EQ(reader->GetGlobalReadCertTimeOut(), 10) << "a time-out the file never held";
}

// ---- what leaves the file untouched --------------------------------------

TEST_F(ConfigTool, NothingToSetLeavesTheFileAlone) {
    // Laid out as no writer would, and not JSON: neither is read or changed.
    const std::string odd = "{ \"MQTT\" : {\"Topic\":\"a\"} }  \n// note\n";
    write_file(file("odd.json"), odd);
    write_file(file("broken.json"), "x");
    const std::vector<std::vector<std::string>> cases{
        {filename_arg("odd.json")},
        {filename_arg("odd.json"), "-tpoic=x", "-Topic=y", "-enable-console"},  // unknown options
        {filename_arg("broken.json")},
        {filename_arg("absent.json")},
    };
    for (const auto& args : cases) {
        const run_result result = run_tool(args);
        EXPECT_EQ(result.status, 0) << ::testing::PrintToString(args);
        EXPECT_EQ(result.err, "") << ::testing::PrintToString(args);
    }
    EXPECT_EQ(read_file(file("odd.json")), odd);
    EXPECT_EQ(read_file(file("broken.json")), "x");
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"broken.json", "odd.json"}));
}

TEST_F(ConfigTool, NoFilenameExits255AndTouchesNothing) {
    const std::vector<std::vector<std::string>> cases{{}, {"-topic=x"}, {"-file=a.json", "-auto-show"}};
    for (const auto& args : cases) {
        run_options options;
        options.cwd = dir.path();
        const run_result result = run_tool(args, options);
        EXPECT_EQ(result.status, 255) << ::testing::PrintToString(args);
        EXPECT_EQ(result.err_lines(),
                  std::vector<std::string>{"QuenzMobileKeyConfigTool: The argument `filename` is required."});
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{});
    }
}

// "-filename" alone reads as the value "true": a file of that name in the
// working directory.
TEST_F(ConfigTool, FilenameWithoutValueNamesAFileTrue) {
    run_options options;
    options.cwd = dir.path();
    const run_result result = run_tool({"-filename", "-topic=x"}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"true"});
    EXPECT_EQ(parse(read_file(file("true"))), parse(R"({"MQTT": {"Topic": "x"}})"));
    EXPECT_EQ(mode_of(file("true")), 0600u);
}

// ---- failures -------------------------------------------------------------

// An integer beyond 32 bits fails its own step; the others are set and
// saved, and a run where nothing could be set leaves the file's bytes.
TEST_F(ConfigTool, AnIntegerBeyond32BitsFailsOnlyItsStep) {
    write_file(file(), kStart);
    run_result result = run_tool({filename_arg(), "-cache-timeout=99999999999"});
    EXPECT_EQ(result.status, 1);
    ASSERT_EQ(result.err_lines().size(), 1u) << result.err;
    EXPECT_NE(result.err.find("-cache-timeout"), std::string::npos) << result.err;
    EXPECT_EQ(read_file(file()), kStart);

    result = run_tool({filename_arg(), "-log-level=-99999999999", "-cache-timeout=2147483648", "-topic=x"});
    EXPECT_EQ(result.status, 1);
    const std::vector<std::string> lines = result.err_lines();
    ASSERT_EQ(lines.size(), 2u) << result.err;
    EXPECT_NE(lines[0].find("-cache-timeout"), std::string::npos) << "the table's order: " << result.err;
    EXPECT_NE(lines[1].find("-log-level"), std::string::npos) << result.err;
    Json::Value expected = parse(kStart);
    expected["MQTT"]["Topic"] = "x";
    EXPECT_EQ(parse(read_file(file())), expected) << "neither integer key written";
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"QuenzMobileKey.json"});
}

TEST_F(ConfigTool, ASectionThatIsNoObjectFailsItsSteps) {
    struct row {
        const char* why;
        const char* start;
        std::vector<std::string> args;
        int status;
        const char* expected;             // nullptr: the bytes of `start`
        std::vector<std::string> failed;  // the options named on standard error
    };
    const row rows[] = {
        {"MQTT an array",
         R"({"MQTT": [1, "a"], "Global": {"UseCache": true}})",
         {"-topic=x", "-use-cache=false"},
         1,
         R"({"MQTT": [1, "a"], "Global": {"UseCache": false}})",
         {"-topic"}},
        {"Log a string, two of its keys",
         R"({"Log": "off"})",
         {"-log-level=2", "-enable-log", "-auto-show"},
         1,
         R"({"Log": "off", "Global": {"AutoShow": true}})",
         {"-enable-log", "-log-level"}},
        {"a top level that is an array",
         R"([1, 2])",
         {"-topic=x", "-auto-show"},
         1,
         nullptr,
         {"-topic", "-auto-show"}},
        {"a top level that is a number", "42", {"-topic=x"}, 1, nullptr, {"-topic"}},
        {"a section that is null is made an object",
         R"({"MQTT": null})",
         {"-topic=x"},
         0,
         R"({"MQTT": {"Topic": "x"}})",
         {}},
    };
    for (const row& r : rows) {
        write_file(file(), r.start);
        std::vector<std::string> args{filename_arg()};
        args.insert(args.end(), r.args.begin(), r.args.end());
        const run_result result = run_tool(args);
        EXPECT_EQ(result.status, r.status) << r.why;
        const std::vector<std::string> lines = result.err_lines();
        ASSERT_EQ(lines.size(), r.failed.size()) << r.why << ": " << result.err;
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].rfind("QuenzMobileKeyConfigTool: " + r.failed[i] + ": ", 0), 0u)
                << r.why << ": " << lines[i];
        if (r.expected == nullptr)
            EXPECT_EQ(read_file(file()), r.start) << r.why;
        else
            EXPECT_EQ(parse(read_file(file())), parse(r.expected)) << r.why;
    }
}

// Text that is not one JSON value is refused with 2 and left byte for
// byte; nothing of it (a password) is shown: text after the value or a key
// given twice would be lost on saving, and nesting beyond the reader's
// limit once ended the tool. Blanks alone, or nothing, hold no setting and
// are written over.
TEST_F(ConfigTool, AFileThatIsNotJsonIsRefused) {
    const std::string deep = std::string(2000, '[') + std::string(2000, ']');
    const std::string refused[] = {
        "x",
        R"({"MQTT": {"Password": "s3cret", "Topic": "a")",
        R"({"MQTT": {"Password": "s3cret"} "Log": {}})",
        "\xff\xfe{}",
        R"({"MQTT": {"Password": "s3cret"}}garbage)",
        R"({"MQTT": {"Password": "s3cret"}} {"Log": {}})",
        R"({"MQTT": {"Password": "s3cret", "Topic": "a", "Topic": "b"}})",
        R"({"MQTT": {"Password": "s3cret"}, "MQTT": {"Topic": "b"}})",
        R"({"MQTT": {"Password": "s3cret"}, "Deep": )" + deep + "}",
        deep,
    };
    for (const std::string& text : refused) {
        write_file(file(), text, 0600);
        const run_result result = run_tool({filename_arg(), "-topic=t", "-auto-show"});
        const std::string why = text.substr(0, 80);
        EXPECT_EQ(result.status, 2) << why;
        EXPECT_EQ(result.err_lines().size(), 1u) << why << ": " << result.err;
        EXPECT_NE(result.err.find(file()), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("s3cret"), std::string::npos) << result.err;
        EXPECT_EQ(read_file(file()), text) << why;
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"QuenzMobileKey.json"}) << why;
    }
    for (const char* blank : {"", "\n", " \t\r\n\n"}) {
        write_file(file(), blank, 0600);
        const run_result result = run_tool({filename_arg(), "-topic=t"});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(parse(read_file(file())), parse(R"({"MQTT": {"Topic": "t"}})"));
    }
}

// A text value that is not UTF-8 (Latin-1 or GBK from a terminal, a cut
// sequence) would be saved as U+FFFD, a different value: the run is
// refused with 1 and one line naming the option, and the file is left as
// it was, even where other options were fine.
TEST_F(ConfigTool, ATextThatIsNotUtf8IsRefused) {
    struct row {
        std::vector<std::string> args;
        const char* input;
        const char* option;
    };
    const row rows[] = {
        {{"-topic=caf\xe9"}, "", "-topic"},
        {{"-username=\xd3\xc3\xbb\xa7"}, "", "-username"},  // GBK
        {{"-use-ssl", "-display-address=10.0.0.2:1883\xc3"}, "", "-display-address"},
        {{"-service-address=\xc0\xae"}, "", "-service-address"},  // an overlong form
        {{"-log-path=/var/\xed\xa0\x80"}, "", "-log-path"},       // a surrogate
        {{"-auto-show", "-password=-"}, "p\xffw\n", "-password"},
    };
    for (const row& r : rows) {
        const std::string why = ::testing::PrintToString(r.args);
        write_file(file(), kStart);
        std::vector<std::string> args{filename_arg()};
        args.insert(args.end(), r.args.begin(), r.args.end());
        run_options options;
        options.input = r.input;
        const run_result result = run_tool(args, options);
        EXPECT_EQ(result.status, 1) << why;
        EXPECT_EQ(result.err_lines().size(), 1u) << why << ": " << result.err;
        EXPECT_EQ(result.err.rfind(std::string("QuenzMobileKeyConfigTool: ") + r.option + ": ", 0), 0u)
            << result.err;
        EXPECT_EQ(read_file(file()), kStart) << why;
        EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"QuenzMobileKey.json"}) << why;
    }
}

// Something the tool cannot read is never replaced by a file holding only
// the new keys.
TEST_F(ConfigTool, WhatCannotBeReadIsRefused) {
    ASSERT_TRUE(fs::create_directory(file("a directory")));
    ASSERT_EQ(::mkfifo(file("fifo").c_str(), 0600), 0);
    write_file(file("plain"), "{}");
    for (const std::string& path : {file("a directory"), file("fifo"), file("plain") + "/below"}) {
        const run_result result = run_tool({"-filename=" + path, "-topic=t"});
        EXPECT_EQ(result.status, 1) << path;
        EXPECT_EQ(result.err_lines().size(), 1u) << path << ": " << result.err;
    }
    EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"a directory", "fifo", "plain"}));
    EXPECT_TRUE(fs::is_empty(file("a directory")));

    if (!can_run_unprivileged()) GTEST_SKIP() << "no setpriv to leave root";
    // A file it may not read, in a directory it may write.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string kept = R"({"MQTT": {"Password": "keep", "Topic": "old"}})";
    write_file(file(), kept, 0200);
    run_options options;
    options.unprivileged = true;
    const run_result result = run_tool({filename_arg(), "-topic=t"}, options);
    EXPECT_EQ(result.status, 1);
    ASSERT_EQ(result.err_lines().size(), 1u) << result.err;
    EXPECT_NE(result.err.find("Permission denied"), std::string::npos) << result.err;
    EXPECT_EQ(read_file(file()), kept);
    EXPECT_EQ(mode_of(file()), 0200u);
    EXPECT_EQ(entries(dir.path()),
              (std::vector<std::string>{"QuenzMobileKey.json", "a directory", "fifo", "plain"}));
}

// A directory the tool may not write: the save fails with one line, the
// file is unchanged (even one the tool could write in place) and no
// temporary file is left.
TEST_F(ConfigTool, ADirectoryItMayNotWrite) {
    if (!can_run_unprivileged()) GTEST_SKIP() << "no setpriv to leave root";
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string sub = dir / "d";
    ASSERT_EQ(::mkdir(sub.c_str(), 0755), 0);
    const std::string old = R"({"Global": {"AutoShow": false}})";
    write_file(sub + "/QuenzMobileKey.json", old, 0644);
    write_file(sub + "/open.json", old, 0666);
    ASSERT_EQ(::chmod(sub.c_str(), 0555), 0);
    run_options options;
    options.unprivileged = true;
    for (const char* name : {"QuenzMobileKey.json", "open.json", "new.json"}) {
        const run_result result = run_tool({"-filename=" + sub + "/" + name, "-auto-show=true"}, options);
        EXPECT_EQ(result.status, 1) << name;
        ASSERT_EQ(result.err_lines().size(), 1u) << name << ": " << result.err;
        EXPECT_NE(result.err.find("Permission denied"), std::string::npos) << result.err;
    }
    EXPECT_EQ(read_file(sub + "/QuenzMobileKey.json"), old);
    EXPECT_EQ(read_file(sub + "/open.json"), old);
    EXPECT_EQ(entries(sub), (std::vector<std::string>{"QuenzMobileKey.json", "open.json"}));
}

// ---- the password from standard input --------------------------------------

TEST_F(ConfigTool, PasswordFromStandardInput) {
    struct row {
        const char* input;
        const char* expected;
    };
    const row rows[] = {
        {"s3cret\n", "s3cret"},
        {"s3cret\nsecond line\n", "s3cret"},
        {"no line end", "no line end"},
        {"typed on another system\r\n", "typed on another system"},
        {"\n", ""},
        {" 密码 with = and - \n", " 密码 with = and - "},
    };
    for (const row& r : rows) {
        ASSERT_TRUE(fs::remove(file("f2.json")) || !fs::exists(file("f2.json")));
        run_options options;
        options.input = r.input;
        const run_result result = run_tool({filename_arg("f2.json"), "-password=-"}, options);
        EXPECT_EQ(result.status, 0) << r.input << result.err;
        EXPECT_EQ(result.err, "") << r.input;
        EXPECT_EQ(parse(read_file(file("f2.json")))["MQTT"]["Password"], r.expected) << r.input;
        EXPECT_EQ(mode_of(file("f2.json")), 0600u);
    }

    // Nothing on standard input: that step fails, the others are saved.
    run_options options;
    options.input = "";
    const run_result result = run_tool({filename_arg("f3.json"), "-password=-", "-topic=t"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err_lines(),
              std::vector<std::string>{"QuenzMobileKeyConfigTool: -password: no password on standard input"});
    EXPECT_EQ(parse(read_file(file("f3.json"))), parse(R"({"MQTT": {"Topic": "t"}})"));
}

// ---- the save ---------------------------------------------------------------

// One new file made with O_EXCL beside the target and one rename onto it;
// the target itself never opens for writing.
TEST_F(ConfigTool, OneAtomicSave) {
    if (std::string(QUENZ_STRACE).empty()) GTEST_SKIP() << "no strace";
    write_file(file(), kStart, 0640);
    temp_dir trace_dir("mk_config_tool_trace");
    const std::string trace = trace_dir / "trace";
    run_options options;
    options.wrapper = {QUENZ_STRACE, "-f", "-o", trace, "-e", "trace=openat,rename,renameat,renameat2"};
    // LeakSanitizer stops a program that runs under ptrace.
    options.env = {"ASAN_OPTIONS=detect_leaks=0"};
    const run_result result =
        run_tool({filename_arg(), "-use-cache=true", "-topic=t", "-auto-show=false"}, options);
    if (result.status != 0 && std::regex_search(result.err, std::regex("^strace: .*ptrace")))
        GTEST_SKIP() << "strace cannot trace here: " << result.err;
    ASSERT_EQ(result.status, 0) << result.err;

    const std::regex exclusive_open("openat\\([^\"]*\"" + dir.path() +
                                    "/(\\.QuenzMobileKey\\.json\\.[^\"/]+)\"[^)]*O_EXCL");
    const std::regex any_rename("rename(at2?)?\\(");
    const std::regex rename_onto("rename(at2?)?\\(.*\"" + dir.path() +
                                 "/(\\.QuenzMobileKey\\.json\\.[^\"/]+)\".*\"" + dir.path() +
                                 "/QuenzMobileKey\\.json\"");
    const std::regex target_written("openat\\(.*\"" + dir.path() +
                                    "/QuenzMobileKey\\.json\".*(O_WRONLY|O_RDWR|O_TRUNC)");
    std::vector<std::string> temporaries, renames;
    std::istringstream lines(read_file(trace));
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, exclusive_open)) temporaries.push_back(m[1]);
        if (std::regex_search(line, any_rename)) {
            renames.push_back(line);
            EXPECT_TRUE(std::regex_search(line, m, rename_onto)) << line;
            if (!temporaries.empty()) {
                EXPECT_EQ(m[2], temporaries.back()) << line;
            }
        }
        EXPECT_FALSE(std::regex_search(line, target_written)) << line;
    }
    EXPECT_EQ(temporaries.size(), 1u) << read_file(trace);
    EXPECT_EQ(renames.size(), 1u) << read_file(trace);

    Json::Value expected = parse(kStart);
    expected["Global"]["UseCache"] = true;
    expected["Global"]["AutoShow"] = false;
    expected["MQTT"]["Topic"] = "t";
    EXPECT_EQ(parse(read_file(file())), expected);
    EXPECT_EQ(mode_of(file()), 0640u);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"QuenzMobileKey.json"});
}

// A link stays a link and the file it names takes the change; a link to a
// file not there yet makes that file.
TEST_F(ConfigTool, LinksStayLinks) {
    struct row {
        const char* why;
        std::vector<std::pair<std::string, std::string>> links;  // name, what it points to
        const char* given;
        const char* changed;
    };
    const row rows[] = {
        {"relative", {{"link.json", "real.json"}}, "link.json", "real.json"},
        {"a chain", {{"a.json", "b.json"}, {"b.json", "real.json"}}, "a.json", "real.json"},
        {"from another directory", {{"sub/link.json", "../real.json"}}, "sub/link.json", "real.json"},
        {"absolute", {{"abs.json", "@/real.json"}}, "abs.json", "real.json"},
        {"to a file not there yet", {{"dangling.json", "made.json"}}, "dangling.json", "made.json"},
    };
    for (const row& r : rows) {
        temp_dir case_dir("mk_config_tool_links");
        ASSERT_TRUE(fs::create_directory(case_dir / "sub"));
        write_file(case_dir / "real.json", R"({"MQTT": {"Topic": "old", "Password": "keep"}})", 0640);
        for (const auto& [name, to] : r.links) {
            const std::string target = to[0] == '@' ? case_dir.path() + to.substr(1) : to;
            ASSERT_EQ(::symlink(target.c_str(), (case_dir / name).c_str()), 0) << r.why;
        }
        const run_result result = run_tool({"-filename=" + (case_dir / r.given), "-topic=t"});
        EXPECT_EQ(result.status, 0) << r.why << result.err;
        for (const auto& [name, to] : r.links) {
            EXPECT_TRUE(fs::is_symlink(case_dir / name)) << r.why << ": " << name;
        }
        const Json::Value changed = parse(read_file(case_dir / r.changed));
        EXPECT_EQ(changed["MQTT"]["Topic"], "t") << r.why;
        const bool made = std::string(r.changed) != "real.json";
        EXPECT_EQ(mode_of(case_dir / r.changed), made ? 0600u : 0640u) << r.why;
        if (made) {
            EXPECT_EQ(parse(read_file(case_dir / "real.json"))["MQTT"]["Topic"], "old") << r.why;
        } else {
            EXPECT_EQ(changed["MQTT"]["Password"], "keep") << r.why;
        }
    }
}

// A link is followed as the kernel's protected_symlinks rule would follow
// it: another user's link in a world-writable sticky directory (as /tmp)
// is refused with 1 and one line naming it, and neither the file it names
// nor the place it points to is touched; that user's link elsewhere, and
// root's own or the directory owner's link there, are followed. The tool
// runs as root; the other user's links are made with lchown.
TEST_F(ConfigTool, LinksInStickyDirectoriesAreFollowedOnlyAsTheKernelWould) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's link";
    constexpr uid_t kOther = 54321;
    struct row {
        const char* why;
        mode_t dir_mode;
        uid_t dir_owner;
        uid_t link_owner;
        bool to_missing_file;  // the link names a file not there yet
        bool followed;
    };
    const row rows[] = {
        {"another user's link in a sticky world-writable directory", 01777, 0, kOther, false, false},
        {"the same, to a file not there yet", 01777, 0, kOther, true, false},
        {"another user's link in a world-writable directory without the sticky bit", 0777, 0, kOther, false,
         true},
        {"another user's link in a sticky directory only its owner writes", 01755, 0, kOther, false, true},
        {"the directory owner's link in their sticky world-writable directory", 01777, kOther, kOther, false,
         true},
        {"root's own link there", 01777, 0, 0, false, true},
    };
    const std::string kept = R"({"MQTT": {"Topic": "old", "Password": "keep"}})";
    for (const row& r : rows) {
        temp_dir case_dir("mk_config_tool_sticky");
        const std::string shared = case_dir / "shared";
        ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
        ASSERT_EQ(::chown(shared.c_str(), r.dir_owner, r.dir_owner), 0);
        ASSERT_EQ(::chmod(shared.c_str(), r.dir_mode), 0);
        const std::string real = case_dir / "root-only.json";
        write_file(real, kept, 0600);
        const std::string missing = case_dir / "made-by-root.json";
        const std::string link = shared + "/QuenzMobileKey.json";
        ASSERT_EQ(::symlink((r.to_missing_file ? missing : real).c_str(), link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), r.link_owner, r.link_owner), 0);

        const run_result result = run_tool({"-filename=" + link, "-topic=planted"});
        EXPECT_TRUE(fs::is_symlink(link)) << r.why;
        const std::string changed = r.to_missing_file ? missing : real;
        if (r.followed) {
            EXPECT_EQ(result.status, 0) << r.why << ": " << result.err;
            EXPECT_EQ(parse(read_file(changed))["MQTT"]["Topic"], "planted") << r.why;
            continue;
        }
        EXPECT_EQ(result.status, 1) << r.why;
        EXPECT_EQ(result.err_lines().size(), 1u) << r.why << ": " << result.err;
        EXPECT_NE(result.err.find(link), std::string::npos) << result.err;
        EXPECT_EQ(read_file(real), kept) << r.why;
        EXPECT_FALSE(fs::exists(missing)) << r.why;
        EXPECT_EQ(entries(shared), std::vector<std::string>{"QuenzMobileKey.json"}) << r.why;
    }
}

// Two runs at the same moment, each setting its own key: the second waits
// for the first's lock and reads what it saved, so both changes stay,
// pair after pair. No lock file is left beside the settings file.
TEST_F(ConfigTool, SimultaneousRunsKeepEveryChange) {
    const auto start = [&](const std::string& option) {
        const std::string filename = filename_arg();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::execl(QUENZ_CONFIG_TOOL, QUENZ_CONFIG_TOOL, filename.c_str(), option.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    };
    const auto status_of = [](pid_t pid) {
        int wstatus = 0;
        while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    };
    write_file(file(), kStart, 0600);
    int lost = 0;
    for (int pair = 0; pair < 200; ++pair) {
        const std::string topic = "topic-" + std::to_string(pair);
        const std::string user = "user-" + std::to_string(pair);
        const pid_t first = start("-topic=" + topic);
        const pid_t second = start("-username=" + user);
        EXPECT_EQ(status_of(first), 0) << "pair " << pair;
        EXPECT_EQ(status_of(second), 0) << "pair " << pair;
        const Json::Value got = parse(read_file(file()));
        if (got["MQTT"]["Topic"] != topic || got["MQTT"]["UserName"] != user) ++lost;
    }
    EXPECT_EQ(lost, 0) << "pairs of 200 that kept only one change";
    Json::Value expected = parse(kStart);
    expected["MQTT"]["Topic"] = "topic-199";
    expected["MQTT"]["UserName"] = "user-199";
    EXPECT_EQ(parse(read_file(file())), expected) << "every other member kept";
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"QuenzMobileKey.json"});
}

// A run that finds the lock held longer than it waits changes nothing and
// says so in one line (exit 1); once the holder lets go, a run goes
// through. The lock file itself may not be a link.
TEST_F(ConfigTool, AHeldLockIsWaitedForThenRefused) {
    write_file(file(), kStart, 0600);
    const std::string lock = file(".QuenzMobileKey.json.lock");
    const int held = ::open(lock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const auto began = std::chrono::steady_clock::now();
    run_result result = run_tool({filename_arg(), "-topic=t"});
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(result.status, 1);
    ASSERT_EQ(result.err_lines().size(), 1u) << result.err;
    EXPECT_NE(result.err.find("another run"), std::string::npos) << result.err;
    EXPECT_GE(waited, 4.0) << "the run waits a few seconds first";
    EXPECT_EQ(read_file(file()), kStart);
    ::close(held);

    result = run_tool({filename_arg(), "-topic=t"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(parse(read_file(file()))["MQTT"]["Topic"], "t");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"QuenzMobileKey.json"});

    ASSERT_EQ(::symlink("elsewhere", lock.c_str()), 0);
    result = run_tool({filename_arg(), "-topic=u"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err_lines().size(), 1u) << result.err;
    EXPECT_FALSE(fs::exists(file("elsewhere")));
    EXPECT_EQ(parse(read_file(file()))["MQTT"]["Topic"], "t");
}

// Root editing a user's file leaves it that user's, so the service running
// as that user can still read its 0600 file.
TEST_F(ConfigTool, RootKeepsTheOwner) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    write_file(file(), R"({"MQTT": {"Password": "p"}})", 0600);
    ASSERT_EQ(::chown(file().c_str(), kNobody, kNobody), 0);
    const run_result result = run_tool({filename_arg(), "-topic=t"});
    EXPECT_EQ(result.status, 0) << result.err;
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_gid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(parse(read_file(file())), parse(R"({"MQTT": {"Password": "p", "Topic": "t"}})"));
}

}  // namespace
