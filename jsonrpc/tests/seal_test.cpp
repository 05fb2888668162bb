// The seal method end to end: requests through the exported function, the
// seal engine signing with the keys of a copy of the standard store, and
// pdfsig, qpdf and pdftoppm judging the documents.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "qv/base/codec.h"
#include "rpc_test_support.h"
#include "seal_fixtures.h"

using quenz::test::quote;
using quenz::test::read_file;
using quenz::test::run;
using rpc_test::base64;
using rpc_test::call;

namespace {

using SealMethod = rpc_test::sealing_test;

// The document a response carries, decoded (padding is never written).
std::string returned_document(const rpc_test::response& r) {
    // The checks here are EXPECT and not ASSERT because a fatal assertion returns without a value,
    // which a function returning a string cannot do. After a failed decode the caller still gets
    // whatever is in bytes, but the test is already marked as failed.
    const std::string text = r.entity()["destFileEncode"].asString();
    EXPECT_FALSE(!text.empty() && text.back() == '=') << "no padding";
    std::string bytes;
    EXPECT_TRUE(qv::base::codec::base64::decode_strict(text, bytes));
    return bytes;
}

// The verdict is read from pdfsig's printed text, with stderr merged in, and not from its exit
// status. One valid signature is enough for true, which fits the documents here because each is
// sealed once.
bool pdfsig_valid(const std::string& path) {
    const auto r = run("pdfsig " + quote(path) + " 2>&1");
    return r.out.find("Signature is Valid.") != std::string::npos;
}

// qpdf exits with 0 only when it has neither errors nor warnings, so a file that it can merely
// repair counts as not clean.
bool qpdf_clean(const std::string& path) {
    return run("qpdf --check " + quote(path) + " >/dev/null 2>&1").status == 0;
}

}  // namespace

// The full success path for one picture seal: the answer, the written file, two outside tools, the
// verify record and the drawn pages are each held against the same request.
TEST_F(SealMethod, PictureSealIsWrittenReturnedAndVerified) {
    const std::string dest = work.path("out.pdf");
    // Read before the call, so that the comparison after it would show a seal written into the
    // source itself.
    const std::string original = read_file(source);
    Json::Value param = rpc_test::picture_seal(source, dest, cert("QZ-RSA-0002"));
    param["synVerify"] = true;
    const auto r = call("SignatureCreatorSignSeal", param);
    ASSERT_EQ(r.status(), 0) << r.text;
    EXPECT_EQ(r.msg(), "成功");

    EXPECT_EQ(returned_document(r), read_file(dest)) << "destFileEncode is the written file";
    EXPECT_EQ(read_file(source), original) << "the source is left as it was";
    EXPECT_TRUE(pdfsig_valid(dest));
    EXPECT_TRUE(qpdf_clean(dest));

    // The records are in the answer because synVerify was set to true above. The size is asserted
    // before infos[0] is used, so an empty list stops the test here instead of failing each field
    // below.
    const Json::Value& infos = r.entity()["VerifyInfos"];
    ASSERT_EQ(infos.size(), 1u) << r.text;
    const Json::Value& record = infos[0];
    EXPECT_EQ(record["pageNum"].asInt(), 0) << "records count pages from 0";
    EXPECT_EQ(record["xPos"].asInt(), 100);
    EXPECT_EQ(record["yPos"].asInt(), 100);
    // The tolerance of 1 accepts 118, 119 and 120, so a size that loses a fraction when read as a
    // whole number still passes. The position above has to match exactly.
    EXPECT_NEAR(record["width"].asInt(), 119, 1);
    EXPECT_NEAR(record["height"].asInt(), 119, 1);
    EXPECT_EQ(record["isSigned"].asInt(), 1);
    EXPECT_EQ(record["verifyResult"].asInt(), 1);
    EXPECT_NE(record["signerName"].asString().find("李四"), std::string::npos);
    std::string der = cert("QZ-RSA-0002");
    // The record carries the certificate as base64 without padding, so the expected text loses its
    // padding too. A certificate whose length leaves a remainder of 1 when divided by 3 ends in
    // two '=' signs, which is why this is a loop.
    std::string expected = base64(der);
    while (!expected.empty() && expected.back() == '=') expected.pop_back();
    EXPECT_EQ(record["certEncode"].asString(), expected);
    EXPECT_FALSE(record["signDate"].asString().empty());
    EXPECT_FALSE(record["fieldName"].asString().empty());

    // The picture on page 1 with its top-left corner at (100, 100) from the
    // page's top-left corner; nothing on page 2.
    const auto page1 = seal_test::render_page(dest, 1, work.dir());
    // The seal covers 100 to 219 in both directions, so (159, 159) is about its centre (100 + 119
    // / 2), while (90, 90) lies 10 points outside its corner and must still be blank. Points serve
    // directly as pixel coordinates in the rendered page.
    EXPECT_TRUE(seal_test::near(page1.at(159, 159), 0x00A000)) << std::hex << page1.at(159, 159);
    EXPECT_TRUE(seal_test::near(page1.at(90, 90), 0xFFFFFF)) << std::hex << page1.at(90, 90);
    const auto page2 = seal_test::render_page(dest, 2, work.dir());
    // The same spot on page 2 has only to differ from the seal's green; it need not be white.
    EXPECT_FALSE(seal_test::near(page2.at(159, 159), 0x00A000));
}

TEST_F(SealMethod, WithoutDestinationTheTemporaryFileGoesWithTheRequest) {
    // The empty text sets destFile explicitly, while the null pointer leaves the request as
    // picture_seal builds it for an empty destination. The casts give both entries one type;
    // without them the list's element type could not be deduced.
    for (const char* dest : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
        Json::Value param = rpc_test::picture_seal(source, "", cert("QZ-RSA-0002"));
        if (dest != nullptr) param["destFile"] = dest;
        const auto r = call("SignatureCreatorSignSeal", param);
        ASSERT_EQ(r.status(), 0) << r.text;
        const std::string sealed = returned_document(r);
        // Strictly longer than the source: the prefix comparison that follows would also accept an
        // unchanged copy of it.
        ASSERT_GT(sealed.size(), read_file(source).size());
        EXPECT_EQ(sealed.compare(0, read_file(source).size(), read_file(source)), 0)
            << "an incremental update";
        // pdfsig needs a file to read and the request leaves none behind, so the returned bytes
        // are written out here. The name must not be one that temporary_files counts, since that
        // count has to be 0 below.
        quenz::test::write_file(work.path("returned.pdf"), sealed);
        EXPECT_TRUE(pdfsig_valid(work.path("returned.pdf")));
        EXPECT_EQ(work.temporary_files(), 0) << "the temporary file is gone when the request ends";
        // The search is for the directory and not for one file name, so a path of anything inside
        // it would be found in the answer, whatever the temporary file was called.
        EXPECT_EQ(r.text.find(work.dir()), std::string::npos) << "its path is never returned";
    }
}

TEST_F(SealMethod, WrappedSrcBytesSealLikeSrcFile) {
    Json::Value param = rpc_test::picture_seal(source, work.path("out.pdf"), cert("QZ-RSA-0002"));
    param.removeMember("srcFile");
    std::string wrapped;
    const std::string text = base64(read_file(source));
    // Lines of 76 characters, each ended by a newline, the last one included. A text of 200
    // characters becomes lines of 76, 76 and 48, as substr stops at the end of the text.
    for (std::size_t i = 0; i < text.size(); i += 76) wrapped += text.substr(i, 76) + "\n";
    param["srcBytes"] = wrapped;
    // A source path without a file is refused with -1949 when it stands alone (see
    // RefusedRequestsWriteNothing), so the success below shows that the path was not used.
    param["srcFile"] = work.path("missing.pdf");  // srcBytes wins
    const auto r = call("SignatureCreatorSignSeal", param);
    ASSERT_EQ(r.status(), 0) << r.text;
    EXPECT_TRUE(pdfsig_valid(work.path("out.pdf")));
    EXPECT_EQ(read_file(work.path("out.pdf")).compare(0, read_file(source).size(), read_file(source)), 0);
}

// Each row makes one change to a request that would otherwise succeed, so the status it gets
// belongs to that change.
TEST_F(SealMethod, RefusedRequestsWriteNothing) {
    const std::string fifo = work.path("fifo");
    // A FIFO without a writer: a plain blocking open for reading would wait on it indefinitely.
    // The method has to answer -1001 instead, both for a source and for a destination.
    run("mkfifo " + quote(fifo));
    struct row {
        const char* why;
        // A std::function lets rows that capture nothing share one type with rows that need the
        // fixture's paths. The captures are by reference, so fifo has to outlive the table.
        std::function<void(Json::Value&)> change;
        int status;
    };
    // The codes keep similar mistakes apart, and a change must not merge them: an absent srcFile
    // gives -1001, an empty one -1910, and a path where no file exists -1949. Likewise a missing
    // certificate gives -1001 and one that does not decode -1005.
    const row rows[] = {
        {"no source", [](Json::Value& p) { p.removeMember("srcFile"); }, -1001},
        {"a source that is not text", [](Json::Value& p) { p["srcFile"] = 5; }, -1001},
        {"srcBytes that are not base64", [](Json::Value& p) { p["srcBytes"] = "*"; }, -1933},
        {"destBytes that are not base64", [](Json::Value& p) { p["destBytes"] = "JVBE*"; }, -1926},
        {"a memory destination", [](Json::Value& p) { p["destBytes"] = "JVBERi0xLjQK"; }, -1949},
        {"no seal", [](Json::Value& p) { p.removeMember("sealImageEncode"); }, -1001},
        {"a seal picture that is not base64", [](Json::Value& p) { p["sealImageEncode"] = "Qk0*"; }, -1010},
        {"an empty seal picture", [](Json::Value& p) { p["sealImageEncode"] = ""; }, -1949},
        {"no certificate", [](Json::Value& p) { p.removeMember("certEncode"); }, -1001},
        {"a certificate that does not decode", [](Json::Value& p) { p["certEncode"] = "MIIB"; }, -1005},
        {"cert.encode decides before certEncode", [](Json::Value& p) { p["cert"]["encode"] = "garbage"; },
         -1005},
        {"an integer documentType", [](Json::Value& p) { p["documentType"] = 0; }, -1901},
        {"no SignPosition", [](Json::Value& p) { p.removeMember("SignPosition"); }, -1934},
        {"SignPosition as text", [](Json::Value& p) { p["SignPosition"] = "1,100,100"; }, -1934},
        {"page 0", [](Json::Value& p) { p["SignPosition"]["pageNum"] = 0; }, -1949},
        {"page given as text", [](Json::Value& p) { p["SignPosition"]["pageNum"] = "1"; }, -1949},
        {"a page the document lacks", [](Json::Value& p) { p["SignPosition"]["pageNum"] = 3; }, -1949},
        {"width 0", [](Json::Value& p) { p["SignPosition"]["width"] = 0; }, -1949},
        {"a negative height", [](Json::Value& p) { p["SignPosition"]["height"] = -119; }, -1949},
        {"a source that is a FIFO", [&](Json::Value& p) { p["srcFile"] = fifo; }, -1001},
        {"a source that is a directory", [&](Json::Value& p) { p["srcFile"] = work.dir(); }, -1001},
        {"a source path with a NUL inside",
         [&](Json::Value& p) { p["srcFile"] = std::string(source + std::string(1, '\0') + "x"); }, -1001},
        {"a destination that is a FIFO", [&](Json::Value& p) { p["destFile"] = fifo; }, -1001},
        {"an empty source path", [](Json::Value& p) { p["srcFile"] = ""; }, -1910},
        {"a source that does not exist", [&](Json::Value& p) { p["srcFile"] = work.path("none.pdf"); },
         -1949},
        {"a source that is no PDF", [&](Json::Value& p) { p["srcBytes"] = base64("not a PDF at all"); },
         -1949},
    };
    int n = 0;
    for (const row& r : rows) {
        // A new destination for each row (out0.pdf, out1.pdf and so on), so a file wrongly written
        // by one row cannot make a later one fail.
        const std::string dest = work.path("out" + std::to_string(n++) + ".pdf");
        // Built anew for each row, so that changes do not add up from row to row.
        Json::Value param = rpc_test::picture_seal(source, dest, cert("QZ-RSA-0002"));
        r.change(param);
        const auto started = std::chrono::steady_clock::now();
        const auto response = call("SignatureCreatorSignSeal", param);
        // Fatal, because the checks after it read the parsed answer and would say nothing useful
        // about one that is not JSON.
        ASSERT_TRUE(response.parsed) << r.why;
        EXPECT_EQ(response.status(), r.status) << r.why << "\n" << response.text;
        EXPECT_FALSE(response.json.isMember("responseEntity")) << r.why;
        EXPECT_NE(access(dest.c_str(), F_OK), 0) << r.why << ": nothing is written";
        // The clock is read after the call has returned, so this bounds how long a refusal may
        // take, above all for the FIFO rows.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << r.why;
    }
    EXPECT_EQ(work.temporary_files(), 0);
}

// A seal that would lie wholly outside the A4 page is the seal engine's
// refused argument: no seal, no file, the source and an existing
// destination as they were. One that reaches onto the page is made.
TEST_F(SealMethod, ASealOffThePageIsRefused) {
    const std::string original = read_file(source);
    // The page is 595 x 842 points and the seal 119 x 119. At y = 900 the seal starts below the
    // bottom edge although its x fits, so one direction is enough for a refusal. At x = 500 it
    // reaches to 619, but 95 of its 119 points are still on the page, so it is made.
    struct row {
        const char* what;
        int x, y;
        const char* dest;  // "" for a temporary destination
        bool by_bytes;     // srcBytes instead of srcFile
        int status;
    } rows[] = {
        {"far outside", 5000, 5000, "far.pdf", false, -1949},
        {"far outside, sent inline", 5000, 5000, "inline.pdf", true, -1949},
        {"far outside, temporary destination", 5000, 5000, "", false, -1949},
        {"below the page only", 100, 900, "below.pdf", false, -1949},
        {"over an existing destination", 5000, 5000, "existing.pdf", false, -1949},
        {"partly over the right edge", 500, 100, "partly.pdf", false, 0},
    };
    // Written before the loop, so the row that names this file is the one that finds its
    // destination already there.
    quenz::test::write_file(work.path("existing.pdf"), "previous content\n");
    for (const row& r : rows) {
        const std::string dest = *r.dest != '\0' ? work.path(r.dest) : std::string();
        // For a temporary destination the path is empty; access fails on an empty path, so existed
        // is false and nothing is read.
        const bool existed = access(dest.c_str(), F_OK) == 0;
        const std::string before = existed ? read_file(dest) : std::string();
        Json::Value param = rpc_test::picture_seal(source, dest, cert("QZ-RSA-0002"));
        if (r.by_bytes) {
            param.removeMember("srcFile");
            param["srcBytes"] = base64(original);
        }
        // Only the corner is moved. Page, width and height stay as picture_seal set them, so a
        // refusal comes from the position alone.
        param["SignPosition"]["xPos"] = r.x;
        param["SignPosition"]["yPos"] = r.y;
        const auto response = call("SignatureCreatorSignSeal", param);
        EXPECT_EQ(response.status(), r.status) << r.what << "\n" << response.text;
        EXPECT_EQ(read_file(source), original) << r.what;
        // The row that succeeds must have a document and a file, so it leaves the loop body before
        // the checks for refusals, which demand the opposite.
        if (r.status == 0) {
            EXPECT_EQ(returned_document(response), read_file(dest)) << r.what;
            EXPECT_TRUE(pdfsig_valid(dest)) << r.what;
            continue;
        }
        EXPECT_FALSE(response.json.isMember("responseEntity")) << r.what;
        // Three cases: an existing destination keeps its bytes, a named one that did not exist is
        // still absent, and for a temporary one there is no path to look at, so the count of
        // temporary files below has to show it.
        if (existed) {
            EXPECT_EQ(read_file(dest), before) << r.what << ": the destination as it was";
        } else if (!dest.empty()) {
            EXPECT_NE(access(dest.c_str(), F_OK), 0) << r.what << ": nothing is written";
        }
        EXPECT_EQ(work.temporary_files(), 0) << r.what;
    }
}

// A document certified with P 1 allows no change: the engine refuses to
// seal it before anything is written, and the method gives its usual
// answer to a refused seal step, with no document, file or temporary file.
TEST_F(SealMethod, ADocumentWhoseCertificationASealWouldBreakIsRefused) {
    // Kept in memory so that the last check can compare the file byte for byte after the refused
    // call.
    const std::string document = seal_test::pay_document{"1"}.placeholder();
    const std::string certified = work.path("certified.pdf");
    quenz::test::write_file(certified, document);
    const std::string dest = work.path("sealed.pdf");
    const auto r =
        call("SignatureCreatorSignSeal", rpc_test::picture_seal(certified, dest, cert("QZ-RSA-0002")));
    EXPECT_EQ(r.status(), -1949) << r.text;
    EXPECT_FALSE(r.json.isMember("responseEntity"));
    EXPECT_NE(access(dest.c_str(), F_OK), 0);
    EXPECT_EQ(work.temporary_files(), 0);
    EXPECT_EQ(read_file(certified), document);
}

// A certificate that does not decode is answered with -1005, so the -1949 expected here shows that
// this one got past decoding and was refused for another reason.
TEST_F(SealMethod, ACertificateOfNeitherKindIsRefusedAtTheAlgorithmStep) {
    const auto r = call("SignatureCreatorSignSeal",
                        rpc_test::picture_seal(source, work.path("out.pdf"), cert("QZ-OLD-0004", 1)));
    EXPECT_EQ(r.status(), -1949) << r.text;
}

TEST_F(SealMethod, CertificateSelectedByTheLibrary) {
    Json::Value param = rpc_test::picture_seal(source, work.path("out.pdf"), cert("QZ-RSA-0002"));
    // With certEncode gone, the signer can come only from the type and condition under cert. The
    // signer's name in the verify record then shows which certificate was chosen.
    param.removeMember("certEncode");
    param["cert"]["type"] = "RSA";
    param["cert"]["condition"] = "CN='李四'";
    param["synVerify"] = true;
    auto r = call("SignatureCreatorSignSeal", param);
    ASSERT_EQ(r.status(), 0) << r.text;
    EXPECT_NE(r.entity()["VerifyInfos"][0]["signerName"].asString().find("李四"), std::string::npos);

    // A selection the library refuses: status -1000 with its code.
    param["cert"]["condition"] = "CN='nobody'";
    r = call("SignatureCreatorSignSeal", param);
    EXPECT_EQ(r.status(), -1000) << r.text;
    // Asserted before asInt, which throws on a value it cannot convert. The code's number is not
    // fixed by the test; the message merely has to carry the same one.
    ASSERT_TRUE(r.json["responseResult"]["quenzCryptoCode"].isInt());
    const int code = r.json["responseResult"]["quenzCryptoCode"].asInt();
    EXPECT_NE(code, 1);
    EXPECT_EQ(r.msg(), "选择证书失败(" + std::to_string(code) + ")");

    // "cert" without both texts leaves the choice to certEncode.
    param["cert"] = Json::Value(Json::objectValue);
    // The empty object assigned just before drops the condition that matched nobody. The type left
    // behind says RSA while certEncode holds an SM2 certificate, so an SM2 signer in the record
    // proves that certEncode decided.
    param["cert"]["type"] = "RSA";
    param["certEncode"] = base64(cert("QZ-SM2-0001"));
    param["destFile"] = work.path("out2.pdf");
    r = call("SignatureCreatorSignSeal", param);
    ASSERT_EQ(r.status(), 0) << r.text;
    EXPECT_NE(r.entity()["VerifyInfos"][0]["signerName"].asString().find("张三"), std::string::npos);
}

TEST_F(SealMethod, SealStructureOfTheSigner) {
    Json::Value param = rpc_test::picture_seal(source, work.path("ses.pdf"), cert("QZ-SM2-0001"));
    param.removeMember("sealImageEncode");
    // ses_stamp takes the place of the picture removed above, since a request without
    // sealImageEncode is otherwise refused with -1001.
    param["ses_stamp"] = base64(read_file(quenz::test::std_store_root() + "/seals/seal_v4_list1.der"));
    param["synVerify"] = true;
    auto r = call("SignatureCreatorSignSeal", param);
    ASSERT_EQ(r.status(), 0) << r.text;
    EXPECT_EQ(r.entity()["VerifyInfos"][0]["verifyResult"].asInt(), 1) << r.text;
    EXPECT_TRUE(qpdf_clean(work.path("ses.pdf")));

    // A seal structure that does not list the signer.
    param["certEncode"] = base64(cert("QZ-RSA-0002"));
    param["destFile"] = work.path("ses2.pdf");
    // The seal structure is the one that has just succeeded; only the certificate and the
    // destination differ, so the refusal comes from the signer.
    r = call("SignatureCreatorSignSeal", param);
    EXPECT_EQ(r.status(), -1949) << r.text;
}

TEST_F(SealMethod, PinReachesTheKeyDeviceOnlyWhenGiven) {
    // Fatal, because the later comparisons with 6 mean something only if the counter starts there.
    ASSERT_EQ(store.retries_left("QZ-HW-0003"), 6);
    Json::Value param = rpc_test::picture_seal(source, work.path("hw.pdf"), cert("QZ-HW-0003"));
    EXPECT_EQ(call("SignatureCreatorSignSeal", param).status(), -1949) << "no PIN: the device refuses";
    // If an empty text were passed on as a PIN, the device could count it as a wrong try; the
    // counter checked below would then drop under 6.
    param["pin"] = "";
    EXPECT_EQ(call("SignatureCreatorSignSeal", param).status(), -1949) << "an empty PIN is none";
    EXPECT_EQ(store.retries_left("QZ-HW-0003"), 6) << "neither costs a retry";
    param["pin"] = "123456";
    const auto r = call("SignatureCreatorSignSeal", param);
    EXPECT_EQ(r.status(), 0) << r.text;
    // The right PIN must not use up a try either.
    EXPECT_EQ(store.retries_left("QZ-HW-0003"), 6);
}

TEST_F(SealMethod, SynVerifyOnlyForBooleanTrue) {
    Json::Value param = rpc_test::picture_seal(source, work.path("a.pdf"), cert("QZ-RSA-0002"));
    // The JSON text "true", not the boolean: the seal is still made, and the answer simply has no
    // VerifyInfos.
    param["synVerify"] = "true";
    auto r = call("SignatureCreatorSignSeal", param);
    ASSERT_EQ(r.status(), 0) << r.text;
    EXPECT_FALSE(r.entity().isMember("VerifyInfos")) << "a text synVerify does not verify";

    // A verification that fails keeps the seal's own answer.
    param["synVerify"] = true;
    // This level makes the verification fail after the seal is made. Status 0 and destFileEncode
    // must survive that, and the missing VerifyInfos is the one sign of it in the answer.
    param["level"] = 5;
    param["destFile"] = work.path("b.pdf");
    r = call("SignatureCreatorSignSeal", param);
    ASSERT_EQ(r.status(), 0) << r.text;
    EXPECT_FALSE(r.entity().isMember("VerifyInfos"));
    EXPECT_TRUE(r.entity().isMember("destFileEncode"));
}

// The two requests differ in source, destination and signer, so an answer or document that crossed
// from one call to the other would show in the names or the bytes below.
TEST_F(SealMethod, TwoThreadsSealAtOnce) {
    const std::string other = rpc_test::two_page_pdf(work.path("other.pdf"));
    const Json::Value first = rpc_test::picture_seal(source, work.path("rsa.pdf"), cert("QZ-RSA-0002"));
    const Json::Value second = rpc_test::picture_seal(other, work.path("sm2.pdf"), cert("QZ-SM2-0001"));
    // Each response is written by one thread and read only after both joins, so no lock is needed.
    rpc_test::response a, b;
    std::thread ta([&] {
        Json::Value p = first;
        p["synVerify"] = true;
        a = call("SignatureCreatorSignSeal", p);
    });
    std::thread tb([&] {
        Json::Value p = second;
        p["synVerify"] = true;
        b = call("SignatureCreatorSignSeal", p);
    });
    // Both joins come before the first ASSERT: a fatal failure returns from the test, and
    // destroying a thread that is still joinable ends the process.
    ta.join();
    tb.join();
    ASSERT_EQ(a.status(), 0) << a.text;
    ASSERT_EQ(b.status(), 0) << b.text;
    EXPECT_NE(a.entity()["VerifyInfos"][0]["signerName"].asString().find("李四"), std::string::npos);
    EXPECT_NE(b.entity()["VerifyInfos"][0]["signerName"].asString().find("张三"), std::string::npos);
    EXPECT_EQ(returned_document(a), read_file(work.path("rsa.pdf")));
    EXPECT_EQ(returned_document(b), read_file(work.path("sm2.pdf")));
}

// The seal lies where SignPosition puts it: its top-left corner at (xPos,
// yPos) from the page's top-left corner, width x height points, on page
// pageNum. x and y, width and height are all apart, so a value taken for
// another shows; the picture's quadrants (red, green / blue, yellow) show
// it upright. The verify record, the field's /Rect as qpdf reads it and the
// page as pdftoppm draws it agree.
TEST_F(SealMethod, TheSealLiesWhereSignPositionPutsIt) {
    using seal_test::near;
    struct row {
        int page, x, y, width, height;
    };
    // One wide seal and one tall one, on different pages. The first covers x 60 to 210 and y 400
    // to 480, the second x 300 to 370 and y 90 to 220, both well inside the page so that there is
    // room to probe around them.
    const row rows[] = {{1, 60, 400, 150, 80}, {2, 300, 90, 70, 130}};
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE("page " + std::to_string(r.page) + " at " + std::to_string(r.x) + "," +
                     std::to_string(r.y) + ", " + std::to_string(r.width) + " x " + std::to_string(r.height));
        const std::string dest = work.path("at" + std::to_string(n++) + ".pdf");
        Json::Value param = rpc_test::picture_seal(source, dest, cert("QZ-RSA-0002"));
        // The picture has as many pixels as the seal has points, so it is drawn without distortion
        // and each colour fills its own quarter of the rectangle.
        param["sealImageEncode"] = base64(seal_test::bmp(
            r.width, r.height, seal_test::kRed, seal_test::kGreen, seal_test::kBlue, seal_test::kYellow));
        Json::Value& position = param["SignPosition"];
        position["pageNum"] = r.page;
        position["xPos"] = r.x;
        position["yPos"] = r.y;
        position["width"] = r.width;
        position["height"] = r.height;
        param["synVerify"] = true;
        const auto response = call("SignatureCreatorSignSeal", param);
        ASSERT_EQ(response.status(), 0) << response.text;
        EXPECT_TRUE(pdfsig_valid(dest));

        const Json::Value& record = response.entity()["VerifyInfos"][0];
        // The request counts pages from 1 and the record from 0, so page 2 comes back as 1.
        EXPECT_EQ(record["pageNum"].asInt(), r.page - 1);
        EXPECT_EQ(record["xPos"].asInt(), r.x);
        EXPECT_EQ(record["yPos"].asInt(), r.y);
        EXPECT_EQ(record["width"].asInt(), r.width);
        EXPECT_EQ(record["height"].asInt(), r.height);

        // The widget's /Rect in PDF units (origin at the bottom-left corner
        // of the 842-point page).
        Json::Value qpdf;
        // Two parts of qpdf's JSON are needed: acroform names the object of the field's widget,
        // and the second element of the qpdf array holds the objects themselves under keys such as
        // "obj:12 0 R".
        ASSERT_TRUE(rpc_test::parse_strict(
            run("qpdf --json=2 --json-key=acroform --json-key=qpdf " + quote(dest)).out, qpdf));
        const Json::Value& fields = qpdf["acroform"]["fields"];
        ASSERT_EQ(fields.size(), 1u) << qpdf["acroform"].toStyledString();
        EXPECT_EQ(fields[0]["pageposfrom1"].asInt(), r.page);
        const Json::Value& rect =
            qpdf["qpdf"][1]["obj:" + fields[0]["annotation"]["object"].asString()]["value"]["/Rect"];
        // A key missing on the way yields a null value of size 0, so a failed lookup stops here
        // and not in the loop over the four numbers.
        ASSERT_EQ(rect.size(), 4u) << fields[0].toStyledString();
        // The order is left, bottom, right, top. For the first row: 60, 842 - 400 - 80 = 362, 60 +
        // 150 = 210 and 842 - 400 = 442.
        const double expected[] = {double(r.x), double(842 - r.y - r.height), double(r.x + r.width),
                                   double(842 - r.y)};
        for (Json::ArrayIndex i = 0; i < 4; ++i) EXPECT_NEAR(rect[i].asDouble(), expected[i], 0.01) << i;

        const auto page = seal_test::render_page(dest, r.page, work.dir());
        // Points three pixels inside the corners, clear of blurred edges. For the first row x is
        // 63 and 206, y 403 and 476. The far sides subtract 4 because the last pixel column is
        // 209, not 210.
        const int left = r.x + 3, right = r.x + r.width - 4, top = r.y + 3, bottom = r.y + r.height - 4;
        // A seal drawn upside down would show blue here, and a mirrored one green.
        EXPECT_TRUE(near(page.at(left, top), seal_test::kRed)) << std::hex << page.at(left, top);
        EXPECT_TRUE(near(page.at(right, top), seal_test::kGreen)) << std::hex << page.at(right, top);
        EXPECT_TRUE(near(page.at(left, bottom), seal_test::kBlue)) << std::hex << page.at(left, bottom);
        EXPECT_TRUE(near(page.at(right, bottom), seal_test::kYellow)) << std::hex << page.at(right, bottom);
        // The probes outside sit level with the middle of each side, three pixels off. For the
        // first row that is x = 57 and 213 at y = 440, and y = 397 and 483 at x = 135, so a seal
        // drawn too large or shifted by several points is caught.
        const int middle_x = r.x + r.width / 2, middle_y = r.y + r.height / 2;
        EXPECT_TRUE(near(page.at(r.x - 3, middle_y), seal_test::kWhite)) << "left of the seal";
        EXPECT_TRUE(near(page.at(r.x + r.width + 3, middle_y), seal_test::kWhite)) << "right of the seal";
        EXPECT_TRUE(near(page.at(middle_x, r.y - 3), seal_test::kWhite)) << "above the seal";
        EXPECT_TRUE(near(page.at(middle_x, r.y + r.height + 3), seal_test::kWhite)) << "below the seal";
    }
}
