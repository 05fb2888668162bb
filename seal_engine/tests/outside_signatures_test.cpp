// Signatures other programs make, through the exported interface: CMS in
// the algorithms they use (RSA-PSS, ECDSA, EdDSA) verifies, a flipped byte
// is reported as a change and an algorithm that cannot be checked as
// "不支持的算法" (-4), never as a change; the signing time is the signer's,
// a time stamp's or the signature dictionary's, never the clock; document
// time stamps of a local authority verify; and our seal after a signature
// whose revision ends in CR, LF, CR LF or nothing leaves it valid.
#include <gtest/gtest.h>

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
};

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

}  // namespace
