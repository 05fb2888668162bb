// Every reader of JSON in the suite, each over qv::base::read_json, against
// the texts that once ended a program or lost data: nesting 1,900 deep,
// text after the value and a key given twice, beside a text it takes. One
// table: a reader per line, reached as its users reach it. The
// configuration readers, the log settings writer and the seal picture's
// size block run in this process; the mobile key service's settings and
// keys through quenz-mktool; the configuration tool as itself; the JSON-RPC
// library's requests and client configuration through the host
// quenz-jsonrpc, and the host's own reading of a JSON item and of an
// expected value; the software key devices' records and key-pair notes
// through quenz-token.
//
// A lenient reader takes the later of two equal keys; a strict one refuses
// the text. Text after the value is refused except in the seal picture,
// whose size block lies among picture bytes. Nesting beyond the reader's
// limit is refused everywhere, and no program ends over it.
#include <gtest/gtest.h>
#include <json/value.h>

#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ConfigurationReader.h"
#include "LogConfigurationReader.h"
#include "LogConfigurationWriter.h"
#include "quenz/crypto/stamp.h"
#include "qv/base/json_reader.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "test_support.h"

namespace {

using quenz::test::quote;
using quenz::test::read_file;
using quenz::test::scoped_env;
using quenz::test::temp_dir;
using quenz::test::write_file;

const std::string kRefused = "refused";

// One reader: a text made from `shape` with "@" standing for the member
// that varies ("key": value), and what the reader makes of a text.
struct reader {
    const char* name;
    std::string shape;
    std::string key;
    std::string value;        // the value that counts
    std::string other_value;  // the same key's first value in the duplicate row
    bool strict;              // a key twice refused
    bool trailing_text;       // text after the value taken
    std::string taken;        // what `observe` gives for a text it takes
    std::string refused;      // ... and for one it refuses
    std::function<std::string(const std::string& text)> observe;
};

std::string member(const reader& r, const std::string& value) {
    return "\"" + r.key + "\": " + value;
}

std::string shaped(const reader& r, const std::string& members) {
    std::string text = r.shape;
    return text.replace(text.find('@'), 1, members);
}

// A program that a signal ended (the shell's status 128 + the signal).
struct program_ended : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A program's standard output and error, and its exit status; `input` is
// its standard input.
quenz::test::run_result run(const std::string& environment, const std::string& command,
                            const std::string& input = "") {
    const std::string redirect = input.empty() ? " </dev/null" : " <<'EOF'\n" + input + "\nEOF\n";
    const auto r = quenz::test::run("env " + environment + " " + command + " 2>&1" + redirect);
    if (r.status >= 128) throw program_ended(command + " ended by signal " + std::to_string(r.status - 128));
    return r;
}

// The installation directory of the mobile key service's files.
std::string mobilekey_dir(const std::string& settings, const std::string& keys) {
    static temp_dir dir("json_readers_mobilekey");
    write_file(dir.path() + "/QuenzMobileKey.json", settings);
    write_file(dir.path() + "/QuenzMobileKey.keys", keys);
    quenz::test::run("chmod 600 " + quote(dir.path()) + "/QuenzMobileKey.*");
    return dir.path();
}

// The user name in the QR text quenz-mktool prints, or kRefused.
std::string qr_user(const std::string& settings, const std::string& keys) {
    const auto r = run("QUENZ_MOBILEKEY_INSTALL_PREFIX=" + quote(mobilekey_dir(settings, keys)),
                       quote(QUENZ_TEST_MKTOOL) + " qr");
    std::smatch m;
    if (r.status == 0 &&
        std::regex_search(r.out, m, std::regex("\nmk://2\\|[^|]*\\|[^|]*\\|[^|]*\\|([^|]*)\\|")))
        return "user " + m[1].str();
    return kRefused;
}

// The JSON-RPC host with `arguments` (quoted).
std::string host(const std::string& arguments) {
    return quenz::test::leaks_unchecked_in_child() + quote(QUENZ_TEST_JSONRPC_HOST) + " " + arguments;
}

// The response of the JSON-RPC library to a request through the host.
std::string rpc(const std::string& environment, const std::string& arguments, const std::string& input = "") {
    return run(environment, host(arguments), input).out;
}

std::string first_match(const std::string& text, const std::string& pattern) {
    std::smatch m;
    return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : kRefused;
}

std::string hex(char digit, size_t length) {
    return "\"" + std::string(length, digit) + "\"";
}

// What the reader makes of the text; a reader that throws (and so would
// end its program) or a program that a signal ended says so.
std::string outcome(const reader& r, const std::string& text) {
    try {
        return r.observe(text);
    } catch (const std::exception& e) {
        return std::string("threw: ") + e.what();
    }
}

std::vector<reader> readers(const quenz::test::store_copy& store, const std::string& config_dir) {
    const std::string device = store.device_dir("QZ-RSA-0002");
    const std::string record = read_file(device + "/device.json");
    const std::string record_shape =
        std::regex_replace(record, std::regex("\"label\"\\s*:\\s*\"RSA soft token\""), "@");
    // The device as quenz-token lists it; null when it is not listed.
    const auto listed = [] {
        const auto r = run("", quote(QUENZ_TEST_TOKEN_TOOL) + " list --json");
        Json::Value root;
        std::string errors;
        qv::base::json_reading how;
        how.object_root = false;
        if (r.status != 0 || !qv::base::read_json(r.out, root, errors, how)) return Json::Value();
        const Json::Value& devices = root.isObject() ? root["devices"] : root;
        for (const Json::Value& d : devices)
            if (d["serial"] == "QZ-RSA-0002") return d;
        return Json::Value();
    };
    const std::string good_keys = R"({"Salt": )" + hex('1', 64) + R"(, "IV": )" + hex('2', 32) +
                                  R"(, "SM4Key": )" + hex('3', 32) + R"(, "SM4IV": )" + hex('4', 32) + "}";
    const std::string good_settings =
        R"({"MQTT": {"DisplayAddress": "192.168.1.20:1883", "UserName": "alice", "Password": "p"}})";
    const std::string config = config_dir + "/AppSealClient.json";
    const std::string log_config = config_dir + "/AppSealLogConfig.json";

    return {
        {"AppSealLogConfig.json (LogConfigurationReader)", R"({"probe": {"Enabled": true, @}})", "Level", "4",
         "2", false, false, "level 4", "level -1",
         [log_config](const std::string& text) {
             write_file(log_config, text);
             LogConfigurationReader* r = LogConfigurationReader::Instance();
             r->InitModualName("probe");
             return "level " + std::to_string(r->Reload()->GetLogLevel());
         }},
        {"AppSealLogConfig.json (LogConfigurationWriter)", R"({"other": {@}})", "Level", "3", "1", false,
         false, "level 3", "kept as .bak",
         [log_config](const std::string& text) {
             write_file(log_config, text);
             ::unlink((log_config + ".bak").c_str());
             LogConfigurationWriter writer("probe");
             writer.SetLogEnabled(true);
             if (!writer.Save()) return std::string("not saved");
             if (::access((log_config + ".bak").c_str(), F_OK) == 0) return std::string("kept as .bak");
             Json::Value root;
             std::string errors;
             if (!qv::base::read_json(read_file(log_config), root, errors)) return "saved " + errors;
             const Json::Value& level = root["other"]["Level"];
             return level.isInt() ? "level " + std::to_string(level.asInt()) : std::string("no level");
         }},
        {"AppSealClient.json (ConfigurationReader)", R"({"Seal": {"Height": 90, @}})", "Width", "150", "160",
         false, false, "width 150", "width 119",
         [config](const std::string& text) {
             write_file(config, text);
             return "width " +
                    std::to_string(ConfigurationReader::Instance()->Reload()->GetDefaultSealWidth());
         }},
        {"AppSealClient.json (JSON-RPC GetSealConfigInfo)", R"({"Seal": {"Height": 90, @}})", "Width", "150",
         "160", false, false, "width 150", "status -2511",
         [config, config_dir](const std::string& text) {
             write_file(config, text);
             const std::string out =
                 rpc("QUENZ_SEALCLIENT_INSTALL_PREFIX=" + quote(config_dir), "-f GetSealConfigInfo");
             if (out.find("\"status\" : -2511") != std::string::npos) return std::string("status -2511");
             return "width " + first_match(out, "\"Width\" : (\\d+)");
         }},
        {"JSON-RPC request", R"({@, "requestQuery": {"function": "GetSealClientVersion"}})", "requestId", "7",
         "8", true, false, "id 7", "status -9",
         [config_dir](const std::string& text) {
             const std::string out = rpc("QUENZ_SEALCLIENT_INSTALL_PREFIX=" + quote(config_dir), "-", text);
             if (out.find("\"status\" : -9") != std::string::npos) return std::string("status -9");
             return "id " + first_match(out, "\"requestId\" : (\\d+)");
         }},
        {"quenz-jsonrpc key:=json item", R"({"a": 1, @})", "b", "2", "3", true, false, "taken", kRefused,
         [config_dir](const std::string& text) {
             const auto r = run("QUENZ_SEALCLIENT_INSTALL_PREFIX=" + quote(config_dir),
                                host("-f GetSealClientVersion " + quote("x:=" + text)));
             if (r.status == 0) return std::string("taken");
             if (r.out.find("is not JSON") != std::string::npos) return kRefused;
             return "exit " + std::to_string(r.status) + ": " + r.out.substr(0, 100);
         }},
        {"quenz-jsonrpc --expect PATH=json", R"({"a": 1, @})", "b", "2", "3", true, false, "met", kRefused,
         [config, config_dir](const std::string& text) {
             // A text that is not JSON is compared as a text: the
             // expectation then fails like any other.
             write_file(config, R"({"Seal": {"Width": 150, "Height": 90}, "probe": {"a": 1, "b": 2}})");
             const auto r =
                 run("QUENZ_SEALCLIENT_INSTALL_PREFIX=" + quote(config_dir),
                     host("-f GetSealConfigInfo --expect " + quote("responseEntity.probe=" + text)));
             if (r.status == 0) return std::string("met");
             if (r.out.find("quenz-jsonrpc: expected responseEntity.probe = ") != std::string::npos)
                 return kRefused;
             return "exit " + std::to_string(r.status) + ": " + r.out.substr(0, 100);
         }},
        {"seal picture size block (FindPhysicalSizeInEXIF)", R"({"Height": "3cm", @})", "Width", "\"5cm\"",
         "\"3cm\"", false, true, "width 141", "no size",
         [](const std::string& text) {
             // A "}" before the "{": the block runs to the end of the bytes.
             int width = 119, height = 119;
             std::string start, end;
             if (!quenz::crypto::FindPhysicalSizeInEXIF("QUENZSeal}" + text, width, height, start, end))
                 return std::string("no size");
             return "width " + std::to_string(width);
         }},
        {"QuenzMobileKey.json (quenz-mktool)",
         R"({"MQTT": {"DisplayAddress": "192.168.1.20:1883", "Password": "p", @}})", "UserName", "\"alice\"",
         "\"bob\"", false, false, "user alice", kRefused,
         [good_keys](const std::string& text) { return qr_user(text, good_keys); }},
        {"QuenzMobileKey.keys (quenz-mktool)",
         R"({"IV": )" + hex('2', 32) + R"(, "SM4Key": )" + hex('3', 32) + R"(, "SM4IV": )" + hex('4', 32) +
             ", @}",
         "Salt", hex('1', 64), hex('5', 64), true, false, "user alice", kRefused,
         [good_settings](const std::string& text) { return qr_user(good_settings, text); }},
        {"QuenzMobileKey.json (QuenzMobileKeyConfigTool)", R"({"Global": {@}})", "SignTimeOut", "33", "44",
         true, false, "SignTimeOut 33", "exit 2",
         [config_dir](const std::string& text) {
             const std::string file = config_dir + "/QuenzMobileKey.json";
             write_file(file, text);
             const auto r =
                 run("", quote(QUENZ_TEST_CONFIG_TOOL) + " " + quote("-filename=" + file) + " -topic=t");
             if (r.status != 0) return "exit " + std::to_string(r.status);
             return "SignTimeOut " + first_match(read_file(file), "\"SignTimeOut\" : (\\d+)");
         }},
        {"device.json (quenz-token list)", record_shape, "label", "\"Token A\"", "\"Token B\"", false, false,
         "label Token A", kRefused,
         [device, listed](const std::string& text) {
             write_file(device + "/device.json", text);
             const Json::Value d = listed();
             return d.isNull() ? kRefused : "label " + d["label"].asString();
         }},
        {"keys/0/meta.json (quenz-token list)", R"({"algorithm": "rsa2048", @})", "usage", "\"enc\"",
         "\"sign\"", false, false, "usage enc", "usage sign",
         [device, listed](const std::string& text) {
             write_file(device + "/keys/0/meta.json", text);
             const Json::Value d = listed();
             for (const Json::Value& key : d["keys"])
                 if (key["key"] == 0) return "usage " + key["usage"].asString();
             return std::string("no key 0");
         }},
    };
}

TEST(JsonReaders, NestingTrailingTextAndKeysTwice) {
    temp_dir config_dir("json_readers_config");
    const scoped_env prefix("QUENZ_SEALCLIENT_INSTALL_PREFIX", config_dir.path().c_str());
    const quenz::test::store_copy store;
    // Far beyond jsoncpp's own limit of 1,000 levels (where it throws), and
    // short enough for the 4 KiB a keys file may hold.
    const std::string deep = std::string(1900, '[') + std::string(1900, ']');

    for (const reader& r : readers(store, config_dir.path())) {
        const std::string good = shaped(r, member(r, r.value));
        struct row {
            const char* kind;
            std::string text;
            std::string expected;
        };
        const row rows[] = {
            {"a text it takes", good, r.taken},
            {"nesting 1,900 deep", shaped(r, member(r, r.value) + ", \"deep\": " + deep), r.refused},
            {"text after the value", good + " trailing", r.trailing_text ? r.taken : r.refused},
            {"a key twice", shaped(r, member(r, r.other_value) + ", " + member(r, r.value)),
             r.strict ? r.refused : r.taken},
        };
        for (const row& w : rows) EXPECT_EQ(outcome(r, w.text), w.expected) << r.name << ": " << w.kind;
    }
}

}  // namespace
