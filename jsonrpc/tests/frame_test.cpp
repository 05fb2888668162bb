// The entry, the envelope, the response text and the two small methods,
// through the exported functions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "quenz_sign_seal_jsonrpc.h"
#include "rpc_test_support.h"

using rpc_test::call;
using rpc_test::query;

namespace {

// The msg expected with each status of -1 below. It is compared for equality, so the library's
// wording must match it exactly.
const char kDefaultText[] = "数字证书驱动异常，请下载安装最新数字证书驱动";

}  // namespace

// Each request, even one that is not JSON, must give a return code of 0 and a response that
// parses. The failure is told by responseResult inside the response, while the return code of -1
// is left to bad arguments, which the Entry test covers.
TEST(Envelope, WhatComesBackForEachRequest) {
    struct row {
        const char* why;
        std::string request;
        int status;
        std::string msg;
        // Json::Value equality compares the type as well as the content, so a numeric 1 does not
        // match a text "1". That is why the large ids in the rows spell out Int64 and UInt64.
        Json::Value request_id;
        Json::Value version;
        bool has_origin;
    };
    const Json::Value one(1);
    // The rows pin how far a broken request still gets its id back. Text that does not parse gives
    // -9 and id 0 even where an id could be made out, as with the 7 in the cut request. Once the
    // text parses, a later failure keeps the id: a requestQuery that is plain text gives -1 with
    // id 4.
    const row rows[] = {
        {"an empty object", "{}", -1, kDefaultText, 0, one, false},
        {"not JSON", "{\"requestId\": 7, ", -9, "调用数据不是有效的Json结构", 0, one, false},
        {"a second value after the first", "{} {}", -9, "调用数据不是有效的Json结构", 0, one, false},
        {"a key given twice", R"({"requestId":1,"requestId":2})", -9, "调用数据不是有效的Json结构", 0, one,
         false},
        {"a scalar root", "5", -1, kDefaultText, 0, one, false},
        {"nesting deeper than the reader allows", std::string(5000, '['), -9, "调用数据不是有效的Json结构", 0,
         one, false},
        {"comments are allowed",
         "/* c */ {\"requestId\": 3, // id\n\"requestQuery\": {\"function\": "
         "\"GetSealClientVersion\"}}",
         0, "成功", 3, one, false},
        {"an id above 32 bits is echoed",
         R"({"requestId":5000000000,"requestQuery":{"function":"GetSealClientVersion"}})", 0, "成功",
         Json::Value(Json::Int64(5000000000)), one, false},
        {"a negative id is echoed", R"({"requestId":-12,"requestQuery":{"function":"GetSealClientVersion"}})",
         0, "成功", -12, one, false},
        {"the largest unsigned 64-bit id is echoed",
         R"({"requestId":18446744073709551615,"requestQuery":{"function":"GetSealClientVersion"}})", 0,
         "成功", Json::Value(Json::UInt64(18446744073709551615ull)), one, false},
        {"an id given as text is 0",
         R"({"requestId":"7","requestQuery":{"function":"GetSealClientVersion"}})", 0, "成功", 0, one, false},
        {"a fractional id is 0", R"({"requestId":1.5,"requestQuery":{"function":"GetSealClientVersion"}})", 0,
         "成功", 0, one, false},
        {"a text version is echoed",
         R"({"requestVersion":"2.1","requestQuery":{"function":"GetSealClientVersion"}})", 0, "成功", 0,
         "2.1", false},
        {"a numeric version gives 1",
         R"({"requestVersion":2,"requestQuery":{"function":"GetSealClientVersion"}})", 0, "成功", 0, one,
         false},
        {"a text origin is echoed",
         R"({"requestOrigin":"host","requestQuery":{"function":"GetSealClientVersion"}})", 0, "成功", 0, one,
         true},
        {"a numeric origin is not",
         R"({"requestOrigin":5,"requestQuery":{"function":"GetSealClientVersion"}})", 0, "成功", 0, one,
         false},
        {"requestQuery not an object", R"({"requestId":4,"requestQuery":"GetSealClientVersion"})", -1,
         kDefaultText, 4, one, false},
        {"a name that differs in case", R"({"requestQuery":{"function":"getSealClientVersion"}})", -8,
         "接口不支持,请确认驱动版本是否正确", 0, one, false},
        {"no function", R"({"requestQuery":{}})", -8, "接口不支持,请确认驱动版本是否正确", 0, one, false},
        {"a numeric function", R"({"requestQuery":{"function":5}})", -8, "接口不支持,请确认驱动版本是否正确",
         0, one, false},
        {"an object as function", R"({"requestQuery":{"function":{}}})", -1, kDefaultText, 0, one, false},
        {"page information without a document", R"({"requestQuery":{"function":"GetPdfPageInfo"}})", -1001,
         "调用参数不正确", 0, one, false},
        {"param that is not an object", R"({"requestQuery":{"function":"GetSealClientVersion","param":[1]}})",
         -1, kDefaultText, 0, one, false},
        {"a null param is an empty one",
         R"({"requestQuery":{"function":"GetSealClientVersion","param":null}})", 0, "成功", 0, one, false},
    };
    for (const row& r : rows) {
        const auto response = query(r.request);
        // The two assertions end the whole test at the first bad row, since the checks after them
        // read the parsed response. The expectations let the remaining rows run.
        ASSERT_EQ(response.rc, 0) << r.why;
        ASSERT_TRUE(response.parsed) << r.why << "\n" << response.text;
        EXPECT_EQ(response.status(), r.status) << r.why;
        EXPECT_EQ(response.msg(), r.msg) << r.why;
        EXPECT_EQ(response.json["requestId"], r.request_id) << r.why;
        EXPECT_EQ(response.json["responseVersion"], r.version) << r.why;
        // Only the presence of the origin is checked here; its text is compared in the test of
        // echoed texts.
        EXPECT_EQ(response.json.isMember("requestOrigin"), r.has_origin) << r.why;
        // The member must exist exactly when the status is 0. A null entity counts as present,
        // which is what GetSealClientVersion answers.
        EXPECT_EQ(response.json.isMember("responseEntity"), r.status == 0) << r.why;
        EXPECT_FALSE(response.json["responseResult"].isMember("quenzCryptoCode")) << r.why;
    }
}

TEST(Envelope, ResponseTextIsTabIndentedInKeyOrderWithRawUtf8) {
    const auto response = query(R"({"requestId":7,"requestQuery":{"function":"GetSealClientVersion"}})");
    ASSERT_EQ(response.rc, 0);
    // The whole text is compared, so spacing is part of the contract: other tests search for
    // pieces such as "status" : 0 with a blank on both sides of the colon. Members stand in
    // alphabetical order at both levels, which puts msg before status.
    EXPECT_EQ(response.text,
              "{\n"
              "\t\"requestId\" : 7,\n"
              "\t\"responseEntity\" : null,\n"
              "\t\"responseResult\" : \n"
              "\t{\n"
              "\t\t\"msg\" : \"成功\",\n"
              "\t\t\"status\" : 0\n"
              "\t},\n"
              "\t\"responseVersion\" : 1\n"
              "}\n");
}

TEST(Envelope, EchoedTextsComeBackAsValidJsonWhateverTheirBytes) {
    struct row {
        const char* why;
        std::string origin_json;  // as written in the request
        std::string echoed;       // as the response carries it
    };
    // Bytes that are not valid UTF-8 are replaced one by one with U+FFFD, itself three bytes (EF
    // BF BD): the two bytes E5 8D come back as two of them, the three bytes ED A0 80 as three. The
    // literals around \xFF and \xBD are split because a following b would be read as another hex
    // digit. The NUL row gives its length of 3, or the expected string would end at the NUL.
    const row rows[] = {
        {"quote, backslash, newline and Chinese", R"("a\"b\\c\nd 印章")", "a\"b\\c\nd 印章"},
        {"a NUL character", R"("a\u0000b")", std::string("a\0b", 3)},
        {"a lone high byte",
         "\"a\xFF"
         "b\"",
         "a\xEF\xBF\xBD"
         "b"},
        {"a cut three-byte sequence", "\"\xE5\x8D\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"an encoded surrogate", "\"\xED\xA0\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const row& r : rows) {
        // The row's text goes in unescaped, so it must bring its own quotes.
        const auto response = query("{\"requestOrigin\":" + r.origin_json +
                                    ",\"requestQuery\":{\"function\":\"GetSealClientVersion\"}}");
        ASSERT_EQ(response.rc, 0) << r.why;
        ASSERT_TRUE(response.parsed) << r.why << "\n" << response.text;
        EXPECT_EQ(response.json["requestOrigin"].asString(), r.echoed) << r.why;
    }
}

TEST(Entry, ArgumentsAndTheReturnedBuffer) {
    const std::string request = R"({"requestQuery":{"function":"GetSealClientVersion"}})";
    // Both outputs start with values no successful call would leave, so the checks after the
    // refused calls can tell an untouched output from one set to null or 0. The pointer is only
    // compared, never followed.
    char* result = reinterpret_cast<char*>(0x1);
    int length = -7;
    EXPECT_EQ(QueryJsonRpc(request.data(), 0, &result, &length), -1);
    EXPECT_EQ(QueryJsonRpc(request.data(), -5, &result, &length), -1);
    EXPECT_EQ(QueryJsonRpc(nullptr, 10, &result, &length), -1);
    EXPECT_EQ(QueryJsonRpc(request.data(), static_cast<int>(request.size()), nullptr, &length), -1);
    EXPECT_EQ(QueryJsonRpc(request.data(), static_cast<int>(request.size()), &result, nullptr), -1);
    EXPECT_EQ(result, reinterpret_cast<char*>(0x1)) << "nothing is written on -1";
    EXPECT_EQ(length, -7);

    ASSERT_EQ(QueryJsonRpc(request.data(), static_cast<int>(request.size()), &result, &length), 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result[length], '\0');
    // The length leaves out the terminator, and the text holds no NUL before it.
    EXPECT_EQ(std::strlen(result), static_cast<std::size_t>(length));
    // Each successful call hands over a new buffer, released here before result is reused.
    // Releasing null must be harmless too.
    FreeJsonRpcResultMemory(result);
    FreeJsonRpcResultMemory(nullptr);

    // A host that counts the C string's terminator; a request that is not
    // NUL-terminated at all.
    ASSERT_EQ(QueryJsonRpc(request.c_str(), static_cast<int>(request.size() + 1), &result, &length), 0);
    EXPECT_NE(std::string(result, length).find("\"status\" : 0"), std::string::npos);
    FreeJsonRpcResultMemory(result);
    // The length passed below stops before the added word. A library that read on to the NUL would
    // meet text after the closing brace and answer -9 instead of 0.
    const std::string unterminated = request + "garbage";
    ASSERT_EQ(QueryJsonRpc(unterminated.data(), static_cast<int>(request.size()), &result, &length), 0);
    EXPECT_NE(std::string(result, length).find("\"status\" : 0"), std::string::npos);
    FreeJsonRpcResultMemory(result);
}

TEST(GetSealConfigInfo, MissingValidAndUnparsableFiles) {
    rpc_test::workspace work;
    const std::string file = work.config_dir() + "/AppSealClient.json";

    // This call has to come before the first write, while the file does not exist yet.
    auto response = call("GetSealConfigInfo");
    EXPECT_EQ(response.status(), -2511) << "no file";
    EXPECT_EQ(response.msg(), "获取配置信息失败");
    EXPECT_FALSE(response.json.isMember("responseEntity"));

    quenz::test::write_file(file, "");
    EXPECT_EQ(call("GetSealConfigInfo").status(), -2511) << "an empty file";

    quenz::test::write_file(file, "{\"Seal\": {\"Width\": 150,");
    EXPECT_EQ(call("GetSealConfigInfo").status(), -2511) << "a file that does not parse";

    quenz::test::write_file(
        file, "// the client's settings\n{\"Seal\": {\"Width\": 150, \"Height\": 120}, \"名称\": \"印章\"}");
    response = call("GetSealConfigInfo");
    ASSERT_EQ(response.status(), 0) << response.text;
    Json::Value expected;
    ASSERT_TRUE(
        rpc_test::parse_strict(R"({"Seal": {"Width": 150, "Height": 120}, "名称": "印章"})", expected));
    // Parsed values are compared, so indentation and member order do not matter. A comment carried
    // into the response would not show here, hence the search of the raw text that follows.
    EXPECT_EQ(response.entity(), expected);
    EXPECT_EQ(response.text.find("//"), std::string::npos) << "comments stay out of the response";

    // A configuration "file" that is a FIFO must not block the host.
    quenz::test::run("mkdir -p " + quenz::test::quote(work.path("fifo_cfg_dir")));
    {
        quenz::test::scoped_env prefix("QUENZ_SEALCLIENT_INSTALL_PREFIX", work.path("fifo_cfg_dir").c_str());
        // Opening a FIFO for reading normally waits for a writer, and none ever comes here. A
        // library that waited would hang this test instead of failing it; the expected answer is
        // the same -2511 as for a missing file.
        quenz::test::run("mkfifo " + quenz::test::quote(work.path("fifo_cfg_dir/AppSealClient.json")));
        EXPECT_EQ(call("GetSealConfigInfo").status(), -2511);
    }
}
