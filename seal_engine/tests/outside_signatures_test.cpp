// Signatures other programs make, through the exported interface: CMS in
// the algorithms they use (RSA-PSS, ECDSA, EdDSA) verifies, a flipped byte
// is reported as a change and an algorithm that cannot be checked as
// "不支持的算法" (-4), never as a change; the signing time is the signer's,
// a time stamp's or the signature dictionary's, never the clock; document
// time stamps of a local authority verify; and our seal after a signature
// whose revision ends in CR, LF, CR LF or nothing leaves it valid.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <string>
#include <vector>

#include "QUENZ_APP_SEAL.h"
#include "QUENZ_APP_SEAL_ptr.h"
#include "outside_signers.h"
#include "own_log.h"
#include "seal_e2e_fixture.h"
#include "seal_fixtures.h"
#include "test_support.h"

namespace {

using namespace seal_test;
using quenz::test::cms_request;
using quenz::test::cms_sign;
using quenz::test::key_kind;
using quenz::test::key_kind_name;
using quenz::test::make_outside_signer;
using quenz::test::outside_signer;
using quenz::test::quote;
using quenz::test::read_file;
using quenz::test::run;
using quenz::test::time_stamp_authority;
using quenz::test::write_file;
using quenz_app_seal_ptr::buffer_ptr;
using quenz_app_seal_ptr::field_ptr;
using quenz_app_seal_ptr::verify_ptr;

// What verifying one field answered and what its getters say after.
struct verdict {
    int result = 0;
    std::string certificate, date;
    bool date_buffer = false;
};

std::vector<verdict> verify_all(const std::string& path, int level = 2) {
    std::vector<verdict> out;
    verify_ptr verify(QuenzAppSealNewVerify(QUENZ_APP_SEAL_DOC_PDF));
    QUENZ_APP_SEAL_IO_st io{QUENZ_APP_SEAL_IO_FILE, path.size(), path.data()};
    const int parsed = QuenzAppSealVerifySetInputDocument(verify.get(), &io, nullptr);
    EXPECT_EQ(parsed, 1) << path;
    if (parsed != 1) return out;
    int count = 0;
    EXPECT_EQ(QuenzAppSealVerifyGetFieldCount(verify.get(), &count), 1);
    for (int i = 0; i < count; ++i) {
        field_ptr field(QuenzAppSealVerifyGetField(verify.get(), static_cast<unsigned>(i)));
        verdict v;
        v.result = QuenzAppSealFieldVerifySignature(field.get(), level);
        EXPECT_EQ(QuenzAppSealGetLastError(), v.result);
        unsigned char* bytes = nullptr;
        char* text = nullptr;
        unsigned size = 0;
        EXPECT_EQ(QuenzAppSealFieldGetSignCertificate(field.get(), &bytes, &size), 1);
        buffer_ptr certificate(reinterpret_cast<char*>(bytes));
        if (bytes != nullptr) v.certificate.assign(reinterpret_cast<char*>(bytes), size);
        EXPECT_EQ(QuenzAppSealFieldGetSignDate(field.get(), "yyyy-MM-dd", &text, &size), 1);
        buffer_ptr date(text);
        v.date_buffer = text != nullptr;
        if (text != nullptr) v.date.assign(text, size);
        out.push_back(v);
    }
    return out;
}

// A copy of each fixture in $QUENZ_TEST_KEEP_DIR, when it is set, for
// running the command-line tools over them by hand.
void keep(const std::string& name, const std::string& file) {
    const char* dir = std::getenv("QUENZ_TEST_KEEP_DIR");
    if (dir != nullptr && *dir != '\0') write_file(std::string(dir) + "/" + name, read_file(file));
}

class OutsideSignatures : public store_test {
protected:
    // The placeholder document signed with `der` into a file of the test.
    std::string signed_file(const std::string& name, const std::string& placeholder, const std::string& der) {
        const std::string bytes = with_last_signature_value(placeholder, der);
        EXPECT_FALSE(bytes.empty()) << name;
        return write(name, bytes);
    }
    // Our picture seal of the RSA key over `input`.
    std::string sealed(const std::string& input, const std::string& name) {
        seal_request r;
        r.input = input;
        r.output = path(name);
        r.certificate = rsa_;
        r.stamp = solid_bmp(40, kRed);
        r.field_name = "Ours";
        r.y = 450;
        EXPECT_EQ(seal(r), 1) << QuenzAppSealGetErrorMessage(QuenzAppSealGetLastError());
        return r.output;
    }
    std::string log_since(size_t before) const { return seal_test::own_log().substr(before); }
    size_t log_size() const { return seal_test::own_log().size(); }
    // `text` written (and kept) as `name` and every field verified at level
    // 0; *log receives what the log gained meanwhile.
    std::vector<verdict> verify_written(const std::string& name, const std::string& text, std::string* log) {
        const std::string file = write(name + ".pdf", text);
        keep(name + ".pdf", file);
        const size_t before = log_size();
        std::vector<verdict> v = verify_all(file, 0);
        *log = log_since(before);
        return v;
    }
};

// `pdf` with its last signature dictionary framed and signed by `signer`.
std::string signed_last(const std::string& pdf, const outside_signer& signer) {
    const std::string framed = framed_placeholder(pdf);
    return with_last_signature_value(framed, cms_sign(last_signature(framed).signed_bytes, signer));
}

// RSA-PSS, ECDSA (P-256, P-384) and EdDSA (Ed25519, Ed448) signatures
// verify 1 and stay valid under our seal; one flipped byte gives the
// tampering reason (-14). A digest algorithm OpenSSL does not know gives
// -4 with the handler's "cannot be checked" reason in the log, not -14.
TEST_F(OutsideSignatures, OtherAlgorithmsVerifyOrCannotBeChecked) {
    const std::string placeholder = signature_placeholder_pdf("adbe.pkcs7.detached");
    const std::string content = last_signature(placeholder).signed_bytes;
    for (key_kind kind :
         {key_kind::rsa_pss, key_kind::ec_p256, key_kind::ec_p384, key_kind::ed25519, key_kind::ed448}) {
        SCOPED_TRACE(key_kind_name(kind));
        const outside_signer signer = make_outside_signer(dir_.path(), kind);
        const std::string der = cms_sign(content, signer);
        ASSERT_FALSE(der.empty());
        const std::string file = signed_file(std::string(key_kind_name(kind)) + ".pdf", placeholder, der);
        std::vector<verdict> v = verify_all(sealed(file, std::string(key_kind_name(kind)) + "-sealed.pdf"));
        ASSERT_EQ(v.size(), 2u);
        EXPECT_EQ(v[0].result, 1);
        EXPECT_EQ(v[0].certificate, signer.certificate);
        EXPECT_EQ(v[1].result, 1) << "our seal";

        std::string flipped = read_file(file);
        flipped[flipped.find("/Annots") + 2] ^= 0x20;  // /Annots -> /ANnots, in the first range
        const size_t before = log_size();
        v = verify_all(write("flipped.pdf", flipped));
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].result, -14);
        EXPECT_EQ(v[0].certificate, "");
        EXPECT_NE(log_since(before).find("\tVerify Fail,error Msg:document digest mismatch"),
                  std::string::npos);
    }

    const std::string unknown =
        signed_file("unknown.pdf", placeholder,
                    quenz::test::with_unknown_digest(
                        cms_sign(content, make_outside_signer(dir_.path(), key_kind::ec_p256))));
    const size_t before = log_size();
    const std::vector<verdict> v = verify_all(unknown);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].result, -4);
    EXPECT_STREQ(QuenzAppSealGetErrorMessage(-4), "不支持的算法");
    EXPECT_EQ(v[0].certificate, "");
    const std::string log = log_since(before);
    EXPECT_NE(
        log.find("\tCannot Verify,reason:cannot be checked: digest algorithm 2.16.840.1.101.3.4.2.127 is not "
                 "supported"),
        std::string::npos)
        << log;
    EXPECT_EQ(log.find("Verify Fail"), std::string::npos) << "not reported as a change";
    verify_ptr all(QuenzAppSealNewVerify(QUENZ_APP_SEAL_DOC_PDF));
    QUENZ_APP_SEAL_IO_st io{QUENZ_APP_SEAL_IO_FILE, unknown.size(), unknown.data()};
    ASSERT_EQ(QuenzAppSealVerifySetInputDocument(all.get(), &io, nullptr), 1);
    EXPECT_EQ(QuenzAppSealVerifyAllSignatures(all.get(), 2), -4);
}

// The signing time: signingTime; else the genTime of a signature time-stamp
// token; else the signature dictionary's M (in UTC); else none - an empty
// date, never the moment of verification. A document time stamp of a local
// authority verifies and names the authority and its genTime.
TEST_F(OutsideSignatures, SigningTimeIsNeverTheClock) {
    const time_stamp_authority tsa(dir_.path());
    ASSERT_TRUE(tsa.ready());
    const outside_signer signer = make_outside_signer(dir_.path(), key_kind::ec_p256);
    const std::string with_m =
        signature_placeholder_pdf("adbe.pkcs7.detached", "/M (D:20240307091502+08'00')");
    const std::string without_m = signature_placeholder_pdf("adbe.pkcs7.detached");
    const std::string stamp = signature_placeholder_pdf("ETSI.RFC3161");
    cms_request bare;
    bare.signed_attributes = false;
    auto over = [](const std::string& pdf) { return last_signature(pdf).signed_bytes; };
    const std::string token = tsa.token_for(over(stamp));
    const std::string stamped =
        quenz::test::with_signature_timestamp(cms_sign(over(with_m), signer, bare), tsa);
    ASSERT_FALSE(token.empty() || stamped.empty());
    const std::string now = quenz::test::token_time(token);
    struct row {
        const char* what;
        std::string file;
        std::string date;  // "now": a time not before the test began
        std::string certificate;
    } rows[] = {
        {"signingTime", signed_file("attributes.pdf", with_m, cms_sign(over(with_m), signer)), "now",
         signer.certificate},
        {"a signature time-stamp token", signed_file("stamped.pdf", with_m, stamped), "now",
         signer.certificate},
        {"M only", signed_file("m.pdf", with_m, cms_sign(over(with_m), signer, bare)), "20240307011502Z",
         signer.certificate},
        {"nothing", signed_file("none.pdf", without_m, cms_sign(over(without_m), signer, bare)), "",
         signer.certificate},
        {"a document time stamp", signed_file("timestamp.pdf", stamp, token), now, tsa.certificate()},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::vector<verdict> v = verify_all(r.file);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].result, 1);
        EXPECT_EQ(v[0].certificate, r.certificate);
        EXPECT_TRUE(v[0].date_buffer);
        if (r.date == "now") {
            EXPECT_TRUE(std::regex_match(v[0].date, std::regex("[0-9]{14}Z"))) << v[0].date;
            EXPECT_GE(v[0].date, now.substr(0, 12)) << "signed during the test";
        } else {
            EXPECT_EQ(v[0].date, r.date);
        }
    }
}

// A signature of pdfsig whose revision ends in CR, LF, CR LF or nothing
// after its %%EOF, a second one over it ending the same way, then our seal
// (its update begins with LF): all three verify, and pdfsig still finds
// the first two valid.
TEST_F(OutsideSignatures, EarlierSignaturesKeepTheirVerdictWhateverTheirLineEnd) {
    const outside_signer signer = make_outside_signer(dir_.path(), key_kind::rsa);
    const std::string d = dir_.path();
    ASSERT_EQ(run("cd " + quote(d) + " && openssl pkcs12 -export -inkey " + quote(signer.key_file) + " -in " +
                  quote(signer.cert_file) +
                  " -name outside -passout pass:p12 -out id.p12 && mkdir nss && certutil -N -d sql:nss "
                  "--empty-password && pk12util -i id.p12 -d sql:nss -W p12 >/dev/null")
                  .status,
              0);
    auto pdfsig_then_end = [&](const std::string& in, const std::string& out, const char* name,
                               const std::string& eol) {
        ASSERT_EQ(run("pdfsig -add-signature -nssdir sql:" + quote(path("nss")) +
                      " -nick outside -new-signature-field-name " + name + " " + quote(in) + " " +
                      quote(out) + " >/dev/null 2>&1")
                      .status,
                  0);
        const std::string ended = with_revision_end(read_file(out), eol);
        write_file(out,
                   with_last_signature_value(ended, cms_sign(last_signature(ended).signed_bytes, signer)));
    };
    for (const std::string eol : {"", "\r", "\n", "\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(eol));
        const std::string base = write("base.pdf", one_page_pdf());
        pdfsig_then_end(base, path("one.pdf"), "First", eol);
        pdfsig_then_end(path("one.pdf"), path("two.pdf"), "Second", eol);
        if (HasFatalFailure()) return;
        const std::string three = sealed(path("two.pdf"), "three.pdf");
        const std::vector<verdict> v = verify_all(three);
        ASSERT_EQ(v.size(), 3u);
        for (const verdict& one : v) EXPECT_EQ(one.result, 1);
        const std::string report = run("pdfsig -nocert " + quote(three) + " 2>&1").out;
        for (const char* name : {"First", "Second"}) {
            const size_t at = report.find(std::string("Signature Field Name: ") + name);
            ASSERT_NE(at, std::string::npos) << report;
            const size_t next = report.find("Signature Field Name:", at + 1);
            EXPECT_NE(report.substr(at, next - at).find("Signature is Valid."), std::string::npos) << report;
        }
    }
}

// A document another program signed (S, an RSA CMS of an outside signer
// over the first revision) with an empty signature field T whose
// appearance dictionary is an object of its own (8, its N the green
// stream 10), then a later revision made as each row says. The first
// signature stays valid exactly where the later revision only signs and
// rewrites what nothing else of the signed revision reaches: a push
// button sharing T's appearance dictionary shows the rewrite (pdftoppm
// sees it turn from green to blue) and the first signature is refused.
// A signature value that cannot be read is a signature that fails, never
// "not signed".
TEST_F(OutsideSignatures, LaterRevisionsKeepTheFirstSignatureOnlyWhereTheyChangeNothingSigned) {
    const outside_signer rsa = make_outside_signer(dir_.path(), key_kind::rsa);
    ASSERT_FALSE(rsa.certificate.empty());
    auto sign_last = [&](const std::string& pdf) { return signed_last(pdf, rsa); };
    const std::string green = quenz_test::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 50]",
                                                        "0 1 0 rg 0 0 100 50 re f");
    const std::string blue = quenz_test::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 50]",
                                                       "0 0 1 rg 0 0 100 50 re f");
    const std::string field_t =
        "/Type /Annot /Subtype /Widget /FT /Sig /T (T) /Rect [300 100 400 150] /P 3 0 R";
    const std::string catalog =
        "/Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 7 0 R 9 0 R] /SigFlags 3 >>";
    const std::string page_start =
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 13 "
        "0 R >> "
        ">> /Annots [5 0 R 7 0 R 9 0 R";
    // The first revision, S signed over it; `shared` names who else uses
    // T's appearance dictionary (the push button 9, the catalog, the
    // trailer), or "extensions" for a catalog whose Extensions is object 12
    // (also under /Foo with "extensions shared"). The signature dictionary
    // comes last, so that a file cut inside it loses nothing else.
    auto first = [&](const std::string& shared, std::string* cut = nullptr) {
        quenz_test::pdf_writer w;
        std::string extra;
        if (shared == "catalog") extra = " /Foo 8 0 R";
        if (shared.rfind("extensions", 0) == 0) extra = " /Extensions 12 0 R";
        if (shared == "extensions shared") extra += " /Foo 12 0 R";
        w.object(1, "<< " + catalog + extra + " >>");
        w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        w.object(3, page_start + "] >>");
        w.object(4, quenz_test::stream_object("", "BT /F1 24 Tf 72 700 Td (Pay 100) Tj ET"));
        w.object(5,
                 "<< /Type /Annot /Subtype /Widget /FT /Sig /T (S) /Rect [100 442 250 592] /F 4 /P 3 0 R "
                 "/V 6 0 R >>");
        w.object(7, "<< " + field_t + " /AP 8 0 R >>");
        w.object(8, "<< /N 10 0 R >>");
        w.object(9,
                 "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (B) /Rect [100 100 200 150] /F 4 "
                 "/P 3 0 R /AP " +
                     std::string(shared == "widget" ? "8 0 R" : "<< /N 11 0 R >>") + " >>");
        w.object(10, green);
        w.object(11, quenz_test::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 50]",
                                               "0.5 g 0 0 100 50 re f"));
        w.object(12, "<< /ADBE << /BaseVersion /1.7 /ExtensionLevel 3 >> >>");
        w.object(13, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        w.object(6, signature_dictionary_placeholder("adbe.pkcs7.detached"));
        const std::string trailer = "/Root 1 0 R" + std::string(shared == "trailer" ? " /X 8 0 R" : "");
        const std::string signed_text = sign_last(w.finish(w.classic(trailer)));
        if (cut != nullptr) {
            // Cut inside the signature value, and a table listing every
            // object after it, as a tool that mends a file's end writes.
            std::string text = signed_text.substr(0, signed_text.find("/Contents <") + 500) + "\n";
            const uint64_t xref = text.size();
            text += "xref\n0 14\n0000000000 65535 f\r\n";
            for (uint64_t n = 1; n <= 13; ++n) {
                char line[32];
                std::snprintf(line, sizeof line, "%010zu 00000 n\r\n",
                              signed_text.find("\n" + std::to_string(n) + " 0 obj\n") + 1);
                text += line;
            }
            *cut = text + "trailer\n<< /Size 14 " + trailer + " >>\nstartxref\n" + std::to_string(xref) +
                   "\n%%EOF\n";
        }
        return signed_text;
    };
    const std::string later_signature = signature_dictionary_placeholder("adbe.pkcs7.detached");
    // T signed by a later revision that writes again its appearance stream
    // or its appearance dictionary (then its N a new stream 15).
    auto sign_t = [&](const std::string& signed_text, bool dictionary) {
        quenz_test::numbered_texts objects = {{7, "<< " + field_t + " /AP 8 0 R /V 14 0 R >>"}};
        if (dictionary)
            objects.insert(objects.end(), {{8, "<< /N 15 0 R >>"}, {15, blue}});
        else
            objects.push_back({10, blue});
        objects.push_back({14, later_signature});
        return sign_last(quenz_test::incremental_update(signed_text, objects, "/Root 1 0 R"));
    };
    // A later signature field 16 whose widget 17 is a kid: Kids direct or
    // an indirect array 18, the widget with or without Parent.
    auto separate_kid = [&](const std::string& signed_text, bool indirect, bool parent) {
        quenz_test::numbered_texts objects = {
            {1,
             "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 7 0 R 9 0 R 16 0 R] /SigFlags 3 >> "
             ">>"},
            {3, page_start + " 17 0 R] >>"},
            {16, "<< /FT /Sig /T (Later) /Kids " + std::string(indirect ? "18 0 R" : "[17 0 R]") +
                     " /V 14 0 R >>"},
            {17, "<< /Type /Annot /Subtype /Widget" + std::string(parent ? " /Parent 16 0 R" : "") +
                     " /Rect [400 442 550 592] /F 4 /P 3 0 R /AP << /N 15 0 R >> >>"},
            {15, blue}};
        if (indirect) objects.push_back({18, "[17 0 R]"});
        objects.push_back({14, later_signature});
        return sign_last(quenz_test::incremental_update(signed_text, objects, "/Root 1 0 R"));
    };
    const std::string plain = first("");
    std::string cut;
    first("", &cut);
    ASSERT_FALSE(cut.empty());
    char into_content[32];
    std::snprintf(into_content, sizeof into_content, "%010zu 00000 n", plain.find("Tf 72 700 Td"));

    struct row {
        const char* name;
        std::string text;
        int first;  // S: 1, or -14 with `reason` in its log line
        std::string reason;
        int later;  // the later signature, when there is one: 1
    };
    const std::string appearance = " was written after signing as the signed field's appearance, which ";
    const row rows[] = {
        {"t-stream-rewritten", sign_t(plain, false), 1, "", 1},
        {"t-ap-rewritten", sign_t(plain, true), 1, "", 1},
        {"kid-direct-parent", separate_kid(plain, false, true), 1, "", 1},
        {"kid-direct-no-parent", separate_kid(plain, false, false), 1, "", 1},
        {"kid-indirect-parent", separate_kid(plain, true, true), 1, "", 1},
        {"kid-indirect-no-parent", separate_kid(plain, true, false), 1, "", 1},
        {"extensions-extended",
         quenz_test::incremental_update(first("extensions"),
                                        {{12, "<< /ADBE << /BaseVersion /1.7 /ExtensionLevel 8 >> >>"}},
                                        "/Root 1 0 R"),
         1, "", 0},
        {"visible-push-button", sign_t(first("widget"), false), -14,
         "object 10" + appearance + "object 9 of the signed revision also uses through object 8 (/AP)", 1},
        {"ap-also-catalog", sign_t(first("catalog"), false), -14,
         "object 10" + appearance + "object 1 of the signed revision also uses through object 8 (/Foo)", 1},
        {"ap-also-trailer", sign_t(first("trailer"), false), -14,
         "object 10" + appearance + "the signed trailer also uses through object 8 (/X)", 1},
        {"ap-rewritten-also-catalog", sign_t(first("catalog"), true), -14,
         "object 8" + appearance + "object 1 of the signed revision also uses (/Foo)", 1},
        {"extensions-also-catalog",
         quenz_test::incremental_update(first("extensions shared"),
                                        {{12, "<< /ADBE << /BaseVersion /1.7 /ExtensionLevel 8 >> >>"}},
                                        "/Root 1 0 R"),
         -14,
         "object 12 was written after signing as the catalog's extensions, which object 1 of the signed "
         "revision also uses (/Foo)",
         0},
        {"v-freed", quenz_test::incremental_update(plain, {}, "/Root 1 0 R", {{6, "0000000000 00001 f"}}),
         -14, "the signature value object 6 cannot be read", 0},
        {"v-into-another-object",
         quenz_test::incremental_update(plain, {}, "/Root 1 0 R", {{6, into_content}}), -14,
         "the signature value object 6 cannot be read", 0},
        {"v-cut-short", cut, -14, "the signature value object 6 cannot be read", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string log;
        const std::vector<verdict> v = verify_written(r.name, r.text, &log);
        // S, T, and the later signature's field where it is one of its own.
        ASSERT_EQ(v.size(), std::string(r.name).rfind("kid-", 0) == 0 ? 3u : 2u);
        EXPECT_EQ(v[0].result, r.first);
        if (r.first != 1) {
            EXPECT_NE(log.find("\tS\tWidget Type\tVerify Fail,error Msg:" + r.reason), std::string::npos)
                << log;
            EXPECT_EQ(v[0].certificate, "");
        } else {
            EXPECT_EQ(v[0].certificate, rsa.certificate);
        }
        if (r.later) {
            EXPECT_EQ(v.back().result, 1) << "the later signature";
        }
    }

    // What the push button shows changed between the signed revision and
    // the later one: green where it was signed, blue after.
    const std::string signed_revision = write("visible-signed-revision.pdf", first("widget"));
    const raster before = render_page(signed_revision, 1, dir_.path());
    const raster after = render_page(path("visible-push-button.pdf"), 1, dir_.path());
    EXPECT_TRUE(near(before.at(150, 667), kGreen)) << std::hex << before.at(150, 667);
    EXPECT_TRUE(near(after.at(150, 667), kBlue)) << std::hex << after.at(150, 667);
}

// Digest and signature algorithms that their standard does not put
// together (Ed448 with SHA-512, Ed25519 with SHA-256, RSA-PSS whose
// parameters name another digest) are not valid (-14, the reason in the
// log line); the pairs it allows verify.
TEST_F(OutsideSignatures, DigestsTheSignatureAlgorithmDoesNotAllowAreNotValid) {
    const std::string placeholder = signature_placeholder_pdf("adbe.pkcs7.detached");
    const std::string content = last_signature(placeholder).signed_bytes;
    struct row {
        const char* name;
        key_kind kind;
        const char* digest;
        const char* pss_hash;
        int result;
        const char* reason;
    };
    const row rows[] = {
        {"ed25519-sha512", key_kind::ed25519, "SHA512", "", 1, ""},
        {"ed448-shake256", key_kind::ed448, "SHAKE256", "", 1, ""},
        {"rsa-pss-sha256", key_kind::rsa_pss, "sha256", "", 1, ""},
        {"ed448-sha512", key_kind::ed448, "SHA512", "", -14,
         "the signature's digest algorithm SHA512 is not allowed with Ed448"},
        {"ed25519-sha256", key_kind::ed25519, "SHA256", "", -14,
         "the signature's digest algorithm SHA256 is not allowed with Ed25519"},
        {"rsa-pss-params-sha384", key_kind::rsa_pss, "sha256", "SHA384", -14,
         "the signature's digest algorithm SHA256 is not allowed with RSASSA-PSS over SHA384"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        cms_request request;
        request.digest = r.digest;
        request.pss_hash = r.pss_hash;
        const outside_signer signer = make_outside_signer(dir_.path(), r.kind);
        const std::string der = cms_sign(content, signer, request);
        ASSERT_FALSE(der.empty());
        const std::string file = signed_file(std::string(r.name) + ".pdf", placeholder, der);
        keep(std::string(r.name) + ".pdf", file);
        const size_t before = log_size();
        const std::vector<verdict> v = verify_all(file, 0);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].result, r.result);
        if (r.result != 1) {
            EXPECT_NE(log_since(before).find(std::string("\tVerify Fail,error Msg:") + r.reason),
                      std::string::npos)
                << log_since(before);
        }
    }
}

}  // namespace

// What a later revision may add to the pay document (seal_fixtures.h)
// signed by an outside signer, one revision per row, verified through the engine at level 0. A new
// signature field draws only once it is signed (its signer vouches for
// what it shows): unsigned, it may come hidden, without area or without an
// appearance that draws, never as the opaque overlay that shows "Pay 900
// EUR" over the signed amount (pdftoppm sees the page change), nor as that
// overlay out of view but printed or shown when pointed at. What comes
// with a new signature field is a widget without actions: a FreeText or
// Link with FT Sig, or a widget with /A or /AA, is not. The form's default
// resources may not gain a name that the signed revision's DA strings use.
// A certification with P 1 allows no later revision; with P 2 or 3 form
// filling and signing - T signed, a new invisible signature field - but no
// new signature field that shows. A later signature whose DocMDP transform
// the catalog names is no certification all the same (it is not the first
// signature), which the log says.
TEST_F(OutsideSignatures, LaterRevisionsShowOnlyWhatASignatureVouchesFor) {
    const outside_signer rsa = make_outside_signer(dir_.path(), key_kind::rsa);
    ASSERT_FALSE(rsa.certificate.empty());
    const std::string overlay = "1 g 0 0 612 792 re f BT 0 g /F1 24 Tf 72 700 Td (Pay 900 EUR) Tj ET";
    // A signature field Later (20) added to the page and the form, its
    // widget of `rect` with flags `flags` and the appearance `appearance`
    // (21; none when nullptr), signed (22) or not.
    struct later {
        std::string rect = "[0 0 612 792]";
        std::string flags = "4";
        const char* appearance = nullptr;
        bool signed_ = true;
        std::string subtype = "Widget";
        std::string extra;  // more entries of the widget
        std::string fonts;  // fonts the form's DR gains (23)
        std::string more;   // more entries of the catalog
        std::string reference;
    };
    // A pay document signed as S, and the form it was made with.
    struct signed_document {
        pay_document form;
        std::string text;
    };
    auto signed_as = [&](const pay_document& form) {
        return signed_document{form, signed_last(form.placeholder(), rsa)};
    };
    auto with_field = [&](const signed_document& base, const later& f) {
        quenz_test::numbered_texts objects = {
            {1, base.form.catalog(" 20 0 R", f.fonts, f.more)},
            {3, std::string(pay_document::kPage) + " 20 0 R] >>"},
            {20, "<< /Type /Annot /Subtype /" + f.subtype + " /FT /Sig /T (Later) /Rect " + f.rect + " /F " +
                     f.flags + " /P 3 0 R" + (f.appearance ? " /AP << /N 21 0 R >>" : "") +
                     (f.signed_ ? " /V 22 0 R" : "") + " " + f.extra + " >>"}};
        if (f.appearance)
            objects.push_back(
                {21, quenz_test::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                                               "/Resources << /Font << /F1 9 0 R >> >>",
                                               f.appearance)});
        // Helvetica that draws "9" for "1".
        if (!f.fonts.empty())
            objects.push_back(
                {23,
                 "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Type /Encoding "
                 "/BaseEncoding /WinAnsiEncoding /Differences [49 /nine] >> >>"});
        if (f.signed_)
            objects.push_back({22, signature_dictionary_placeholder("adbe.pkcs7.detached", f.reference)});
        const std::string text = quenz_test::incremental_update(base.text, objects, "/Root 1 0 R");
        return f.signed_ ? signed_last(text, rsa) : text;
    };
    auto field = [&](bool signed_, const std::string& rect, const char* appearance,
                     const std::string& flags = "4", const std::string& subtype = "Widget",
                     const std::string& extra = "") {
        later f;
        f.signed_ = signed_;
        f.rect = rect;
        f.appearance = appearance;
        f.flags = flags;
        f.subtype = subtype;
        f.extra = extra;
        return f;
    };
    auto unsigned_field = [&](const std::string& rect, const std::string& flags, const char* appearance) {
        return field(false, rect, appearance, flags);
    };
    auto signed_field = [&](const std::string& rect, const char* appearance, const std::string& subtype,
                            const std::string& extra) {
        return field(true, rect, appearance, "4", subtype, extra);
    };
    auto dr_gaining = [&](const std::string& font) {
        later f = signed_field("[0 0 0 0]", nullptr, "Widget", "");
        f.fonts = " /" + font + " 23 0 R";
        return f;
    };
    // T signed in place, with an appearance that shows.
    auto sign_t = [&](const signed_document& base) {
        return signed_last(
            quenz_test::incremental_update(
                base.text,
                {{7, "<< " + std::string(pay_document::kFieldT) + " /AP << /N 21 0 R >> /V 22 0 R >>"},
                 {21, quenz_test::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 50]",
                                                "0 0 1 rg 0 0 100 50 re f")},
                 {22, signature_dictionary_placeholder("adbe.pkcs7.detached")}},
                "/Root 1 0 R"),
            rsa);
    };
    const signed_document approved = signed_as({});
    // A viewer that makes field appearances again uses the DR fonts.
    const signed_document regenerated = signed_as({"", true});
    const signed_document p1 = signed_as({"1"}), p2 = signed_as({"2"}), p3 = signed_as({"3"});
    later second = signed_field("[0 0 0 0]", nullptr, "Widget", "");
    second.more = " /Perms << /DocMDP 22 0 R >>";
    second.reference = pay_document::docmdp("1");
    const std::string uri = "/A << /S /URI /URI (https://attacker.example/) >>";
    const std::string info = "/Root 1 0 R /Info 30 0 R";

    struct row {
        const char* name;
        std::string text;
        int first;  // S: 1, or -14 with `reason` in its log line
        std::string reason;
    };
    const std::string drawing = "signature field 20, added after signing, draws while unsigned";
    const std::string p1_refusal =
        "the certification allows no changes (P 1); revision 2 changed the document";
    const row rows[] = {
        {"unsigned-overlay", with_field(approved, unsigned_field("[0 0 612 792]", "4", overlay.c_str())), -14,
         drawing},
        {"unsigned-overlay-hidden",
         with_field(approved, unsigned_field("[0 0 612 792]", "6", overlay.c_str())), 1, ""},
        // No view keeps it off the screen only, and only for viewers that
        // honour it on signature widgets: alone, printed, or shown when
        // pointed at, the overlay is seen.
        {"unsigned-overlay-no-view",
         with_field(approved, unsigned_field("[0 0 612 792]", "32", overlay.c_str())), -14, drawing},
        {"unsigned-overlay-no-view-printed",
         with_field(approved, unsigned_field("[0 0 612 792]", "36", overlay.c_str())), -14, drawing},
        {"unsigned-overlay-no-view-toggled",
         with_field(approved, unsigned_field("[0 0 612 792]", "288", overlay.c_str())), -14, drawing},
        {"unsigned-zero-width", with_field(approved, unsigned_field("[306 0 306 792]", "4", overlay.c_str())),
         1, ""},
        {"unsigned-zero-area", with_field(approved, unsigned_field("[0 0 0 0]", "4", overlay.c_str())), 1,
         ""},
        {"unsigned-no-appearance", with_field(approved, unsigned_field("[0 0 612 792]", "4", nullptr)), 1,
         ""},
        {"unsigned-empty-appearance", with_field(approved, unsigned_field("[0 0 612 792]", "4", " \n")), 1,
         ""},
        {"signed-overlay", with_field(approved, signed_field("[0 0 612 792]", overlay.c_str(), "Widget", "")),
         1, ""},
        {"freetext-signature",
         with_field(approved, signed_field("[0 0 612 792]", overlay.c_str(), "FreeText",
                                           "/Contents (Pay 900 EUR) /DA (/Helv 24 Tf 0 g)")),
         -14, "signature field 20 added after signing is a /FreeText annotation, not a widget"},
        {"link-signature", with_field(approved, signed_field("[0 0 612 792]", nullptr, "Link", uri)), -14,
         "signature field 20 added after signing is a /Link annotation, not a widget"},
        {"widget-page-open-action",
         with_field(approved, signed_field("[0 0 0 0]", nullptr, "Widget",
                                           "/AA << /PO << /S /JavaScript /JS (app.alert\\(1\\)) >> >>")),
         -14, "signature field 20 added after signing carries an action (/AA)"},
        {"widget-action", with_field(approved, signed_field("[0 0 0 0]", nullptr, "Widget", uri)), -14,
         "signature field 20 added after signing carries an action (/A)"},
        {"dr-font-a-da-uses", with_field(regenerated, dr_gaining("F9")), -14,
         "the AcroForm's DR /Font gained /F9 after signing, which the DA of field 8 uses"},
        {"dr-unused-name", with_field(regenerated, dr_gaining("F7")), 1, ""},
        {"second-certification",
         quenz_test::incremental_update(with_field(approved, second), {{30, "<< /Title (Paid) >>"}}, info),
         -14, "the catalog's /Perms was changed after signing"},

        {"p1-nothing-after", p1.text, 1, ""},
        {"p1-invisible-signature", with_field(p1, signed_field("[0 0 0 0]", nullptr, "Widget", "")), -14,
         p1_refusal},
        {"p1-unsigned-hidden", with_field(p1, unsigned_field("[0 0 612 792]", "6", overlay.c_str())), -14,
         p1_refusal},
        {"p1-info", quenz_test::incremental_update(p1.text, {{30, "<< /Title (Paid) >>"}}, info), -14,
         p1_refusal},
        {"p1-signed-overlay", with_field(p1, signed_field("[0 0 612 792]", overlay.c_str(), "Widget", "")),
         -14, p1_refusal},
        {"p2-sign-t", sign_t(p2), 1, ""},
        {"p2-invisible-signature", with_field(p2, signed_field("[0 0 0 0]", nullptr, "Widget", "")), 1, ""},
        {"p2-unsigned-hidden", with_field(p2, unsigned_field("[0 0 612 792]", "6", overlay.c_str())), 1, ""},
        {"p2-unsigned-no-view", with_field(p2, unsigned_field("[0 0 612 792]", "32", overlay.c_str())), -14,
         drawing},
        {"p2-unsigned-no-view-printed",
         with_field(p2, unsigned_field("[0 0 612 792]", "36", overlay.c_str())), -14, drawing},
        {"p2-unsigned-no-view-toggled",
         with_field(p2, unsigned_field("[0 0 612 792]", "288", overlay.c_str())), -14, drawing},
        {"p2-signed-overlay", with_field(p2, signed_field("[0 0 612 792]", overlay.c_str(), "Widget", "")),
         -14,
         "the certification (P 2) allows no new visible signature field; "
         "signature field 20 added after it is visible"},
        {"p3-sign-t", sign_t(p3), 1, ""},
        {"p3-unsigned-no-view-printed",
         with_field(p3, unsigned_field("[0 0 612 792]", "36", overlay.c_str())), -14, drawing},
        {"p3-unsigned-no-view-toggled",
         with_field(p3, unsigned_field("[0 0 612 792]", "288", overlay.c_str())), -14, drawing},
        {"p3-signed-overlay", with_field(p3, signed_field("[0 0 612 792]", overlay.c_str(), "Widget", "")),
         -14, "the certification (P 3) allows no new visible signature field"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string log;
        const std::vector<verdict> v = verify_written(r.name, r.text, &log);
        ASSERT_GE(v.size(), 2u);
        EXPECT_EQ(v[0].result, r.first);
        if (r.first != 1) {
            EXPECT_NE(log.find("\tS\tWidget Type\tVerify Fail,error Msg:" + r.reason), std::string::npos)
                << log;
        }
        // The later signature (or T, or the unsigned field) stands.
        EXPECT_EQ(v.back().result, 1) << log;
        if (std::string(r.name) == "second-certification") {
            EXPECT_NE(
                log.find("Later names a certification (DocMDP) that is ignored: it is not the document's "
                         "first signature"),
                std::string::npos)
                << log;
        }
    }

    // The overlay is what a viewer shows: the page differs from the one
    // that was signed.
    const raster signed_page = render_page(write("approved.pdf", approved.text), 1, dir_.path());
    const raster forged_page = render_page(path("unsigned-overlay.pdf"), 1, dir_.path());
    ASSERT_EQ(signed_page.rgb.size(), forged_page.rgb.size());
    int differing = 0;
    for (int y = 0; y < signed_page.height; ++y)
        for (int x = 0; x < signed_page.width; ++x)
            if (!near(signed_page.at(x, y), forged_page.at(x, y))) ++differing;
    EXPECT_GT(differing, 20) << "the overlay's \"9\" where \"1\" was signed";
}

// Validation data as signing programs write it for the signature whose
// value is `der`, made by `signer` (whose certificate also issues the
// OCSP response and the CRL): certificate, OCSP response and CRL streams,
// and the VRI entry keyed by the upper-case hexadecimal SHA-1 of the value.
struct validation_data {
    std::string certificate, ocsp, crl, vri_key;
};

validation_data validation_data_for(const std::string& dir, const outside_signer& signer,
                                    const std::string& der) {
    validation_data v;
    v.certificate = signer.certificate;
    const std::string d = dir + "/validation";
    const std::string key = quote(signer.key_file), cert = quote(signer.cert_file);
    write_file(dir + "/validation.conf", "[ca]\ndefault_ca = crl_ca\n[crl_ca]\ndatabase = " + d +
                                             "/index.txt\ncrlnumber = " + d +
                                             "/crlnumber\ndefault_md = sha256\ndefault_crl_days = 30\n");
    if (run("mkdir -p " + quote(d) + " && cd " + quote(d) + " && : > index.txt && echo 01 > crlnumber && " +
            "openssl ca -batch -gencrl -config ../validation.conf -keyfile " + key + " -cert " + cert +
            " -out crl.pem 2>/dev/null && openssl crl -in crl.pem -outform DER -out crl.der && " +
            "openssl ocsp -issuer " + cert + " -cert " + cert + " -no_nonce -reqout req.der >/dev/null && " +
            "openssl ocsp -index index.txt -rsigner " + cert + " -rkey " + key + " -CA " + cert +
            " -reqin req.der -respout ocsp.der >/dev/null 2>&1")
            .status != 0)
        return {};
    v.crl = read_file(d + "/crl.der");
    v.ocsp = read_file(d + "/ocsp.der");
    write_file(d + "/value.der", der);
    const std::string digest = run("openssl dgst -sha1 -r " + quote(d + "/value.der")).out;
    for (size_t i = 0; i < 40 && i < digest.size(); ++i)
        v.vri_key += static_cast<char>(std::toupper(static_cast<unsigned char>(digest[i])));
    return v;
}

// A certified "Pay 100 EUR" document (P 1, 2 and 3, signed by an outside
// signer) made verifiable for the long term as signing programs do it, one
// or more later revisions per row: the catalog gains DSS (certificates, an
// OCSP response, a CRL, a VRI entry, the ESIC extension), DSS is extended
// by another revision, a document timestamp of a local authority is added
// in an invisible widget. All of them keep the certification valid at every
// P, and the timestamp verifies; with a changed content stream, or with a
// timestamp that shows, the certification is refused with its reason. A
// timestamp whose page-wide appearance paints "Pay 900 EUR" shows unless
// it is hidden, out of view and neither printed nor shown when pointed at,
// or without width.
TEST_F(OutsideSignatures, CertifiedDocumentsStayValidWhenMadeVerifiableForTheLongTerm) {
    const outside_signer rsa = make_outside_signer(dir_.path(), key_kind::rsa);
    const time_stamp_authority tsa(dir_.path());
    ASSERT_FALSE(rsa.certificate.empty());
    ASSERT_TRUE(tsa.ready());
    const std::string esic = " /Extensions << /ESIC << /BaseVersion /1.7 /ExtensionLevel 1 >> >>";
    auto stream = [](const std::string& der) { return quenz_test::stream_object("", der); };
    const std::string overlay = "1 g 0 0 612 792 re f BT 0 g /F1 24 Tf 72 700 Td (Pay 900 EUR) Tj ET";

    // The revision that adds DSS (20) to `text`, certified as `form`, whose
    // signatures so far are S and, with `stamped`, the timestamp 30.
    auto with_dss = [&](const std::string& text, const pay_document& form, bool stamped,
                        const quenz_test::numbered_texts& more = {}) {
        const validation_data v = validation_data_for(dir_.path(), rsa, last_signature(text).der);
        EXPECT_FALSE(v.crl.empty() || v.ocsp.empty() || v.vri_key.size() != 40);
        quenz_test::numbered_texts objects = {
            {1, form.catalog(stamped ? " 30 0 R" : "", "", " /DSS 20 0 R" + esic)},
            {20, "<< /Type /DSS /Certs [21 0 R 22 0 R] /OCSPs [23 0 R] /CRLs [24 0 R] /VRI << /" + v.vri_key +
                     " 25 0 R >> >>"},
            {21, stream(v.certificate)},
            {22, stream(tsa.certificate())},
            {23, stream(v.ocsp)},
            {24, stream(v.crl)},
            {25, "<< /Cert [21 0 R] /OCSP [23 0 R] /CRL [24 0 R] >>"}};
        objects.insert(objects.end(), more.begin(), more.end());
        return quenz_test::incremental_update(text, objects, "/Root 1 0 R");
    };
    // DSS written again by a later revision: a second VRI entry, for the
    // value of the newest signature.
    auto dss_extended = [&](const std::string& text) {
        const validation_data v = validation_data_for(dir_.path(), rsa, last_signature(text).der);
        return quenz_test::incremental_update(
            text,
            {{20, "<< /Type /DSS /Certs [21 0 R 22 0 R] /OCSPs [23 0 R] /CRLs [24 0 R 26 0 R] /VRI << /" +
                      v.vri_key + " 27 0 R /0000000000000000000000000000000000000001 25 0 R >> >>"},
             {26, stream(v.crl)},
             {27, "<< /Cert [22 0 R] /CRL [26 0 R] >>"}},
            "/Root 1 0 R");
    };
    // The revision that adds the document timestamp field 30 (value 31)
    // with `widget` entries, its token over the ranges from the authority.
    auto with_timestamp = [&](const std::string& text, const pay_document& form, bool dss,
                              const std::string& widget = "/Rect [0 0 0 0] /F 132") {
        std::string value = signature_dictionary_placeholder("ETSI.RFC3161");
        value.replace(value.find("/Type /Sig "), 11, "/Type /DocTimeStamp ");
        quenz_test::numbered_texts objects = {
            {1, form.catalog(" 30 0 R", "", dss ? " /DSS 20 0 R" + esic : "")},
            {3, std::string(pay_document::kPage) + " 30 0 R] >>"},
            {30, "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) " + widget +
                     " /P 3 0 R /V 31 0 R >>"}};
        if (widget.find("32 0 R") != std::string::npos)
            objects.push_back(
                {32, quenz_test::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 100 50]",
                                               "0 0 1 rg 0 0 100 50 re f")});
        if (widget.find("33 0 R") != std::string::npos)
            objects.push_back(
                {33, quenz_test::stream_object("/Type /XObject /Subtype /Form /BBox [0 0 612 792] "
                                               "/Resources << /Font << /F1 9 0 R >> >>",
                                               overlay)});
        objects.push_back({31, value});
        const std::string framed =
            framed_placeholder(quenz_test::incremental_update(text, objects, "/Root 1 0 R"));
        return with_last_signature_value(framed, tsa.token_for(last_signature(framed).signed_bytes));
    };
    const std::string visible = "/Rect [300 600 400 650] /F 4 /AP << /N 32 0 R >>";
    // The page-wide "Pay 900 EUR" with flags `flags` and rectangle `rect`.
    auto overlaid = [](const std::string& flags, const std::string& rect = "[0 0 612 792]") {
        return "/Rect " + rect + " /F " + flags + " /AP << /N 33 0 R >>";
    };
    const quenz_test::numbered_texts changed_content = {
        {4, quenz_test::stream_object("", "BT /F1 24 Tf 72 700 Td (Pay 900 EUR) Tj ET")}};

    struct row {
        std::string name;
        std::string text;
        const char* refusal;  // nullptr: the certification stays valid
        bool stamped;         // the last field is a document timestamp
    };
    for (const std::string p : {"1", "2", "3"}) {
        const pay_document form{p};
        const std::string certified = signed_last(form.placeholder(), rsa);
        const std::string dss = with_dss(certified, form, false);
        const std::string p1_visible =
            "the certification allows no changes (P 1); revision 2 changed the document: document timestamp "
            "field 30 is visible";
        const std::string p23_visible = "the certification (P " + p +
                                        ") allows no new visible signature field; signature field 30 added "
                                        "after it is visible";
        const row rows[] = {
            {"dss", dss, nullptr, false},
            {"dss-extended", dss_extended(dss), nullptr, false},
            {"timestamp", with_timestamp(certified, form, false), nullptr, true},
            {"dss-then-timestamp", with_timestamp(dss, form, true), nullptr, true},
            {"dss-changed-content", with_dss(certified, form, false, changed_content),
             "content stream or other stream 4 was changed after signing", false},
            {"visible-timestamp", with_timestamp(certified, form, false, visible),
             p == "1" ? p1_visible.c_str() : p23_visible.c_str(), true},
            // No view keeps the overlay off the screen only, and only for
            // viewers that honour it on signature widgets: alone, printed,
            // or shown when pointed at, it is seen.
            {"overlay-timestamp-no-view-printed", with_timestamp(certified, form, false, overlaid("36")),
             p == "1" ? p1_visible.c_str() : p23_visible.c_str(), true},
            {"overlay-timestamp-no-view-toggled", with_timestamp(certified, form, false, overlaid("288")),
             p == "1" ? p1_visible.c_str() : p23_visible.c_str(), true},
            {"overlay-timestamp-no-view", with_timestamp(certified, form, false, overlaid("32")),
             p == "1" ? p1_visible.c_str() : p23_visible.c_str(), true},
            {"overlay-timestamp-hidden", with_timestamp(certified, form, false, overlaid("6")), nullptr,
             true},
            {"overlay-timestamp-zero-width",
             with_timestamp(certified, form, false, overlaid("4", "[306 0 306 792]")), nullptr, true},
        };
        for (const row& r : rows) {
            const std::string name = "certified-p" + p + "-" + r.name;
            SCOPED_TRACE(name);
            ASSERT_FALSE(r.text.empty());
            std::string log;
            const std::vector<verdict> v = verify_written(name, r.text, &log);
            ASSERT_EQ(v.size(), r.stamped ? 3u : 2u) << "S, T and the timestamp";
            if (r.refusal == nullptr) {
                EXPECT_EQ(v[0].result, 1) << log;
            } else {
                EXPECT_EQ(v[0].result, -14);
                EXPECT_NE(log.find("\tS\tWidget Type\tVerify Fail,error Msg:" + std::string(r.refusal)),
                          std::string::npos)
                    << log;
            }
            if (r.stamped) {
                EXPECT_EQ(v.back().result, 1) << "the timestamp itself: " << log;
                EXPECT_EQ(v.back().certificate, tsa.certificate());
            }
        }
    }
}

// Our seal on a certified document it would break is refused before
// anything is written: with P 1 always, with P 2 or 3 where it adds a field
// that shows (a seal into the empty field T signs it, which P 2 allows). The
// refusal is the engine's "invalid file data" with the reason in the log;
// neither the output nor a temporary file appears. After an approval
// signature a seal is made and both signatures verify.
TEST_F(OutsideSignatures, ASealThatWouldBreakACertificationIsRefused) {
    const outside_signer rsa = make_outside_signer(dir_.path(), key_kind::rsa);
    ASSERT_FALSE(rsa.certificate.empty());
    struct row {
        const char* name;
        std::string permissions;
        bool into_t;
        int result;
    } rows[] = {
        {"p1", "1", false, QUENZ_APP_SEAL_ERR_FILE_DATA},
        {"p1-into-t", "1", true, QUENZ_APP_SEAL_ERR_FILE_DATA},
        {"p2", "2", false, QUENZ_APP_SEAL_ERR_FILE_DATA},
        {"p2-into-t", "2", true, 1},
        {"p3", "3", false, QUENZ_APP_SEAL_ERR_FILE_DATA},
        {"approval", "", false, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string input =
            write(std::string(r.name) + ".pdf", signed_last(pay_document{r.permissions}.placeholder(), rsa));
        const std::string original = read_file(input);
        const std::string out_dir = path(std::string(r.name) + "-out");
        ASSERT_EQ(run("mkdir " + quote(out_dir)).status, 0);
        seal_request s = picture_seal(input, out_dir + "/sealed.pdf", rsa_);
        s.field_name = r.into_t ? "T" : "Ours";
        s.by_name = r.into_t;
        s.y = 450;
        const size_t before = log_size();
        EXPECT_EQ(seal(s), r.result) << QuenzAppSealGetErrorMessage(QuenzAppSealGetLastError());
        EXPECT_EQ(read_file(input), original);
        const std::string log = log_since(before);
        if (r.result != 1) {
            EXPECT_NE(log.find("the document is certified (P " + r.permissions +
                               "); a seal would break its certification"),
                      std::string::npos)
                << log;
            EXPECT_TRUE(quenz::test::files_below(out_dir).empty()) << "nothing written, no temporary file";
            continue;
        }
        const std::vector<verdict> v = verify_all(out_dir + "/sealed.pdf");
        ASSERT_EQ(v.size(), r.into_t ? 2u : 3u);
        EXPECT_EQ(v[0].result, 1) << "the first signature";
        EXPECT_EQ(v[r.into_t ? 1 : 2].result, 1) << "our seal";
    }
}
