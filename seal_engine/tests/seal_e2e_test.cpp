// Sealing end to end: documents made at test time (and by outside tools)
// are sealed through the exported interface with the keys of the standard
// store; poppler (pdfsig, pdftoppm), MuPDF, qpdf and OpenSSL judge the
// results.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QUENZ_APP_SEAL.h"
#include "quenz_pdf.h"
#include "quenz_stub_control.h"
#include "seal_e2e_fixture.h"
#include "seal_fixtures.h"
#include "test_support.h"

namespace {

// The signer's algorithms in `openssl asn1parse` output: the digest SM3 and
// an SM2 signature (the SM2 signing OID or SM2-with-SM3).
bool sm2_with_sm3(const std::string& parsed) {
    const size_t last = parsed.rfind("prim: OBJECT");
    if (last == std::string::npos || parsed.find(":sm3") == std::string::npos) return false;
    const std::string line = parsed.substr(last, parsed.find('\n', last) - last);
    return line.find(":1.2.156.10197.1.301.1") != std::string::npos ||
           line.find(":SM2-with-SM3") != std::string::npos ||
           line.find(":1.2.156.10197.1.501") != std::string::npos;
}

using namespace seal_test;
using quenz::test::files_below;
using quenz::test::quote;
using quenz::test::read_file;
using quenz::test::run;
using quenz::test::scoped_env;
using quenz::test::write_file;

// The last signature of a document, checked by the suite's verification
// handler over the document's bytes: 0 when it is valid.
int verify_with_handler(const std::string& pdf) {
    void* library = ::dlopen(SEAL_TEST_HANDLER_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return -1;
    using verify_fn =
        int (*)(void*, void*, void*, uint32_t, const char*, QuenzPdfInputStream_st*, const uint64_t*,
                uint32_t, const uint8_t*, uint32_t, uint8_t**, uint32_t*, int*, char**, char**);
    auto verify = reinterpret_cast<verify_fn>(::dlsym(library, "VerifySignature"));
    int rc = -1;
    const seal_test::signature_parts parts = seal_test::last_signature(pdf);
    if (verify != nullptr && parts.range[1] != 0) {
        QuenzPdfInputStream_st* stream = QuenzPdfNewMemoryInputStream(pdf.data(), 0, pdf.size(), 0);
        const std::string hex = pdf.substr(parts.range[1] + 1, parts.range[2] - parts.range[1] - 2);
        std::string value;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            value.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        uint8_t* cert = nullptr;
        uint32_t cert_length = 0;
        int kind = 0;
        char* time = nullptr;
        char* error = nullptr;
        rc = verify(nullptr, nullptr, nullptr, 2, "adbe.pkcs7.detached", stream, parts.range, 4,
                    reinterpret_cast<const uint8_t*>(value.data()), static_cast<uint32_t>(value.size()),
                    &cert, &cert_length, &kind, &time, &error);
        if (rc != 0 && error != nullptr) ADD_FAILURE() << "handler: " << error;
        QuenzPdfFreeMemory(cert);
        QuenzPdfFreeMemory(time);
        QuenzPdfFreeMemory(error);
        QuenzPdfFreeInputStream(stream);
    }
    ::dlclose(library);
    return rc;
}

class Sealing : public store_test {
protected:
    // A picture seal of the plain page with the RSA key, at (100, 200), 150
    // x 150 points.
    seal_request request(const std::string& input, const std::string& output,
                         const std::string& picture) const {
        seal_request r;
        r.input = input;
        r.output = output;
        r.certificate = rsa_;
        r.stamp = picture;
        return r;
    }
    // pdfsig's verdict on the last signature and qpdf's on the structure.
    void expect_valid(const std::string& file, const std::string& what) const {
        const std::string report = run("pdfsig " + quote(file) + " 2>&1").out;
        EXPECT_NE(report.find("Signature is Valid."), std::string::npos) << what << "\n" << report;
        EXPECT_NE(report.find("Total document signed"), std::string::npos) << what << "\n" << report;
        EXPECT_EQ(run("qpdf --check " + quote(file) + " >/dev/null 2>&1").status, 0) << what;
    }
};

TEST_F(Sealing, RsaPictureSealIsValidForEveryJudge) {
    const std::string plain = one_page_pdf();
    const std::string in = write("in.pdf", plain);
    const std::string out = path("out.pdf");
    ASSERT_EQ(seal(request(in, out, solid_bmp(60, kRed))), 1)
        << QuenzAppSealGetErrorMessage(QuenzAppSealGetLastError());
    const std::string sealed = read_file(out);
    expect_valid(out, "plain page");
    EXPECT_EQ(sealed.compare(0, plain.size(), plain), 0) << "the input is an unchanged prefix";
    EXPECT_EQ(read_file(in), plain) << "the input file is untouched";
    const std::string mutool = run("mutool sign -v " + quote(out) + " 2>&1").out;
    EXPECT_NE(mutool.find("unchanged since signing"), std::string::npos) << mutool;

    // The signature over the two ranges, judged by OpenSSL.
    const signature_parts parts = last_signature(sealed);
    ASSERT_FALSE(parts.der.empty());
    EXPECT_EQ(parts.range[2] + parts.range[3], sealed.size()) << "the whole document is signed";
    write_file(path("sig.der"), parts.der);
    write_file(path("ranges.bin"), parts.signed_bytes);
    EXPECT_EQ(run("openssl cms -verify -binary -inform DER -in " + quote(path("sig.der")) + " -content " +
                  quote(path("ranges.bin")) + " -noverify -out /dev/null 2>&1")
                  .status,
              0);

    // The seal shows where it was put: (100, 200) from the top-left corner.
    const raster page = render_page(out, 1, dir_.path());
    ASSERT_EQ(page.width, 612);
    EXPECT_TRUE(near(page.at(175, 275), kRed)) << std::hex << page.at(175, 275);
    EXPECT_TRUE(near(page.at(90, 190), kWhite)) << std::hex << page.at(90, 190);

    EXPECT_EQ(verify_with_handler(sealed), 0);

    const std::vector<std::string> names = field_names(sealed);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(std::regex_match(names[0], std::regex("Signature_[0-9]{14}"))) << names[0];
}

// The signing time comes from the library clock, in UTC; the automatic
// name from the same moment in local time, unique within the document
// however many seals that second brings and whatever names the document
// already holds.
TEST_F(Sealing, SigningTimeAndAutomaticNames) {
    scoped_env tz("TZ", "UTC");
    ::tzset();
    scoped_env now("QUENZ_STUB_NOW", kSigningTime);
    QuenzStubSetNow(-1, 0);  // back to the environment's clock
    const std::string base = "Signature_20240307011502";
    // Four seals in the same second, each over the one before.
    std::string sealed = write("in.pdf", one_page_pdf());
    for (int n = 1; n <= 4; ++n) {
        seal_request next = request(sealed, path("seal" + std::to_string(n) + ".pdf"), solid_bmp(40, kGreen));
        next.y = 150 * n;
        ASSERT_EQ(seal(next), 1) << "seal " << n;
        sealed = next.output;
    }
    const std::string four = read_file(sealed);
    EXPECT_NE(four.find("(D:20240307011502Z)"), std::string::npos);
    EXPECT_EQ(field_names(four), (std::vector<std::string>{base, base + "_1", base + "_2", base + "_3"}));
    const std::string report = run("pdfsig " + quote(sealed) + " 2>&1").out;
    EXPECT_NE(report.find("Signature #4"), std::string::npos) << report;
    EXPECT_NE(report.find("Total document signed"), std::string::npos) << report;

    // Documents whose unsigned fields already hold automatic names: every
    // new name differs from all of them.
    const struct {
        const char* what;
        std::vector<std::string> held;
        int seals;
    } rows[] = {
        {"the base name, _1 and _2", {base, base + "_1", base + "_2"}, 1},
        {"a gap in the numbering", {base, base + "_2"}, 2},
    };
    for (const auto& r : rows) {
        std::string fields, annots;
        std::vector<std::string> objects = {"", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", "",
                                            "<< /Length 0 >>\nstream\n\nendstream"};
        for (const std::string& name : r.held) {
            const std::string ref = std::to_string(objects.size() + 1) + " 0 R ";
            fields += ref;
            objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Sig /T (" + name +
                              ") /Rect [0 0 50 50] /P 3 0 R >>");
        }
        objects[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] >> >>";
        objects[2] =
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << >> "
            "/Annots [" +
            fields + "] >>";
        sealed = write("held.pdf", build_pdf(objects));
        for (int n = 1; n <= r.seals; ++n) {
            seal_request next =
                request(sealed, path("held" + std::to_string(n) + ".pdf"), solid_bmp(40, kGreen));
            ASSERT_EQ(seal(next), 1) << r.what << ", seal " << n;
            sealed = next.output;
        }
        const std::vector<std::string> names = field_names(read_file(sealed));
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), r.held.size() + r.seals)
            << r.what << ": " << testing::PrintToString(names);
    }
    QuenzStubSetNow(-1, 0);
}

// Inputs written by outside tools.
TEST_F(Sealing, OutsideToolInputs) {
    const std::string plain = write("plain.pdf", one_page_pdf());
    struct row {
        const char* name;
        const char* qpdf;
    } rows[] = {
        {"object streams", "--object-streams=generate"},
        {"linearized", "--linearize"},
        {"AES-128", "--encrypt \"\" owner 128 --use-aes=y --"},
        {"RC4-128", "--allow-weak-crypto --encrypt \"\" owner 128 --use-aes=n --"},
        {"RC4-40", "--allow-weak-crypto --encrypt \"\" owner 40 --"},
    };
    int n = 0;
    for (const row& r : rows) {
        const std::string in = path("tool" + std::to_string(n) + ".pdf");
        const std::string out = path("tool" + std::to_string(n++) + "_sealed.pdf");
        ASSERT_EQ(run(std::string("qpdf ") + r.qpdf + " " + quote(plain) + " " + quote(in) + " 2>&1").status,
                  0)
            << r.name;
        EXPECT_EQ(seal(request(in, out, solid_bmp(40, kRed))), 1) << r.name;
        expect_valid(out, r.name);
        const raster page = render_page(out, 1, dir_.path());
        EXPECT_TRUE(near(page.at(175, 275), kRed)) << r.name;
    }
}

// Page geometry: the seal lands where the page is clicked and stands
// upright, whatever the MediaBox origin, its inheritance and the rotation.
TEST_F(Sealing, SealLandsUprightWhereClicked) {
    struct row {
        const char* name;
        page_spec spec;
    } rows[] = {
        {"plain", page_spec{}},
        {"inherited MediaBox", page_spec{"[0 0 612 792]", 0, true, false, ""}},
        {"MediaBox origin not zero", page_spec{"[100 200 712 992]", 0, false, false, ""}},
        {"Rotate 90", page_spec{"[0 0 612 792]", 90, false, false, ""}},
        {"Rotate 270", page_spec{"[0 0 612 792]", 270, false, false, ""}},
        {"Rotate 180", page_spec{"[0 0 612 792]", 180, false, false, ""}},
        {"Rotate -90, shown as 270", page_spec{"[0 0 612 792]", -90, false, false, ""}},
        {"inherited Rotate 90 and MediaBox", page_spec{"[0 0 612 792]", 90, true, true, ""}},
    };
    const std::string quadrants = bmp(80, 80, kRed, kBlue, kGreen, kYellow);
    int n = 0;
    for (const row& r : rows) {
        const std::string in = write("geo" + std::to_string(n) + ".pdf", one_page_pdf(r.spec));
        const std::string out = path("geo" + std::to_string(n++) + "_sealed.pdf");
        ASSERT_EQ(seal(request(in, out, quadrants)), 1) << r.name;
        expect_valid(out, r.name);
        const raster page = render_page(out, 1, dir_.path());
        const bool turned = r.spec.rotate % 180 != 0;
        EXPECT_EQ(page.width, turned ? 792 : 612) << r.name;
        // The field covers x 100..250, y 200..350 of the displayed page.
        EXPECT_TRUE(near(page.at(137, 237), kRed)) << r.name << " top-left " << std::hex << page.at(137, 237);
        EXPECT_TRUE(near(page.at(212, 237), kBlue))
            << r.name << " top-right " << std::hex << page.at(212, 237);
        EXPECT_TRUE(near(page.at(137, 312), kGreen))
            << r.name << " bottom-left " << std::hex << page.at(137, 312);
        EXPECT_TRUE(near(page.at(212, 312), kYellow))
            << r.name << " bottom-right " << std::hex << page.at(212, 312);
        EXPECT_TRUE(near(page.at(90, 190), kWhite)) << r.name << " outside";
        EXPECT_TRUE(near(page.at(260, 360), kWhite)) << r.name << " outside";
    }
}

// A seal that covers none of the page a viewer shows is refused before
// anything is written; one that reaches onto it is sealed where it was put.
TEST_F(Sealing, SealOffThePageIsRefused) {
    // One white page with these entries beside its MediaBox.
    auto one_page = [](const std::string& media_box, const std::string& more = "") {
        return build_pdf(
            {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
             "<< /Type /Page /Parent 2 0 R /Resources << >> /MediaBox " + media_box + " " + more + " >>"});
    };
    const std::string a4 = one_page("[0 0 595 842]");
    const std::string origin = one_page("[100 200 712 992]");  // 612 x 792, lower-left corner not at 0
    // The right half (the CropBox is clipped to the MediaBox).
    const std::string cropped = one_page("[0 0 612 792]", "/CropBox [306 0 700 792]");
    const std::string turned = one_page("[0 0 612 792]", "/Rotate 90");  // shown 792 wide, 612 high
    struct row {
        const char* what;
        std::string document;
        int x, y;
        unsigned width, height;
        bool sealed;
        int red_x, red_y;  // a point of the seal on the page rendered (MediaBox, turned)
    } rows[] = {
        {"A4, far outside", a4, 5000, 5000, 150, 150, false, 0, 0},
        {"A4, right of the page only", a4, 600, 100, 150, 80, false, 0, 0},
        {"A4, touching the right edge", a4, 595, 100, 150, 80, false, 0, 0},
        {"A4, above the page only", a4, 100, -80, 150, 80, false, 0, 0},
        {"A4, partly over the right edge", a4, 520, 100, 150, 80, true, 580, 140},
        {"A4, partly over the top-left corner", a4, -100, -50, 150, 80, true, 20, 10},
        {"MediaBox origin, outside", origin, 620, 100, 150, 80, false, 0, 0},
        {"MediaBox origin, partly over the right edge", origin, 500, 100, 150, 80, true, 560, 140},
        {"CropBox, in the MediaBox but not in the CropBox", cropped, 100, 200, 150, 80, false, 0, 0},
        {"CropBox, partly in the CropBox", cropped, 200, 200, 150, 80, true, 330, 240},
        {"Rotate 90, beyond the unturned width", turned, 700, 100, 80, 60, true, 740, 130},
        {"Rotate 90, below the turned height", turned, 100, 650, 80, 60, false, 0, 0},
    };
    const std::string picture = solid_bmp(40, kRed);
    int n = 0;
    for (const row& r : rows) {
        const std::string in = write("off" + std::to_string(n) + ".pdf", r.document);
        const std::string out = path("off" + std::to_string(n++) + "_sealed.pdf");
        seal_request request_ = request(in, out, picture);
        request_.x = r.x;
        request_.y = r.y;
        request_.width = r.width;
        request_.height = r.height;
        const size_t files_before = files_below(dir_.path()).size();
        EXPECT_EQ(seal(request_), r.sealed ? 1 : -2) << r.what;
        EXPECT_EQ(read_file(in), r.document) << r.what << ": the input is untouched";
        if (r.sealed) {
            expect_valid(out, r.what);
            const raster page = render_page(out, 1, dir_.path());
            EXPECT_TRUE(near(page.at(r.red_x, r.red_y), kRed))
                << r.what << ": sealed where it was put " << std::hex << page.at(r.red_x, r.red_y);
        } else {
            EXPECT_EQ(files_below(dir_.path()).size(), files_before) << r.what << ": no output is left";
        }
    }

    // Sealing into the input file itself: refused, the file as it was.
    const std::string in = write("same.pdf", a4);
    seal_request same = request(in, in, picture);
    same.x = same.y = 5000;
    EXPECT_EQ(seal(same), -2);
    EXPECT_EQ(read_file(in), a4);
}

TEST_F(Sealing, Sm2PictureSeal) {
    const std::string in = write("in.pdf", one_page_pdf());
    seal_request r = request(in, path("sm2.pdf"), solid_bmp(40, kRed));
    r.certificate = sm2_;
    ASSERT_EQ(seal(r), 1);
    const signature_parts parts = last_signature(read_file(path("sm2.pdf")));
    ASSERT_FALSE(parts.der.empty());
    write_file(path("sig.der"), parts.der);
    write_file(path("ranges.bin"), parts.signed_bytes);
    const std::string parsed = run("openssl asn1parse -inform DER -in " + quote(path("sig.der"))).out;
    EXPECT_TRUE(sm2_with_sm3(parsed)) << parsed;
    std::string digest =
        quenz::test::trim(run("openssl dgst -sm3 -r " + quote(path("ranges.bin")) + " | cut -d' ' -f1").out);
    for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_EQ(digest.size(), 64u);
    EXPECT_NE(parsed.find(digest), std::string::npos) << "the messageDigest is the SM3 digest of the ranges";
    EXPECT_EQ(run("qpdf --check " + quote(path("sm2.pdf")) + " >/dev/null 2>&1").status, 0);
    EXPECT_EQ(verify_with_handler(read_file(path("sm2.pdf"))), 0)
        << "the suite's verification handler accepts it";
}

TEST_F(Sealing, MemoryInput) {
    const std::string bytes = one_page_pdf();
    seal_request r = request(bytes, path("from_memory.pdf"), solid_bmp(40, kRed));
    r.memory_input = true;
    ASSERT_EQ(seal(r), 1);
    expect_valid(path("from_memory.pdf"), "memory input");
}

// Failures answer their codes and leave an existing destination as it was,
// without a temporary file beside it.
TEST_F(Sealing, FailuresKeepTheDestination) {
    const std::string in = write("in.pdf", one_page_pdf());
    const std::string out = write("out.pdf", "previous content\n");
    const std::string picture = solid_bmp(40, kRed);
    const std::string hw = store_certificate(store_.store(), "QZ-HW-0003");
    struct row {
        const char* what;
        seal_request r;
        int expected;
    };
    std::vector<row> rows;
    auto add = [&](const char* what, int expected, auto change) {
        seal_request r = request(in, out, picture);
        change(r);
        rows.push_back({what, r, expected});
    };
    add("missing input", -3, [&](seal_request& r) { r.input = path("missing.pdf"); });
    add("not a PDF", -12, [&](seal_request& r) { r.input = write("junk.pdf", "this is not a PDF\n"); });
    // The key device's refusals are the caller's argument (the PIN), not a
    // failed signature.
    add("wrong PIN", -2, [&](seal_request& r) {
        r.certificate = hw;
        r.pin = "999999";
    });
    add("device needs a PIN", -2, [&](seal_request& r) { r.certificate = hw; });
    add("certificate does not decode", -21, [&](seal_request& r) { r.certificate = "garbage"; });
    add("no sign page", -20, [&](seal_request& r) { r.page = 0; });
    add("sign page below 1", -20, [&](seal_request& r) { r.page = -3; });
    add("sign page beyond the document", -20, [&](seal_request& r) { r.page = 2; });
    add("picture seal without a size", -2, [&](seal_request& r) { r.width = 0; });
    add("picture not BMP or GIF", 0, [&](seal_request& r) { r.stamp = "\x89PNG\r\n\x1a\n not really"; });
    add("named seal in a document without a form", -19, [&](seal_request& r) {
        r.by_name = true;
        r.field_name = "NoSuchField";
    });
    for (const row& r : rows) {
        EXPECT_EQ(seal(r.r), r.expected) << r.what;
        EXPECT_EQ(read_file(out), "previous content\n") << r.what;
        EXPECT_EQ(files_below(dir_.path()).size(), 3u) << r.what << ": a file was left behind";
    }
    // A correct PIN works on the same device.
    seal_request ok = request(in, out, picture);
    ok.certificate = hw;
    ok.pin = "123456";
    EXPECT_EQ(seal(ok), 1);
    // A memory output is refused.
    {
        QUENZ_APP_SEAL_SIGN_st* sign = QuenzAppSealNewSign(0);
        QUENZ_APP_SEAL_IO_st src{0, in.size(), in.data()};
        QUENZ_APP_SEAL_IO_st dst{1, 10, "0123456789"};
        QUENZ_APP_SEAL_STAMP_st stamp{1, picture.size(), picture.data()};
        QuenzAppSealSignSetInputDocument(sign, &src, nullptr);
        QuenzAppSealSignSetOutputDocument(sign, &dst);
        QuenzAppSealSignSetSignCertificate(sign, reinterpret_cast<const unsigned char*>(rsa_.data()),
                                           static_cast<unsigned>(rsa_.size()), nullptr);
        QuenzAppSealSignAddSignPage(sign, 1);
        QuenzAppSealSignSetFieldSize(sign, 50, 50);
        QuenzAppSealSignSetStamp(sign, &stamp);
        EXPECT_EQ(QuenzAppSealSignSealPosition(sign, 10, 10, nullptr, 0), -12);
        EXPECT_EQ(QuenzAppSealGetLastError(), -12);
        QuenzAppSealFreeSign(sign);
    }
}

// A document with an unsigned signature field: sealed by name once; a
// second seal of the same field, or a new field of the same name, is
// refused.
TEST_F(Sealing, NamedField) {
    const std::string doc = build_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /SigFlags 3 >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << >> /Annots [5 0 "
        "R] >>",
        "<< /Length 0 >>\nstream\n\nendstream",
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Approval) /Rect [300 300 400 400] /F 4 /P 3 0 R >>",
    });
    const std::string in = write("form.pdf", doc);
    seal_request r = request(in, path("named.pdf"), solid_bmp(40, kRed));
    r.by_name = true;
    r.field_name = "Approval";
    ASSERT_EQ(seal(r), 1);
    expect_valid(path("named.pdf"), "named field");
    const raster page = render_page(path("named.pdf"), 1, dir_.path());
    EXPECT_TRUE(near(page.at(350, 442), kRed)) << "the field's own rectangle";

    seal_request again = request(path("named.pdf"), path("again.pdf"), solid_bmp(40, kBlue));
    again.by_name = true;
    again.field_name = "Approval";
    EXPECT_EQ(seal(again), -6) << "the field already holds a signature";
    EXPECT_STREQ(QuenzAppSealGetErrorMessage(-6), "已经存在");
    seal_request same_name = request(path("named.pdf"), path("again.pdf"), solid_bmp(40, kBlue));
    same_name.field_name = "Approval";
    EXPECT_EQ(seal(same_name), -6) << "a new field may not take a used name";
    seal_request new_name = same_name;
    new_name.field_name = "第二个签章";
    EXPECT_EQ(seal(new_name), 1);
    expect_valid(path("again.pdf"), "second field");

    seal_request missing = request(in, path("x.pdf"), solid_bmp(40, kBlue));
    missing.by_name = true;
    missing.field_name = "Approva";
    EXPECT_EQ(seal(missing), -7) << "no field of that name (names compare as whole byte strings)";
    EXPECT_STREQ(QuenzAppSealGetErrorMessage(-7), "不存在");

    seal_request no_form = request(write("plain.pdf", one_page_pdf()), path("x.pdf"), solid_bmp(40, kBlue));
    no_form.by_name = true;
    no_form.field_name = "Approval";
    EXPECT_EQ(seal(no_form), -19) << "a named seal never creates an AcroForm";
}

// Seal structures: the seal's own picture at its own size (42 mm, 119
// points), signed with a seal signature that the suite's verification
// handler accepts; seal structures that fail the checks answer 0 and leave
// the destination alone.
TEST_F(Sealing, SealStructures) {
    scoped_env now("QUENZ_STUB_NOW", kSigningTime);
    QuenzStubSetNow(-1, 0);
    const std::string in = write("in.pdf", one_page_pdf());
    const std::string seals = quenz::test::std_store_root() + "/seals/";
    struct row {
        const char* seal;
        const std::string* signer;
        int expected;
    } rows[] = {
        {"seal_v4_list1.der", &sm2_, 1},                                 // certificate list
        {"seal_v4_sha256.der", &sm2_, 1},                                // digest list, "SHA256"
        {"seal_v4_sm3.der", &sm2_, 1},                                   // digest list, "SM3"
        {"seal_v4_rsa.der", &rsa_, 1},    {"seal_v4_lc.der", &sm2_, 0},  // "sha256": no digest name we know
        {"seal_v1.der", &sm2_, 0},                                       // format 1
        {"seal_expired.der", &sm2_, 0},                                  // valid in January 2024 only
        {"seal_v4_other.der", &sm2_, 0},                                 // lists another signer
    };
    int n = 0;
    for (const row& r : rows) {
        const std::string out = write("ses" + std::to_string(n++) + ".pdf", "previous\n");
        seal_request q = request(in, out, read_file(seals + r.seal));
        q.stamp_type = QUENZ_APP_SEAL_STAMP_SES;
        q.certificate = *r.signer;
        q.width = 0;  // the seal's own size
        EXPECT_EQ(seal(q), r.expected) << r.seal;
        const std::string sealed = read_file(out);
        if (r.expected != 1) {
            EXPECT_EQ(sealed, "previous\n") << r.seal << ": the signing was never reached";
            continue;
        }
        EXPECT_NE(sealed.find("(D:20240307011502Z)"), std::string::npos) << r.seal;
        EXPECT_TRUE(std::regex_search(sealed, std::regex(R"(/Rect \[\s*100\s+473\s+219\s+592\s*\])")))
            << r.seal << ": 42 mm is 119 points";
        EXPECT_EQ(run("qpdf --check " + quote(out) + " >/dev/null 2>&1").status, 0) << r.seal;
        EXPECT_EQ(verify_with_handler(sealed), 0) << r.seal;
    }
    QuenzStubSetNow(-1, 0);
}

// A seal with a PIN has the key device check it once: the check before the
// document is opened logs the device in, and the signing's key use with
// the same PIN goes through that login. A wrong PIN is refused at that
// check with one try spent, as ever; a later seal with the right PIN gives
// the tries back.
TEST_F(Sealing, OnePinCheckPerSeal) {
    scoped_env now("QUENZ_STUB_NOW", kSigningTime);
    QuenzStubSetNow(-1, 0);
    const std::string in = write("in.pdf", one_page_pdf());
    const std::string hw = store_certificate(store_.store(), "QZ-HW-0003");
    const std::string ses = read_file(quenz::test::std_store_root() + "/seals/seal_v4_list1.der");
    struct row {
        const char* what;
        const std::string* certificate;
        const char* serial;
        bool seal_structure;
        const char* pin;
        int expected;
        int retries_after;
    } rows[] = {
        {"picture seal, device that needs the PIN", &hw, "QZ-HW-0003", false, "123456", 1, 6},
        {"picture seal, wrong PIN", &hw, "QZ-HW-0003", false, "654321", -2, 5},
        {"picture seal, right PIN again", &hw, "QZ-HW-0003", false, "123456", 1, 6},
        {"seal structure (its signing call takes no PIN)", &sm2_, "QZ-SM2-0001", true, "123456", 1, 6},
        {"seal structure, wrong PIN", &sm2_, "QZ-SM2-0001", true, "654321", -2, 5},
        {"SM2 picture seal", &sm2_, "QZ-SM2-0001", false, "123456", 1, 6},
    };
    int n = 0;
    for (const row& r : rows) {
        seal_request q = request(in, path("pin" + std::to_string(n++) + ".pdf"),
                                 r.seal_structure ? ses : solid_bmp(40, kRed));
        q.certificate = *r.certificate;
        q.pin = r.pin;
        if (r.seal_structure) {
            q.stamp_type = QUENZ_APP_SEAL_STAMP_SES;
            q.width = 0;
        }
        const int64_t before = QuenzStubPinDerivations();
        EXPECT_EQ(seal(q), r.expected) << r.what;
        EXPECT_EQ(QuenzStubPinDerivations() - before, 1) << r.what << ": PIN hashes derived";
        EXPECT_EQ(store_.retries_left(r.serial), r.retries_after) << r.what;
    }
    QuenzStubSetNow(-1, 0);
}

// Two threads seal at the same time with two handles.
TEST_F(Sealing, TwoThreadsTwoHandles) {
    const std::string in = write("in.pdf", one_page_pdf());
    int results[2] = {0, 0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            seal_request r =
                request(in, path("thread" + std::to_string(t) + ".pdf"), solid_bmp(40, t ? kBlue : kRed));
            r.certificate = t ? sm2_ : rsa_;
            results[t] = seal(r);
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[1], 1);
    expect_valid(path("thread0.pdf"), "thread 0");
    EXPECT_EQ(run("qpdf --check " + quote(path("thread1.pdf")) + " >/dev/null 2>&1").status, 0);
}

}  // namespace
