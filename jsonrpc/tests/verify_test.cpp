// The verification and field-listing methods over documents sealed at test
// time, changed after sealing, without fields and with an empty field.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "QUENZ_APP_SEAL.h"
#include "QUENZ_APP_SEAL_ptr.h"
#include "pdf_writer.h"
#include "rpc_test_support.h"
#include "unknown_signature_algorithm.h"

using quenz::test::quote;
using quenz::test::read_file;
using quenz::test::run;
using rpc_test::base64;
using rpc_test::call;

namespace {

class VerifyMethods : public rpc_test::sealing_test {
protected:
    static Json::Value src(const std::string& path) {
        Json::Value param(Json::objectValue);
        param["srcFile"] = path;
        return param;
    }
};

std::string without_padding(std::string text) {
    while (!text.empty() && text.back() == '=') text.pop_back();
    return text;
}

// An unsigned signature field added by the PDF library's tool.
std::string add_empty_field(const std::string& in, const std::string& out) {
    run(std::string(QUENZ_TEST_QUENZPDF) + " addfield --page 1 --rect 300 300 400 400 " + quote(in) + " " +
        quote(out));
    return out;
}

}  // namespace

TEST_F(VerifyMethods, EveryFieldOfASealedDocumentIsDescribed) {
    const std::string once = sealed("once.pdf", "QZ-RSA-0002");
    source = once;
    const std::string twice = sealed("twice.pdf", "QZ-SM2-0001");

    auto r = call("SignatureVerifierVerifyPDF", src(twice));
    ASSERT_EQ(r.status(), 0) << r.text;
    const Json::Value& infos = r.entity()["VerifyInfos"];
    ASSERT_EQ(infos.size(), 2u);
    const char* signers[] = {"李四", "张三"};
    const std::string certs[] = {cert("QZ-RSA-0002"), cert("QZ-SM2-0001")};
    // At least one certificate whose base64 needs padding, or the check
    // below proves nothing.
    ASSERT_TRUE(certs[0].size() % 3 != 0 || certs[1].size() % 3 != 0);
    for (Json::ArrayIndex i = 0; i < 2; ++i) {
        const Json::Value& record = infos[i];
        EXPECT_EQ(record["isSigned"].asInt(), 1) << i;
        EXPECT_EQ(record["verifyResult"].asInt(), 1) << i;
        EXPECT_NE(record["signerName"].asString().find(signers[i]), std::string::npos) << i;
        EXPECT_EQ(record["certEncode"].asString(), without_padding(base64(certs[i]))) << i;
        EXPECT_EQ(record["pageNum"].asInt(), 0) << i;
        EXPECT_FALSE(record["signDate"].asString().empty()) << i;
    }

    // The listing verifies at level 0 and gives the same records; the
    // document given as bytes gives the same answer.
    const auto listed = call("GetSignatureFieldInfo", src(twice));
    ASSERT_EQ(listed.status(), 0) << listed.text;
    EXPECT_EQ(listed.entity()["signFields"], infos);
    Json::Value bytes(Json::objectValue);
    bytes["srcBytes"] = base64(read_file(twice));
    const auto from_bytes = call("SignatureVerifierVerifyPDF", bytes);
    ASSERT_EQ(from_bytes.status(), 0) << from_bytes.text;
    EXPECT_EQ(from_bytes.entity()["VerifyInfos"], infos);
}

TEST_F(VerifyMethods, ADocumentChangedAfterSealingFailsBothMethods) {
    const std::string dest = sealed("out.pdf", "QZ-RSA-0002");
    std::string bytes = read_file(dest);
    const std::string from = "3000 2000 re", to = "3000 2100 re";
    const auto at = bytes.find(from);
    ASSERT_NE(at, std::string::npos) << "the page content is stored uncompressed";
    bytes.replace(at, from.size(), to);
    quenz::test::write_file(work.path("changed.pdf"), bytes);
    for (const char* method : {"SignatureVerifierVerifyPDF", "GetSignatureFieldInfo"}) {
        const auto r = call(method, src(work.path("changed.pdf")));
        EXPECT_EQ(r.status(), -2004) << method << "\n" << r.text;
        EXPECT_EQ(r.msg(), "标准验章接口设置源文件信息失败");
        EXPECT_FALSE(r.json.isMember("responseEntity"));
    }
}

TEST_F(VerifyMethods, Levels) {
    const std::string dest = sealed("out.pdf", "QZ-RSA-0002");
    struct row {
        Json::Value level;
        int status;
    };
    const row rows[] = {{0, 0}, {2, 0}, {4, 0}, {5, -2004}, {-1, -2004}, {"2", 0}, {Json::Value(), 0}};
    for (const row& r : rows) {
        Json::Value param = src(dest);
        if (!r.level.isNull()) param["level"] = r.level;
        EXPECT_EQ(call("SignatureVerifierVerifyPDF", param).status(), r.status) << r.level.toStyledString();
    }
}

TEST_F(VerifyMethods, DocumentsWithoutSignatures) {
    auto r = call("SignatureVerifierVerifyPDF", src(source));
    EXPECT_EQ(r.status(), -2006) << r.text;
    EXPECT_EQ(r.msg(), "标准验章接口获取到文档的签名个数为零");
    r = call("GetSignatureFieldInfo", src(source));
    ASSERT_EQ(r.status(), 0) << r.text;
    EXPECT_TRUE(r.entity().isMember("signFields"));
    EXPECT_TRUE(r.entity()["signFields"].isNull());

    // An empty signature field is listed, not verified; alone it is no
    // signature to verify.
    const std::string empty = add_empty_field(source, work.path("empty.pdf"));
    r = call("GetSignatureFieldInfo", src(empty));
    ASSERT_EQ(r.status(), 0) << r.text;
    ASSERT_EQ(r.entity()["signFields"].size(), 1u);
    const Json::Value& record = r.entity()["signFields"][0];
    EXPECT_EQ(record["isSigned"].asInt(), 0);
    EXPECT_EQ(record["verifyResult"].asInt(), 0);
    EXPECT_EQ(record["xPos"].asInt(), 300);
    EXPECT_EQ(record["width"].asInt(), 100);
    for (const char* absent : {"signerName", "certEncode", "signDate"})
        EXPECT_FALSE(record.isMember(absent)) << absent;
    EXPECT_EQ(call("SignatureVerifierVerifyPDF", src(empty)).status(), -2006);

    // Beside a seal, the empty field is described and the seal verified.
    source = empty;
    const std::string both = sealed("both.pdf", "QZ-RSA-0002");
    r = call("SignatureVerifierVerifyPDF", src(both));
    ASSERT_EQ(r.status(), 0) << r.text;
    ASSERT_EQ(r.entity()["VerifyInfos"].size(), 2u);
    int signed_fields = 0;
    for (const Json::Value& field : r.entity()["VerifyInfos"]) {
        EXPECT_EQ(field["verifyResult"].asInt(), field["isSigned"].asInt());
        signed_fields += field["isSigned"].asInt();
    }
    EXPECT_EQ(signed_fields, 1);
}

TEST_F(VerifyMethods, BadSources) {
    run("mkfifo " + quote(work.path("fifo")));
    struct row {
        const char* why;
        Json::Value param;
        int status;
    };
    Json::Value none(Json::objectValue), star(Json::objectValue), garbage(Json::objectValue);
    star["srcBytes"] = "JVBER*";
    garbage["srcBytes"] = base64("this is not a PDF");
    const row rows[] = {
        {"no source", none, -1001},
        {"srcBytes that are not base64", star, -1010},
        {"bytes that are no PDF", garbage, -2004},
        {"a file that does not exist", src(work.path("none.pdf")), -2004},
        {"a FIFO", src(work.path("fifo")), -1001},
        {"a directory", src(work.dir()), -1001},
    };
    for (const row& r : rows)
        EXPECT_EQ(call("SignatureVerifierVerifyPDF", r.param).status(), r.status) << r.why;
    for (const row& r : rows) EXPECT_EQ(call("GetSignatureFieldInfo", r.param).status(), r.status) << r.why;
}

// A signature the verification handler cannot check (an algorithm unknown
// to it) is reported as not checked (-4), not as forged, and does not fail
// the document: the other fields still verify.
TEST_F(VerifyMethods, ASignatureThatCannotBeCheckedIsReportedAsSuch) {
    source = sealed("first.pdf", "QZ-RSA-0002");
    const std::string dest = sealed("second.pdf", "QZ-RSA-0002");
    // The signer's signature algorithm in the last signature's CMS becomes
    // an unknown OID.
    std::string bytes = read_file(dest);
    ASSERT_TRUE(quenz::test::with_unknown_signature_algorithm(bytes));
    const std::string changed = work.path("unknown.pdf");
    quenz::test::write_file(changed, bytes);

    // What the engine says of that field.
    int engine_answer = 0;
    {
        quenz_app_seal_ptr::verify_ptr verify(QuenzAppSealNewVerify(QUENZ_APP_SEAL_DOC_PDF));
        QUENZ_APP_SEAL_IO_st io{QUENZ_APP_SEAL_IO_FILE, changed.size(), changed.data()};
        ASSERT_EQ(QuenzAppSealVerifySetInputDocument(verify.get(), &io, nullptr), 1);
        quenz_app_seal_ptr::field_ptr field(QuenzAppSealVerifyGetField(verify.get(), 1));
        ASSERT_TRUE(field);
        engine_answer = QuenzAppSealFieldVerifySignature(field.get(), 2);
    }
    ASSERT_EQ(engine_answer, QUENZ_APP_SEAL_ERR_ALGORITHM) << "the engine's answer for an unknown algorithm";

    const auto r = call("SignatureVerifierVerifyPDF", src(changed));
    ASSERT_EQ(r.status(), 0) << r.text;
    ASSERT_EQ(r.entity()["VerifyInfos"].size(), 2u);
    EXPECT_EQ(r.entity()["VerifyInfos"][0]["verifyResult"].asInt(), 1);
    EXPECT_EQ(r.entity()["VerifyInfos"][1]["verifyResult"].asInt(), -4);
    // Listing the fields gives the same records.
    const auto listed = call("GetSignatureFieldInfo", src(changed));
    ASSERT_EQ(listed.status(), 0) << listed.text;
    EXPECT_EQ(listed.entity()["signFields"][1]["verifyResult"].asInt(), -4);
}

// A sealed document whose signature value object a later section frees,
// or whose table points it into the middle of another object: the field
// is signed and fails, so the document fails verification (-2004) and the
// listing too, never "no signature" (-2006) as for a document never signed.
TEST_F(VerifyMethods, ASignatureValueThatCannotBeReadIsNoMissingSignature) {
    const std::string bytes = read_file(sealed("out.pdf", "QZ-RSA-0002"));
    std::smatch v, root;
    ASSERT_TRUE(std::regex_search(bytes, v, std::regex("/FT\\s*/Sig[^>]*/V (\\d+) 0 R")) ||
                std::regex_search(bytes, v, std::regex("/V (\\d+) 0 R")));
    ASSERT_TRUE(std::regex_search(bytes, root, std::regex("/Root (\\d+ \\d+ R)")));
    const uint64_t number = std::stoull(v[1]);
    char into_page[32];
    std::snprintf(into_page, sizeof into_page, "%010zu 00000 n", bytes.find("<<") + 3);
    for (const std::string& entry : {std::string("0000000000 00001 f"), std::string(into_page)}) {
        SCOPED_TRACE(entry);
        const std::string changed = work.path("unreadable.pdf");
        quenz::test::write_file(
            changed, quenz_test::incremental_update(bytes, {}, "/Root " + root[1].str(), {{number, entry}}));
        for (const char* method : {"SignatureVerifierVerifyPDF", "GetSignatureFieldInfo"}) {
            const auto r = call(method, src(changed));
            EXPECT_EQ(r.status(), -2004) << method << "\n" << r.text;
        }
    }
}
