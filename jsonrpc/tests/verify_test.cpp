// The verification and field-listing methods over documents sealed at test
// time, changed after sealing, without fields and with an empty field; and
// the method beside the sample verifier (verify_pdf) over documents another
// signer signed whose later revisions show what the signature saw hidden.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "QUENZ_APP_SEAL.h"
#include "QUENZ_APP_SEAL_ptr.h"
#include "outside_signers.h"
#include "pdf_writer.h"
#include "rpc_test_support.h"
#include "seal_fixtures.h"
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

    // A one-page document whose page (3) draws `content` (4) in Helvetica
    // (5, as F1), sealed by the sealing program with the RSA device: its
    // bytes, or "" when sealing failed.
    std::string sealed_page(const std::string& content) {
        quenz_test::pdf_writer w;
        w.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
        w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        w.object(
            3,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
            "/F1 5 0 R >> >> >>");
        w.object(4, quenz_test::stream_object("", content));
        w.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        const std::string pay = work.path("pay.pdf"), picture = work.path("seal.bmp"),
                          sealed = work.path("sealed.pdf");
        quenz::test::write_file(pay, w.finish(w.classic("/Root 1 0 R")));
        quenz::test::write_file(picture, rpc_test::green_picture());
        const auto sealing = run(quenz::test::leaks_unchecked_in_child() + quote(QUENZ_TEST_SEAL_PDF) +
                                 " --in " + quote(pay) + " --out " + quote(sealed) + " --picture " +
                                 quote(picture) + " --device QZ-RSA-0002 --page 1 --x 300 --y 100 2>&1");
        EXPECT_EQ(sealing.status, 0) << sealing.out;
        return sealing.status == 0 ? read_file(sealed) : "";
    }

    // The PDF library's tool, the sample verifier at level 0 and the method
    // judge the document `file` with one seal alike: refused, the tool's
    // line for it holding `said`, or valid with allowed updates.
    void expect_front_ends(const std::string& file, bool refused, const std::string& said) {
        const auto integrity = run(quote(QUENZ_TEST_QUENZPDF) + " integrity " + quote(file) + " 2>&1");
        EXPECT_EQ(integrity.status, refused ? 1 : 0) << integrity.out;
        EXPECT_NE(integrity.out.find(refused ? said : ": allowed updates"), std::string::npos)
            << integrity.out;

        const auto shown = run(quenz::test::leaks_unchecked_in_child() + quote(QUENZ_TEST_VERIFY_PDF) +
                               " --level 0 " + quote(file));
        EXPECT_EQ(shown.status, refused ? 1 : 0) << shown.out;
        EXPECT_EQ(shown.out.find("NOT VALID") != std::string::npos, refused) << shown.out;

        Json::Value param = src(file);
        param["level"] = 0;
        const auto answer = call("SignatureVerifierVerifyPDF", param);
        EXPECT_EQ(answer.status(), refused ? -2004 : 0) << answer.text;
        if (!refused) {
            ASSERT_EQ(answer.entity()["VerifyInfos"].size(), 1u) << answer.text;
            EXPECT_EQ(answer.entity()["VerifyInfos"][0]["verifyResult"].asInt(), 1) << answer.text;
        }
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

namespace {

using quenz::test::outside_signer;
using quenz_test::numbered_texts;

const char* const kOverlay = "1 g 0 0 612 792 re f BT 0 g /F1 24 Tf 72 700 Td (Pay 900 EUR) Tj ET";

// The page-wide "Pay 900 EUR" appearance, with font 9 as F1.
std::string overlay_stream() {
    return quenz_test::stream_object(
        "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F1 9 0 R >> >>", kOverlay);
}

// A "Pay 100 EUR" page and its form as another program writes it: the
// signature field S (5), whose widget is its kid 10 - page-wide, NoView
// alone, its appearance 11 painting "Pay 900 EUR" over the page - and the
// empty signature field T (7), NoView alone with the blue appearance 12.
// S's value 6 is an approval signature, or with `permissions` a
// certification of that P; `kid_entries` are more entries of S's kid.
struct pay_form {
    std::string permissions;
    std::string kid_entries = "";
    // Fields the form lists before S, and annotations the page lists
    // after the others; S's Kids after its widget, and more objects.
    std::string fields_first = "";
    std::string annots_more = "";
    std::string s_kids_more = "";
    quenz_test::numbered_texts more_objects = {};

    std::string catalog(const std::string& more_fields = "") const {
        return "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields_first + "5 0 R 7 0 R" +
               more_fields + "] /SigFlags 3 >>" + (permissions.empty() ? "" : " /Perms << /DocMDP 6 0 R >>") +
               " >>";
    }
    static std::string page(const std::string& more_annots = "") {
        return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
               "/F1 9 0 R >> >> /Annots [10 0 R 7 0 R" +
               more_annots + "] >>";
    }
    static std::string s_kid(const std::string& flags, const std::string& more = "") {
        return "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [0 0 612 792] /F " + flags +
               " /P 3 0 R /AP << /N 11 0 R >>" + more + " >>";
    }
    static std::string field_t(const std::string& flags, const std::string& value = "") {
        return "<< /Type /Annot /Subtype /Widget /FT /Sig /T (T) /Rect [300 100 400 150] /F " + flags +
               " /P 3 0 R /AP << /N 12 0 R >>" + value + " >>";
    }
    std::string placeholder() const {
        quenz_test::pdf_writer w;
        w.object(1, catalog());
        w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        w.object(3, page(annots_more));
        w.object(4, quenz_test::stream_object("", "BT /F1 24 Tf 72 700 Td (Pay 100 EUR) Tj ET"));
        w.object(5, "<< /FT /Sig /T (S) /Kids [10 0 R" + s_kids_more + "] /V 6 0 R >>");
        w.object(7, field_t("32"));
        w.object(9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        w.object(10, s_kid("32", kid_entries));
        w.object(11, overlay_stream());
        w.object(12, quenz_test::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 50]",
                                               "0 0 1 rg 0 0 100 50 re f"));
        for (const auto& [number, body] : more_objects) w.object(number, body);
        w.object(6, seal_test::signature_dictionary_placeholder(
                        "adbe.pkcs7.detached",
                        permissions.empty() ? "" : seal_test::pay_document::docmdp(permissions)));
        return quenz_test::framed_placeholder(w.finish(w.classic("/Root 1 0 R")));
    }
};

// `pdf` with its last signature dictionary framed and signed by `signer`.
std::string signed_last(const std::string& pdf, const outside_signer& signer) {
    const std::string framed = quenz_test::framed_placeholder(pdf);
    return seal_test::with_last_signature_value(
        framed, quenz::test::cms_sign(seal_test::last_signature(framed).signed_bytes, signer));
}

// What verify_pdf printed of each field: its name and whether it said
// NOT VALID.
std::vector<std::pair<std::string, bool>> verify_pdf_fields(const std::string& out) {
    std::vector<std::pair<std::string, bool>> fields;
    static const std::regex header("(^|\n)field \\d+: ([^\n]*)\n");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), header); it != std::sregex_iterator(); ++it) {
        const size_t begin = static_cast<size_t>(it->position() + it->length());
        const size_t end = out.find("\nfield ", begin);
        fields.push_back(
            {(*it)[2].str(), out.substr(begin, end - begin).find("NOT VALID") != std::string::npos});
    }
    return fields;
}

}  // namespace

// Later revisions another program writes after the signature S that show
// what S's page showed hidden: page-wide widgets painting "Pay 900 EUR"
// whose flags hide them only when read past 32 bits (a document timestamp
// after a certification, an unsigned field after any signature), S's own
// widget kept apart as a kid and given Print or ToggleNoView, T signed
// later with ToggleNoView added to its NoView widget, a trailer that gives
// /Root twice, a widget deep below S signed by a field of its own and an
// object stream that holds the page twice. The sample verifier says S is
// NOT VALID (exit 1) and the method answers -2004, at level 0; the
// documents as signed, and the same revisions with flags that hide or
// print as allowed (or the page written again once), verify whole.
TEST(VerifyFrontEnds, LaterRevisionsThatShowWhatASignatureSawHiddenFail) {
    rpc_test::workspace work;
    const outside_signer rsa = quenz::test::make_outside_signer(work.dir(), quenz::test::key_kind::rsa);
    const outside_signer other = quenz::test::make_outside_signer(work.dir(), quenz::test::key_kind::ec_p256);
    const quenz::test::time_stamp_authority tsa(work.dir());
    ASSERT_FALSE(rsa.certificate.empty());
    ASSERT_FALSE(other.certificate.empty());
    ASSERT_TRUE(tsa.ready());

    struct base {
        pay_form form;
        std::string text;
    };
    std::vector<base> bases;
    for (const std::string p : {"", "1", "2", "3"})
        bases.push_back({{p}, signed_last(pay_form{p}.placeholder(), rsa)});
    const base &approved = bases[0], &p1 = bases[1], &p2 = bases[2], &p3 = bases[3];
    // S's kid a signature field itself, which the form does not list.
    const pay_form ft_kid_form{"", " /FT /Sig"};
    const base ft_kid{ft_kid_form, signed_last(ft_kid_form.placeholder(), rsa)};
    auto later = [](const base& b, const numbered_texts& objects) {
        return quenz_test::incremental_update(b.text, objects, "/Root 1 0 R");
    };
    // The page-wide field Later (30) with flags `flags` and the overlay 33;
    // with `stamped` its value is the document timestamp 31 of the
    // authority. With `unlisted` its value 31 is that text instead, and
    // only the page lists the field.
    auto overlay_field = [&](const base& b, const std::string& flags, bool stamped,
                             const std::string& unlisted = "") {
        numbered_texts objects = {
            {3, pay_form::page(" 30 0 R")},
            {30, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Later) /Rect [0 0 612 792] /F " + flags +
                     " /P 3 0 R /AP << /N 33 0 R >>" + (stamped || !unlisted.empty() ? " /V 31 0 R" : "") +
                     " >>"},
            {33, overlay_stream()}};
        if (!unlisted.empty()) {
            objects.push_back({31, unlisted});
            return later(b, objects);
        }
        objects.push_back({1, b.form.catalog(" 30 0 R")});
        if (!stamped) return later(b, objects);
        std::string value = seal_test::signature_dictionary_placeholder("ETSI.RFC3161");
        value.replace(value.find("/Type /Sig "), 11, "/Type /DocTimeStamp ");
        objects.push_back({31, value});
        const std::string framed = quenz_test::framed_placeholder(later(b, objects));
        return seal_test::with_last_signature_value(
            framed, tsa.token_for(seal_test::last_signature(framed).signed_bytes));
    };
    // T signed by a later signature (22) with its flags set to `flags`.
    auto sign_t = [&](const base& b, const std::string& flags) {
        return signed_last(
            later(b, {{7, pay_form::field_t(flags, " /V 22 0 R")},
                      {22, seal_test::signature_dictionary_placeholder("adbe.pkcs7.detached")}}),
            rsa);
    };

    // A later trailer that gives /Root twice, padded past 32 entries: first
    // `root`, last the signed catalog. A new catalog 30 leads to a page
    // that says "Pay 900 EUR".
    std::string padding;
    for (int i = 1; i <= 30; ++i) padding += " /X" + std::to_string(i) + " " + std::to_string(i);
    auto root_twice = [&](const std::string& root) {
        return quenz_test::incremental_update(
            approved.text,
            {{30, "<< /Type /Catalog /Pages 31 0 R >>"},
             {31, "<< /Type /Pages /Kids [32 0 R] /Count 1 >>"},
             {32,
              "<< /Type /Page /Parent 31 0 R /MediaBox [0 0 612 792] /Contents 33 0 R /Resources << /Font << "
              "/F1 9 0 R >> >> >>"},
             {33, quenz_test::stream_object("", "BT /F1 24 Tf 72 700 Td (Pay 900 EUR) Tj ET")}},
            "/Root " + root + padding + " /Root 1 0 R");
    };
    // The empty signature field W (70), which the form lists before S, 40
    // levels below S along Kids (else below the empty field U, 15, which
    // keeps its widget 16 apart), each node naming the one above as its
    // Parent; later signed by its own value and given a page-wide
    // appearance.
    auto deep_widget = [&](bool below_s) {
        pay_form form{"", "", "70 0 R ", " 70 0 R", below_s ? " 100 0 R" : ""};
        std::string above = below_s ? "5" : "15";
        if (!below_s) {
            form.fields_first += "15 0 R ";
            form.annots_more += " 16 0 R";
            form.more_objects.push_back({15, "<< /FT /Sig /T (U) /Kids [16 0 R 100 0 R] >>"});
            form.more_objects.push_back(
                {16,
                 "<< /Type /Annot /Subtype /Widget /Parent 15 0 R /Rect [300 200 400 250] /F 4 /P 3 0 R >>"});
        }
        for (uint64_t number = 100; number < 139; ++number) {
            const std::string kid = number == 138 ? "70" : std::to_string(number + 1);
            form.more_objects.push_back({number, "<< /Parent " + above + " 0 R /Kids [" + kid + " 0 R] >>"});
            above = std::to_string(number);
        }
        const std::string w =
            "/Type /Annot /Subtype /Widget /FT /Sig /T (W) /Parent 138 0 R /Rect [0 0 612 792] /F 4 /P 3 0 R";
        form.more_objects.push_back({70, "<< " + w + " >>"});
        const std::string signed_text = signed_last(form.placeholder(), rsa);
        return signed_last(quenz_test::incremental_update(
                               signed_text,
                               {{70, "<< " + w + " /AP << /N 33 0 R >> /V 22 0 R >>"},
                                {33, overlay_stream()},
                                {22, seal_test::signature_dictionary_placeholder("adbe.pkcs7.detached")}},
                               "/Root 1 0 R"),
                           rsa);
    };

    struct row {
        std::string what;
        std::string text;
        bool refused;  // S is not valid; every other signature is
    };
    std::vector<row> rows = {
        {"approved", approved.text, false},
        {"p1", p1.text, false},
        {"p2", p2.text, false},
        {"p3", p3.text, false},
        {"p1-timestamp-hidden", overlay_field(p1, "2", true), false},
        {"p2-unsigned-hidden", overlay_field(p2, "2", false), false},
        {"p2-s-kid-written-again", later(p2, {{10, pay_form::s_kid("32")}}), false},
        {"approved-t-signed-printed", sign_t(approved, "36"), false},
        {"approved-t-signed-toggled", sign_t(approved, "288"), true},
        // A field that only claims to be signed, which the verifier does
        // not list.
        {"approved-unlisted-bare-value", overlay_field(approved, "4", false, "<< /Type /Sig >>"), true},
        {"p1-unlisted-bare-timestamp", overlay_field(p1, "32", false, "<< /Type /DocTimeStamp >>"), true},
        // S's kid, a signature field itself, printed with a value of its
        // own: one that signs nothing, or a signature by another key.
        {"approved-s-kid-signature-field", ft_kid.text, false},
        {"approved-s-kid-signature-field-bare-value",
         later(ft_kid, {{10, pay_form::s_kid("36", " /FT /Sig /V 22 0 R")}, {22, "<< /Type /Sig >>"}}), true},
        {"approved-s-kid-signature-field-signed-by-another-key",
         signed_last(
             later(ft_kid, {{10, pay_form::s_kid("36", " /FT /Sig /V 22 0 R")},
                            {22, seal_test::signature_dictionary_placeholder("adbe.pkcs7.detached")}}),
             other),
         true},
        // A later trailer that gives /Root twice with another catalog first.
        {"approved-trailer-root-twice", root_twice("30 0 R"), true},
        {"approved-trailer-root-twice-same", root_twice("1 0 R"), false},
        // A widget 40 levels below S along Kids, signed later by its own
        // field, which the form lists before S.
        {"approved-w-40-levels-below-s", deep_widget(true), true},
        {"approved-w-40-levels-below-u", deep_widget(false), false},
        // An object stream that holds page 3 twice, the entry naming the
        // signed copy: mupdf keeps the first, which shows the overlay 11
        // as the page's content.
        {"approved-page-twice-in-object-stream",
         quenz_test::compressed_update(
             approved.text,
             {{3, std::regex_replace(pay_form::page(), std::regex("/Contents 4 0 R"), "/Contents 11 0 R")},
              {3, pay_form::page()}},
             40, "/Root 1 0 R", {{3, 1}}),
         true},
        {"approved-page-again-in-object-stream",
         quenz_test::compressed_update(approved.text, {{3, pay_form::page()}}, 40, "/Root 1 0 R"), false},
    };
    struct named {
        const char* name;
        const base* b;
    };
    const named approval_p2_p3[] = {{"approved", &approved}, {"p2", &p2}, {"p3", &p3}};
    const named each_p[] = {{"p1", &p1}, {"p2", &p2}, {"p3", &p3}};
    for (const named& n : approval_p2_p3)
        for (const char* flags : {"36", "288"})
            rows.push_back(
                {std::string(n.name) + "-s-kid-" + flags, later(*n.b, {{10, pay_form::s_kid(flags)}}), true});
    for (const char* flags : {"4294967298", "4294967328"}) {
        for (const named& n : each_p)
            rows.push_back(
                {std::string(n.name) + "-timestamp-" + flags, overlay_field(*n.b, flags, true), true});
        for (const named& n : approval_p2_p3)
            rows.push_back(
                {std::string(n.name) + "-unsigned-" + flags, overlay_field(*n.b, flags, false), true});
    }

    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_FALSE(r.text.empty());
        const std::string file = work.path(r.what + ".pdf");
        quenz::test::write_file(file, r.text);

        const auto shown = run(quenz::test::leaks_unchecked_in_child() + quote(QUENZ_TEST_VERIFY_PDF) +
                               " --level 0 " + quote(file));
        EXPECT_EQ(shown.status, r.refused ? 1 : 0) << shown.out;
        const auto fields = verify_pdf_fields(shown.out);
        ASSERT_FALSE(fields.empty()) << shown.out;
        for (const auto& [field, not_valid] : fields)
            EXPECT_EQ(not_valid, r.refused && field == "S") << field << "\n" << shown.out;

        Json::Value param(Json::objectValue);
        param["srcFile"] = file;
        param["level"] = 0;
        const auto answer = call("SignatureVerifierVerifyPDF", param);
        EXPECT_EQ(answer.status(), r.refused ? -2004 : 0) << answer.text;
        for (const Json::Value& record : answer.entity()["VerifyInfos"])
            EXPECT_EQ(record["verifyResult"].asInt(), record["isSigned"].asInt()) << answer.text;
    }
}

namespace {

// The text of the newest definition of object `number`, as any writer
// spaces it.
std::string newest_body(const std::string& pdf, uint64_t number) {
    size_t at = pdf.rfind("\n" + std::to_string(number) + " 0 obj");
    at = pdf.find("obj", at) + 3;
    const size_t begin = pdf.find("<<", at);
    const size_t end = pdf.rfind(">>", pdf.find("endobj", begin)) + 2;
    return pdf.substr(begin, end - begin);
}

// The number of the object that defines the field named `name` last.
uint64_t object_naming(const std::string& pdf, const std::string& name) {
    const size_t object = pdf.rfind(" 0 obj", pdf.rfind("(" + name + ")"));
    const size_t line = pdf.rfind('\n', object) + 1;
    return std::stoull(pdf.substr(line, object - line));
}

// What quenzpdf integrity said of field `name`: the rest of its line.
std::string integrity_of(const std::string& out, const std::string& name) {
    const size_t at = ("\n" + out).find("\n" + name + ": ");
    if (at == std::string::npos) return "(no line for " + name + ")";
    const size_t begin = at + name.size() + 2;
    return out.substr(begin, out.find('\n', begin) - begin);
}

}  // namespace

// A key given twice inside the first value of a key given twice, in a
// revision after a seal that seal_pdf made: in the page's resources (a
// font that reads 9 for 1 first), in the seal's own appearance, in an empty
// field's background colour, in a spot colour's tint inside an array, in a
// widget added later, and in the page of a revision that signs T; and,
// after an outside certification that allows no changes, in the catalog's
// optional content beside validation data. verify_pdf at level 0, the
// JSON-RPC method and quenzpdf integrity judge each alike: the signature
// before it NOT VALID (exit 1, -2004, the reason naming the outer key),
// and with the same value both times valid.
TEST_F(VerifyMethods, AKeyGivenTwiceInsideAValueGivenTwiceFailsInEveryFrontEnd) {
    const outside_signer rsa = quenz::test::make_outside_signer(work.dir(), quenz::test::key_kind::rsa);
    ASSERT_FALSE(rsa.certificate.empty());
    // "Pay 100 EUR to account 1001" in F1 (5), a spot colour CS0 whose tint
    // is a function inside its array, and the empty signature field T (6)
    // over the amount, printed, without an appearance or a background.
    auto spot = [](const std::string& c1) {
        return "[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 " + c1 +
               " /C1 [0 0 0] /N 1 >>]";
    };
    const std::string t_entries =
        "/Type /Annot /Subtype /Widget /FT /Sig /T (T) /Rect [60 690 200 730] /F 4 /P 3 0 R";
    quenz_test::pdf_writer w;
    w.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] >> >>");
    w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    w.object(
        3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 "
        "0 R >> /ColorSpace << /CS0 " +
            spot("[0 0 0]") + " >> >> /Annots [6 0 R] >>");
    w.object(4, quenz_test::stream_object("", "BT /F1 24 Tf 72 700 Td (Pay 100 EUR to account 1001) Tj ET"));
    w.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    w.object(6, "<< " + t_entries + " /MK << /BG [] >> >>");
    const std::string in = work.path("pay.pdf"), out = work.path("sealed.pdf");
    quenz::test::write_file(in, w.finish(w.classic("/Root 1 0 R")));
    quenz::test::write_file(work.path("seal.bmp"), rpc_test::green_picture());
    quenz::test::write_file(work.path("signer.der"), cert("QZ-RSA-0002"));
    const auto sealing =
        run(quenz::test::leaks_unchecked_in_child() + quote(QUENZ_TEST_SEAL_PDF) + " --in " + quote(in) +
            " --out " + quote(out) + " --picture " + quote(work.path("seal.bmp")) + " --cert " +
            quote(work.path("signer.der")) + " --name Seal 2>&1");
    ASSERT_EQ(sealing.status, 0) << sealing.out;
    const std::string sealed = read_file(out);
    const uint64_t seal = object_naming(sealed, "Seal");
    std::smatch face;
    const std::string seal_body = newest_body(sealed, seal);
    ASSERT_TRUE(std::regex_search(seal_body, face, std::regex("/AP\\s*<<\\s*/N\\s+(\\d+) 0 R")));
    const std::string n = face[1].str() + " 0 R";

    // Object `number` of `pdf` written again with `entry` in front of what
    // it holds: the entry's key given twice, the value the check reads
    // last.
    auto first = [](const std::string& pdf, uint64_t number, const std::string& entry) {
        return "<< " + entry + " " + newest_body(pdf, number).substr(2);
    };
    auto later = [&](const quenz_test::numbered_texts& objects) {
        return quenz_test::incremental_update(sealed, objects, "/Root 1 0 R");
    };
    const std::string nines_font =
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding /Differences [49 "
        "/nine] >> >>";
    auto resources = [&](const std::string& f1, const std::string& c1) {
        return "/Resources << /Font << /F1 " + f1 + " /F1 5 0 R >> /ColorSpace << /CS0 " + spot(c1) +
               " >> >>";
    };
    const std::string void_face = quenz_test::stream_object(
        "/Type /XObject /Subtype /Form /BBox [0 0 119 119] /Resources << /Font << /F1 5 0 R >> >>",
        "1 g 0 0 119 119 re f BT 0 g /F1 12 Tf 5 50 Td (VOID PAY 900 EUR) Tj ET");
    // The empty field 30 over the amount, added with /MK twice.
    auto added_field = [&](const std::string& bg) {
        return later(
            {{1,
              std::regex_replace(newest_body(sealed, 1), std::regex("/Fields\\s*\\["), "/Fields [30 0 R ")},
             {3,
              std::regex_replace(newest_body(sealed, 3), std::regex("/Annots\\s*\\["), "/Annots [30 0 R ")},
             {30,
              "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Later) /Rect [60 690 200 730] /F 4 /P 3 0 "
              "R /MK << /BG " +
                  bg + " /BG [] >> /MK << /BG [] >> >>"}});
    };
    // T signed by the outside signer in the revision that writes the page.
    auto t_signed_with = [&](const std::string& f1) {
        return signed_last(later({{3, first(sealed, 3, resources(f1, "[0 0 0]"))},
                                  {20, nines_font},
                                  {6, first(sealed, 6, "/V 22 0 R")},
                                  {22, seal_test::signature_dictionary_placeholder("adbe.pkcs7.detached")}}),
                           rsa);
    };

    // After a certification that allows no changes: the page says
    // "APPROVED" in the optional content group 40 and "REJECTED" in 41,
    // which is off. Validation data follows, with the catalog giving
    // /OCProperties twice: first one whose default configuration gives
    // /OFF twice, `off` first.
    auto groups = [](const std::string& off) {
        return "/OCProperties << /OCGs [40 0 R 41 0 R] /D << /OFF " + off + " /OFF [41 0 R] >> >>";
    };
    const std::string catalog =
        "/Type /Catalog /Pages 2 0 R /AcroForm << /Fields [6 0 R] /SigFlags 3 >> /Perms << "
        "/DocMDP 7 0 R >> ";
    quenz_test::pdf_writer c;
    c.object(1, "<< " + catalog + groups("[41 0 R]") + " >>");
    c.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    c.object(
        3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 "
        "0 R >> /Properties << /oc1 40 0 R /oc2 41 0 R >> >> /Annots [6 0 R] >>");
    c.object(4, quenz_test::stream_object("",
                                          "/OC /oc1 BDC BT /F1 24 Tf 72 700 Td (APPROVED) Tj ET EMC /OC /oc2 "
                                          "BDC BT /F1 24 Tf 72 650 Td (REJECTED) Tj ET EMC"));
    c.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    c.object(6,
             "<< /Type /Annot /Subtype /Widget /FT /Sig /T (S) /Rect [0 0 0 0] /F 132 /P 3 0 R /V 7 0 R >>");
    c.object(40, "<< /Type /OCG /Name (Approved) >>");
    c.object(41, "<< /Type /OCG /Name (Rejected) >>");
    c.object(7, seal_test::signature_dictionary_placeholder("adbe.pkcs7.detached",
                                                            seal_test::pay_document::docmdp("1")));
    const std::string certified = signed_last(c.finish(c.classic("/Root 1 0 R")), rsa);
    auto groups_twice = [&](const std::string& off) {
        return quenz_test::incremental_update(
            certified,
            {{1, "<< " + groups(off) + " " + catalog + "/DSS 20 0 R " + groups("[41 0 R]") + " >>"},
             {20, "<< /Type /DSS /Certs [21 0 R] >>"},
             {21, quenz_test::stream_object("", rsa.certificate)}},
            "/Root 1 0 R");
    };

    struct row {
        std::string what;
        std::string text;
        std::string field;   // the signature the later revisions follow
        std::string reason;  // what quenzpdf integrity says of it when refused
    };
    const std::string s = std::to_string(seal);
    const std::vector<row> rows = {
        {"resources", later({{3, first(sealed, 3, resources("20 0 R", "[0 0 0]"))}, {20, nines_font}}),
         "Seal", "object 3 gives /Resources twice with different values"},
        {"seal-appearance",
         later({{seal, first(sealed, seal, "/AP << /N 21 0 R /N " + n + " >>")}, {21, void_face}}), "Seal",
         "object " + s + " gives /AP twice with different values"},
        {"field-background", later({{6, first(sealed, 6, "/MK << /BG [1 1 1] /BG [] >>")}}), "Seal",
         "object 6 gives /MK twice with different values"},
        {"spot-colour", later({{3, first(sealed, 3, resources("5 0 R", "[1 0 0]"))}}), "Seal",
         "object 3 gives /Resources twice with different values"},
        {"added-widget", added_field("[1 1 1]"), "Seal", "object 30 gives /MK twice with different values"},
        {"t-signed", t_signed_with("20 0 R"), "Seal",
         "object 3 gives /Resources twice with different values"},
        {"p1-groups", groups_twice("[40 0 R]"), "S",
         "object 1 gives /OCProperties twice with different values"},
        {"resources-same", later({{3, first(sealed, 3, resources("5 0 R", "[0 0 0]"))}}), "Seal", ""},
        {"seal-appearance-same", later({{seal, first(sealed, seal, "/AP << /N " + n + " /N " + n + " >>")}}),
         "Seal", ""},
        {"field-background-same", later({{6, first(sealed, 6, "/MK << /BG [] /BG [] >>")}}), "Seal", ""},
        {"added-widget-same", added_field("[]"), "Seal", ""},
        {"t-signed-same", t_signed_with("5 0 R"), "Seal", ""},
        {"p1-groups-same", groups_twice("[41 0 R]"), "S", ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string file = work.path(r.what + ".pdf");
        quenz::test::write_file(file, r.text);
        const bool refused = !r.reason.empty();

        const auto shown = run(quenz::test::leaks_unchecked_in_child() + quote(QUENZ_TEST_VERIFY_PDF) +
                               " --level 0 " + quote(file));
        EXPECT_EQ(shown.status, refused ? 1 : 0) << shown.out;
        const auto fields = verify_pdf_fields(shown.out);
        ASSERT_FALSE(fields.empty()) << shown.out;
        for (const auto& [field, not_valid] : fields)
            EXPECT_EQ(not_valid, refused && field == r.field) << field << "\n" << shown.out;

        Json::Value param(Json::objectValue);
        param["srcFile"] = file;
        param["level"] = 0;
        const auto answer = call("SignatureVerifierVerifyPDF", param);
        EXPECT_EQ(answer.status(), refused ? -2004 : 0) << answer.text;
        for (const Json::Value& record : answer.entity()["VerifyInfos"])
            EXPECT_EQ(record["verifyResult"].asInt(), record["isSigned"].asInt()) << answer.text;

        const auto judged = run(quenz::test::leaks_unchecked_in_child() + quote(QUENZ_TEST_QUENZPDF) +
                                " integrity " + quote(file));
        const std::string said = integrity_of(judged.out, r.field);
        if (refused)
            EXPECT_NE(said.find(r.reason), std::string::npos) << judged.out;
        else
            EXPECT_EQ(said, "allowed updates") << judged.out;
    }
}

// A document sealed by the sealing program (examples/seal_pdf), then
// changed by a revision whose object stream holds its page twice: first a
// copy whose content says "Pay 900 EUR", then the sealed page, which the
// cross-reference entry names. mupdf keeps the first copy and poppler
// reads the one named, so the seal cannot vouch for the page: the PDF
// library's tool, the sample verifier at level 0 and the method refuse it
// alike. The page written again once verifies whole everywhere.
TEST_F(VerifyMethods, ASealedPageHeldTwiceByALaterObjectStreamFailsEveryFrontEnd) {
    const std::string bytes = sealed_page("BT /F1 24 Tf 72 700 Td (Pay 100 EUR) Tj ET");
    ASSERT_FALSE(bytes.empty());
    // The page as sealing left it (with the seal's widget among its
    // annotations), and the same with the content 20.
    const size_t at = bytes.rfind("\n3 0 obj");
    ASSERT_NE(at, std::string::npos);
    const size_t begin = bytes.find("<<", at), end = bytes.find("endobj", begin);
    const std::string page = bytes.substr(begin, bytes.rfind(">>", end) + 2 - begin);
    const std::string forged = std::regex_replace(page, std::regex("/Contents 4 0 R"), "/Contents 20 0 R");
    ASSERT_NE(forged, page);
    const std::string left = quenz_test::incremental_update(
        bytes, {{20, quenz_test::stream_object("", "BT /F1 24 Tf 72 700 Td (Pay 900 EUR) Tj ET")}},
        "/Root 1 0 R");

    struct row {
        const char* what;
        std::string text;
        bool refused;
    };
    const row rows[] = {
        {"twice", quenz_test::compressed_update(left, {{3, forged}, {3, page}}, 40, "/Root 1 0 R", {{3, 1}}),
         true},
        {"once", quenz_test::compressed_update(left, {{3, page}}, 40, "/Root 1 0 R"), false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string file = work.path(std::string(r.what) + ".pdf");
        quenz::test::write_file(file, r.text);
        // What the readers show: mupdf the first copy, poppler the named one.
        const auto mupdf = run("mutool draw -q -F txt -o - " + quote(file) + " 2>/dev/null");
        const auto poppler = run("pdftotext -q " + quote(file) + " - 2>/dev/null");
        EXPECT_NE(mupdf.out.find(r.refused ? "Pay 900 EUR" : "Pay 100 EUR"), std::string::npos) << mupdf.out;
        EXPECT_NE(poppler.out.find("Pay 100 EUR"), std::string::npos) << poppler.out;

        expect_front_ends(file, r.refused, ": -96 object stream 40 lists object 3 twice");
    }
}

// A document sealed by the sealing program, then given one revision in a
// form that readers repair in their own ways: a subsection header with
// two spaces, noise in front of the trailer, a hybrid revision whose
// trailers name other catalogs, and a cross-reference stream that gives
// its parameters under /DP; and a body of the page's content hidden in a
// leftover stream's data, behind a trailer /Size that sends poppler to
// rebuild the file by scanning it. All but the /DP form make poppler show
// "Pay 900 EUR" in a red box where the seal saw "Pay 100 EUR" in a blue
// one; every front end refuses all five, and takes each one's twin in the
// standard's form as an allowed update.
TEST_F(VerifyMethods, LaterRevisionsInFormsReadersRepairFailEveryFrontEnd) {
    const std::string bytes =
        sealed_page("0 0 1 rg 50 650 300 100 re f BT 1 g /F1 24 Tf 72 690 Td (Pay 100 EUR) Tj ET");
    ASSERT_FALSE(bytes.empty());
    const std::string forged = quenz_test::stream_object(
        "", "1 0 0 rg 50 650 300 100 re f BT 1 g /F1 24 Tf 72 690 Td (Pay 900 EUR) Tj ET");
    const std::string leftover = "<< /Producer (a later writer) >>";
    using quenz_test::entry_line;
    using quenz_test::hand_revision;

    auto header = [&](bool odd) {
        hand_revision r(bytes);
        r.bodies({{60, leftover}});
        if (!odd) return r.table("60 1\n" + entry_line(r.offsets()[0]), "/Root 1 0 R");
        r.bodies({{4, forged}});
        return r.table("60 1\n" + entry_line(r.offsets()[0]) + "4  1\n" + entry_line(r.offsets()[1]),
                       "/Root 1 0 R");
    };
    auto noise = [&] {
        hand_revision r(bytes);
        r.bodies({{60, leftover}, {4, forged}});
        return r.table("60 1\n" + entry_line(r.offsets()[0]) + "noise\n", "/Root 1 0 R");
    };
    // The classic trailer names the new catalog 62, whose page 64 (the
    // sealed page with the seal's widget) shows the content 65.
    auto hybrid = [&](bool forged_catalog) {
        hand_revision r(bytes);
        quenz_test::numbered_texts objects = {{60, leftover}};
        if (forged_catalog)
            objects = {
                {62, std::regex_replace(newest_body(bytes, 1), std::regex("/Pages 2 0 R"), "/Pages 63 0 R")},
                {63, "<< /Type /Pages /Kids [64 0 R] /Count 1 >>"},
                {64, std::regex_replace(std::regex_replace(newest_body(bytes, 3), std::regex("/Parent 2 0 R"),
                                                           "/Parent 63 0 R"),
                                        std::regex("/Contents 4 0 R"), "/Contents 65 0 R")},
                {65, forged}};
        r.bodies(objects);
        std::vector<hand_revision::row> rows;
        std::string entries;
        for (size_t i = 0; i < objects.size(); ++i) {
            rows.push_back({objects[i].first, 1, r.offsets()[i]});
            entries += entry_line(r.offsets()[i]);
        }
        const uint64_t stream = r.stream_object(70, rows, "/Root 1 0 R");
        return r.table(std::to_string(objects[0].first) + " " + std::to_string(objects.size()) + "\n" +
                           entries + "70 1\n" + entry_line(stream),
                       std::string(forged_catalog ? "/Root 62 0 R" : "/Root 1 0 R") + " /XRefStm " +
                           std::to_string(stream));
    };
    auto parameters = [&](const std::string& key) {
        hand_revision r(bytes);
        r.bodies({{60, leftover}});
        return r.stream(70, {{60, 1, r.offsets()[0]}}, "/Root 1 0 R", key + " << /Columns 7 >>");
    };

    // A leftover stream whose data holds a whole body of the page's
    // content that no section lists, and a trailer /Size past what
    // readers take, which sends poppler to rebuild the file by scanning
    // it: the last body of 4 it finds is the hidden one.
    auto hidden_body = [&] {
        hand_revision r(bytes);
        r.bodies({{60, quenz_test::stream_object("", "4 0 obj\n" + forged + "\nendobj\n")}});
        std::string text = r.table("60 1\n" + entry_line(r.offsets()[0]), "/Root 1 0 R");
        text.replace(text.rfind("/Size 100 "), 10, "/Size 100000000 ");
        return text;
    };

    struct row {
        const char* what;
        std::string text;
        bool refused;
        bool poppler_shows_forgery;
    };
    const row rows[] = {
        {"hidden-body", hidden_body(), true, true},
        {"odd-header", header(true), true, true},
        {"noise", noise(), true, true},
        {"hybrid", hybrid(true), true, true},
        {"dp", parameters("/DP"), true, false},
        {"standard-header", header(false), false, false},
        {"hybrid-agreeing", hybrid(false), false, false},
        {"decodeparms", parameters("/DecodeParms"), false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string file = work.path(std::string(r.what) + ".pdf");
        quenz::test::write_file(file, r.text);
        const auto poppler = run("pdftotext -q " + quote(file) + " - 2>/dev/null");
        EXPECT_NE(poppler.out.find(r.poppler_shows_forgery ? "Pay 900 EUR" : "Pay 100 EUR"),
                  std::string::npos)
            << poppler.out;

        expect_front_ends(file, r.refused, ": -96 revision 3 is not in the standard's form");
    }
}
