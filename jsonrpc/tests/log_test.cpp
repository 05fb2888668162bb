// The library's log at VERBOSE while a seal is made and pages are rendered:
// the calls are traced, but no document, picture, certificate or page image
// is written whole, and never the PIN. The configuration that enables the log is made by the build; the
// library reads it when it is loaded.
#include <gtest/gtest.h>

#include <string>

#include "rpc_test_support.h"

using quenz::test::quote;
using quenz::test::read_file;
using quenz::test::run;
using rpc_test::base64;

namespace {

std::string whole_log() {
    std::string text;
    for (const std::string& file : quenz::test::files_below(JSONRPC_TEST_LOG_DIR)) text += read_file(file);
    return text;
}

}  // namespace

TEST(Log, TracesTheCallsButNeverTheSecretsOrTheDocuments) {
    quenz::test::temp_dir dir;
    quenz::test::scoped_env tmpdir("TMPDIR", dir.path().c_str());
    quenz::test::store_copy store;
    const std::string pin = "Zq8-secret-PIN-4711";
    ASSERT_EQ(run(quote(quenz::test::token_tool()) + " --dir " + quote(store.store()) +
                  " pin change --device QZ-HW-0003 --pin 123456 --new-pin " + quote(pin) + " >/dev/null")
                  .status,
              0);
    const std::string source = rpc_test::two_page_pdf(dir.path() + "/two.pdf");
    const std::string certificate = read_file(store.store() + "/devices/QZ-HW-0003/keys/0/certs/0.der");
    Json::Value param = rpc_test::picture_seal(source, "", certificate);
    param.removeMember("srcFile");
    param["srcBytes"] = base64(read_file(source));
    param["pin"] = pin;
    param["synVerify"] = true;
    const auto r = rpc_test::call("SignatureCreatorSignSeal", param);
    ASSERT_EQ(r.status(), 0) << r.text;
    Json::Value pages(Json::objectValue);
    pages["srcFile"] = source;
    const auto p = rpc_test::call("GetPdfPageInfo", pages);
    ASSERT_EQ(p.status(), 0) << p.msg();

    const std::string log = whole_log();
    ASSERT_NE(log.find(">>>> SignatureCreatorSignSeal"), std::string::npos) << "the log is on";
    EXPECT_NE(log.find("bytes length"), std::string::npos);
    EXPECT_NE(log.find("page_count : 2"), std::string::npos);
    EXPECT_EQ(log.find(pin), std::string::npos) << "the PIN";
    // Past the first characters, nothing of the base64 texts.
    const std::string texts[] = {param["srcBytes"].asString(), param["sealImageEncode"].asString(),
                                 param["certEncode"].asString(), r.entity()["destFileEncode"].asString(),
                                 p.entity()["pageInfos"][1]["image"].asString()};
    for (const std::string& text : texts) {
        ASSERT_GT(text.size(), 64u);
        EXPECT_EQ(log.find(text.substr(16, 48)), std::string::npos) << text.substr(0, 16);
    }
}
