// Documents sent inline and sent back: the long base64 texts are read from
// the host's request in place and written into the response without the
// JSON writer, so every response must still be exactly the writer's text,
// and a document must answer the same whichever way it is sent (by path,
// as plain base64, with the escapes other writers use, wrapped).
#include <gtest/gtest.h>
#include <json/writer.h>

#include <string>

#include "qv/base/codec.h"
#include "rpc_test_support.h"

using quenz::test::read_file;
using rpc_test::base64;
using rpc_test::call;
using rpc_test::query;

namespace {

class InlineDocuments : public rpc_test::sealing_test {
protected:
    // A request with the parameter `name` given as the raw JSON text
    // `value` (already quoted), the other parameters from `param`.
    static std::string request_with(const std::string& function, Json::Value param, const std::string& name,
                                    const std::string& value) {
        param[name] = "@@@";
        const std::string text = rpc_test::request_text(function, param);
        const std::size_t at = text.find("\"@@@\"");
        return text.substr(0, at) + value + text.substr(at + 5);
    }
};

// The response as the JSON writer lays it out: parsed and written again
// with the response's own settings.
std::string rewritten(const std::string& response) {
    Json::Value tree;
    EXPECT_TRUE(rpc_test::parse_strict(response, tree));
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "\t";
    builder["emitUTF8"] = true;
    builder["commentStyle"] = "None";
    return Json::writeString(builder, tree) + "\n";
}

// Base64 of `bytes` as other JSON writers send it.
std::string escaped(const std::string& text, const std::string& slash, const std::string& plus) {
    std::string out;
    for (char c : text) {
        if (c == '/') {
            out += slash;
        } else if (c == '+') {
            out += plus;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string wrapped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 76) out += text.substr(i, 76) + "\\r\\n";
    return out;
}

}  // namespace

// The two-page document of the JSON-RPC tests, sealed once: verified,
// listed and rendered through every way of sending it; each response is
// byte for byte the one the path gives, and the writer's own text.
TEST_F(InlineDocuments, EveryWayOfSendingAnswersTheSame) {
    const std::string document = sealed("sealed.pdf", "QZ-RSA-0002");
    const std::string text = base64(read_file(document));
    // Both escaped characters occur, or the rows below prove nothing.
    ASSERT_NE(text.find('/'), std::string::npos);
    ASSERT_NE(text.find('+'), std::string::npos);
    struct way {
        const char* what;
        std::string value;  // the raw JSON of srcBytes; "" for srcFile
    } ways[] = {
        {"by path", ""},
        {"plain base64", "\"" + text + "\""},
        {"\"/\" escaped as \\/", "\"" + escaped(text, "\\/", "+") + "\""},
        {"\"+\" escaped as \\u002B, \"/\" as \\u002f", "\"" + escaped(text, "\\u002f", "\\u002B") + "\""},
        {"wrapped at 76 with \\r\\n", "\"" + wrapped(text) + "\""},
    };
    for (const char* function : {"SignatureVerifierVerifyPDF", "GetSignatureFieldInfo", "GetPdfPageInfo"}) {
        std::string by_path;
        for (const way& w : ways) {
            Json::Value param(Json::objectValue);
            std::string request;
            if (w.value.empty()) {
                param["srcFile"] = document;
                request = rpc_test::request_text(function, param);
            } else {
                request = request_with(function, param, "srcBytes", w.value);
            }
            const auto r = query(request);
            ASSERT_EQ(r.rc, 0) << function << ", " << w.what;
            EXPECT_EQ(r.status(), 0) << function << ", " << w.what << "\n" << r.text.substr(0, 400);
            if (by_path.empty()) by_path = r.text;
            EXPECT_EQ(r.text, by_path) << function << ", " << w.what;
            EXPECT_EQ(r.text, rewritten(r.text)) << function << ", " << w.what;
        }
    }
}

// A seal sends the sealed document back whole: exactly the written file in
// the writer's layout, for a source by path and inline, a temporary and a
// given destination, and a seal picture sent with escapes.
TEST_F(InlineDocuments, SealedDocumentsComeBackAsWritten) {
    const std::string text = base64(read_file(source));
    const Json::Value base = rpc_test::picture_seal(source, "", cert("QZ-RSA-0002"));
    const std::string picture = base64(rpc_test::green_picture());
    struct row {
        const char* what;
        std::string member, value;  // a parameter given as raw JSON ("" for none)
        bool destination;
    } rows[] = {
        {"by path, temporary destination", "", "", false},
        {"by path, given destination", "", "", true},
        {"inline source", "srcBytes", "\"" + text + "\"", true},
        {"inline source with escapes", "srcBytes", "\"" + escaped(text, "\\/", "\\u002b") + "\"", false},
        {"seal picture with escapes", "sealImageEncode", "\"" + escaped(picture, "\\/", "\\u002B") + "\"",
         true},
    };
    int n = 0;
    for (const row& r : rows) {
        Json::Value param = base;
        const std::string dest = work.path("out" + std::to_string(n++) + ".pdf");
        if (r.destination) param["destFile"] = dest;
        if (r.member == "srcBytes") param.removeMember("srcFile");
        const std::string request = r.member.empty()
                                        ? rpc_test::request_text("SignatureCreatorSignSeal", param)
                                        : request_with("SignatureCreatorSignSeal", param, r.member, r.value);
        const auto response = query(request);
        ASSERT_EQ(response.status(), 0) << r.what << "\n" << response.text.substr(0, 400);
        EXPECT_EQ(response.text, rewritten(response.text)) << r.what;
        const std::string returned = response.entity()["destFileEncode"].asString();
        std::string bytes;
        ASSERT_TRUE(qv::base::codec::base64::decode_strict(returned, bytes)) << r.what;
        EXPECT_EQ(returned, qv::base::codec::base64::encode(bytes.data(), bytes.size(), true))
            << "no padding";
        EXPECT_EQ(bytes.compare(0, read_file(source).size(), read_file(source)), 0) << r.what;
        if (r.destination) {
            EXPECT_EQ(bytes, read_file(dest)) << r.what;
        }
    }
    EXPECT_EQ(work.temporary_files(), 0);
}

// What the JSON reader refuses in an inline document is still refused: the
// request does not parse (-9), whatever the escapes are inside the text.
// What it accepts but base64 does not gives the method's own status.
TEST_F(InlineDocuments, TextsTheReaderRefusesAreStillRefused) {
    Json::Value param(Json::objectValue);
    struct row {
        const char* what;
        std::string value;
        int status;
    } rows[] = {
        {"an escape JSON has not", "\"JVBE\\qRi0x\"", -9},
        {"a high surrogate alone", "\"JVBE\\uD800Ri0x\"", -9},
        {"an unterminated text", "\"JVBERi0x", -9},
        {"an escaped character outside base64", "\"JVBE\\u00e9Ri0x\"", -1010},
        {"an escaped quote", "\"JVBE\\\"Ri0x\"", -1010},
        {"plain text that is no base64", "\"JVBE*Ri0x\"", -1010},
    };
    for (const row& r : rows) {
        const auto response = query(request_with("SignatureVerifierVerifyPDF", param, "srcBytes", r.value));
        ASSERT_EQ(response.rc, 0) << r.what;
        EXPECT_EQ(response.status(), r.status) << r.what << "\n" << response.text;
    }
    // The same member twice: the reader refuses the request.
    const std::string twice =
        R"({"requestQuery":{"function":"SignatureVerifierVerifyPDF","param":{"srcBytes":"QUJD","srcBytes":"QUJD"}}})";
    EXPECT_EQ(query(twice).status(), -9);
}
