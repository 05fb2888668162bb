// Calling the JSON-RPC library in the tests: requests built from JSON
// values, responses parsed strictly (a response that is not valid JSON
// fails the test), and the documents, pictures and certificates of the
// sealing tests, made at test time from the standard software-token store.
#ifndef QUENZ_JSONRPC_TESTS_RPC_TEST_SUPPORT_H
#define QUENZ_JSONRPC_TESTS_RPC_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <json/value.h>

#include <cstddef>
#include <memory>
#include <string>

#include "test_support.h"

namespace rpc_test {

struct response {
    int rc = 0;           // what QueryJsonRpc answered
    std::string text;     // the response bytes
    Json::Value json;     // parsed; null when rc is not 0
    bool parsed = false;  // the text is valid JSON

    int status() const { return json["responseResult"]["status"].asInt(); }
    std::string msg() const { return json["responseResult"]["msg"].asString(); }
    const Json::Value& entity() const { return json["responseEntity"]; }
};

// One request text through QueryJsonRpc (the exported function).
response query(const std::string& request);
// {"requestId": 1, "requestQuery": {"function": f, "param": param}}.
std::string request_text(const std::string& function, const Json::Value& param);
response call(const std::string& function, const Json::Value& param = Json::Value(Json::objectValue));

// Strict JSON (a value after the first, duplicate keys and the like fail).
bool parse_strict(const std::string& text, Json::Value& value);

std::string base64(const std::string& bytes);

// This process's log of the library in `dir`, where a test turned it on
// (the logger names its files after the process id).
std::string own_log(const std::string& dir);
// Waits until own_log(dir), past its first `from` characters, holds `text`:
// false when it still does not after the suite's wait bound.
bool log_shows(const std::string& dir, std::size_t from, const std::string& text);

// A directory of the test's own: TMPDIR and the configuration directory
// (QUENZ_SEALCLIENT_INSTALL_PREFIX) point into it for the object's life.
class workspace {
public:
    workspace();
    std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
    const std::string& dir() const { return dir_.path(); }
    std::string config_dir() const { return path("cfg"); }
    // Names in the directory that start with the temporary files' prefix.
    int temporary_files() const;

private:
    quenz::test::temp_dir dir_;
    quenz::test::scoped_env tmpdir_;
    quenz::test::scoped_env prefix_;
};

// A two-page A4 document made by Ghostscript: page 1 a blue rectangle
// (100 500 300 200 in PDF units), page 2 a red one.
std::string two_page_pdf(const std::string& path);
// `count` pages of `width` x `height` points, each with a black 10 x 10
// block at its top-left corner, written by the tests' PDF writer.
std::string pages_pdf(const std::string& path, int count, int width, int height);
// A solid green (0, 160, 0) 24-bit BMP of 120 x 120 pixels.
std::string green_picture();

// The parameters of a picture seal: srcFile, destFile, sealImageEncode,
// certEncode and SignPosition (page 1 at 100, 100, 119 x 119).
Json::Value picture_seal(const std::string& src, const std::string& dest, const std::string& certificate);

// A test that seals: its own directory, its own copy of the standard store
// and the two-page document.
class sealing_test : public ::testing::Test {
protected:
    workspace work;
    quenz::test::store_copy store;
    std::string source = two_page_pdf(work.path("two.pdf"));

    // A signing certificate of the store copy (DER): key `key` of the device.
    std::string cert(const std::string& serial, int key = 0) const;
    // The source sealed with the device's first certificate into `name`.
    std::string sealed(const std::string& name, const std::string& serial);
};

}  // namespace rpc_test

#endif
