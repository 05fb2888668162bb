// The verify side end to end, through the exported interface: documents
// sealed here (RSA and SM2 keys of the standard store), signed by poppler's
// pdfsig, or written by hand with unsigned fields are read back field by
// field and verified; OpenSSL judges the signer's name and certificate.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QUENZ_APP_SEAL.h"
#include "QUENZ_APP_SEAL_ptr.h"
#include "quenz_pdf.h"
#include "quenz_stub_control.h"
#include "seal_e2e_fixture.h"
#include "seal_fixtures.h"
#include "test_support.h"

namespace {

using namespace seal_test;
using quenz::test::quote;
using quenz::test::read_file;
using quenz::test::run;
using quenz::test::scoped_env;
using quenz::test::trim;
using quenz::test::write_file;
using quenz_app_seal_ptr::buffer_ptr;
using quenz_app_seal_ptr::field_ptr;
using quenz_app_seal_ptr::verify_ptr;

// What the getters of one field give, and what its verification answered.
struct field_report {
    int verified = 0;  // QuenzAppSealFieldVerifySignature (0: not asked)
    int is_signed = -1;
    std::string name, signer, certificate, date;
    bool name_buffer = false, signer_buffer = false, certificate_buffer = false, date_buffer = false;
    int page = -1, x = -1, y = -1, width = -1, height = -1;
};

std::string take(char* text, unsigned size, bool* had_buffer) {
    buffer_ptr owner(text);
    *had_buffer = text != nullptr;
    if (text == nullptr) return std::string();
    EXPECT_EQ(text[size], '\0') << "a zero byte follows the value";
    return std::string(text, size);
}

// The calling order of the desktop client: verify (when asked), then every
// getter; each getter must succeed.
field_report read_field(QUENZ_APP_SEAL_FIELD_st* field, int level) {
    field_report r;
    if (level >= 0) r.verified = QuenzAppSealFieldVerifySignature(field, level);
    EXPECT_EQ(QuenzAppSealFieldIsSigned(field, &r.is_signed), 1);
    char* text = nullptr;
    unsigned size = 0;
    EXPECT_EQ(QuenzAppSealFieldGetFieldName(field, &text, &size), 1);
    r.name = take(text, size, &r.name_buffer);
    EXPECT_EQ(QuenzAppSealFieldGetSignerName(field, &text, &size), 1);
    r.signer = take(text, size, &r.signer_buffer);
    unsigned char* bytes = nullptr;
    EXPECT_EQ(QuenzAppSealFieldGetSignCertificate(field, &bytes, &size), 1);
    r.certificate = take(reinterpret_cast<char*>(bytes), size, &r.certificate_buffer);
    EXPECT_EQ(QuenzAppSealFieldGetSignDate(field, "yyyy-MM-dd hh:mm:ss", &text, &size), 1);
    r.date = take(text, size, &r.date_buffer);
    EXPECT_EQ(QuenzAppSealFieldGetPageNumber(field, &r.page), 1);
    EXPECT_EQ(QuenzAppSealFieldGetPosition(field, &r.x, &r.y), 1);
    EXPECT_EQ(QuenzAppSealFieldGetSize(field, &r.width, &r.height), 1);
    for (auto getter : {QuenzAppSealFieldGetReason, QuenzAppSealFieldGetLocation}) {
        text = reinterpret_cast<char*>(1);
        size = 7;
        EXPECT_EQ(getter(field, &text, &size), 1);
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(size, 0u);
    }
    return r;
}

// Every field of a parsed document, in list order.
std::vector<field_report> read_fields(QUENZ_APP_SEAL_VERIFY_st* verify, int level) {
    std::vector<field_report> out;
    int count = -1;
    EXPECT_EQ(QuenzAppSealVerifyGetFieldCount(verify, &count), 1);
    for (int i = 0; i < count; ++i) {
        field_ptr field(QuenzAppSealVerifyGetField(verify, static_cast<unsigned>(i)));
        EXPECT_TRUE(field) << i;
        if (!field) break;
        EXPECT_EQ(QuenzAppSealGetLastError(), 1);
        out.push_back(read_field(field.get(), level));
    }
    return out;
}

verify_ptr open_record(int type, const std::string& data) {
    verify_ptr verify(QuenzAppSealNewVerify(QUENZ_APP_SEAL_DOC_PDF));
    EXPECT_TRUE(verify);
    QUENZ_APP_SEAL_IO_st io{type, data.size(), data.data()};
    const int rc = QuenzAppSealVerifySetInputDocument(verify.get(), &io, nullptr);
    EXPECT_EQ(rc, 1) << QuenzAppSealGetErrorMessage(rc);
    if (rc != 1) verify.reset();
    return verify;
}
verify_ptr open_file(const std::string& path) {
    return open_record(QUENZ_APP_SEAL_IO_FILE, path);
}
verify_ptr open_memory(const std::string& bytes) {
    return open_record(QUENZ_APP_SEAL_IO_MEMORY, bytes);
}

// The subject of a certificate as OpenSSL prints it in the RFC 2253 form
// (last RDN first), with UTF-8 kept as it is.
std::string openssl_subject(const std::string& der_path) {
    std::string line = trim(
        run("openssl x509 -inform DER -in " + quote(der_path) + " -noout -subject -nameopt RFC2253,-esc_msb")
            .out);
    const std::string prefix = "subject=";
    return line.compare(0, prefix.size(), prefix) == 0 ? line.substr(prefix.size()) : line;
}

// A document of `pages` pages (612 x 792) with signature widgets, written
// by hand; the AcroForm, when there is one, lists the widgets marked for
// it in the given order.
struct widget {
    std::string name;  // the /T entry as written ("" for none), e.g. "(A)"
    int page = 0;      // 0-based
    std::string rect = "[100 442 250 592]";
    bool in_form = true;
    bool names_page = true;  // /P
};
std::string form_pdf(int pages, const std::vector<widget>& widgets, bool acro_form,
                     bool inherit_media_box = false) {
    const int first_page = 3, content = 3 + pages, first_widget = content + 1;
    auto ref = [](int n) { return std::to_string(n) + " 0 R"; };
    std::string fields, kids;
    for (size_t k = 0; k < widgets.size(); ++k)
        if (widgets[k].in_form) fields += ref(first_widget + static_cast<int>(k)) + " ";
    for (int p = 0; p < pages; ++p) kids += ref(first_page + p) + " ";
    std::vector<std::string> objects;
    objects.push_back("<< /Type /Catalog /Pages 2 0 R" +
                      (acro_form ? " /AcroForm << /Fields [" + fields + "] /SigFlags 3 >>" : std::string()) +
                      " >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) +
                      (inherit_media_box ? " /MediaBox [0 0 612 792]" : "") + " >>");
    for (int p = 0; p < pages; ++p) {
        std::string annots;
        for (size_t k = 0; k < widgets.size(); ++k)
            if (widgets[k].page == p) annots += ref(first_widget + static_cast<int>(k)) + " ";
        objects.push_back("<< /Type /Page /Parent 2 0 R" +
                          std::string(inherit_media_box ? "" : " /MediaBox [0 0 612 792]") + " /Contents " +
                          ref(content) + " /Resources << >>" +
                          (annots.empty() ? std::string() : " /Annots [" + annots + "]") + " >>");
    }
    objects.push_back("<< /Length 0 >>\nstream\n\nendstream");
    for (const widget& w : widgets)
        objects.push_back("<< /Type /Annot /Subtype /Widget /FT /Sig" +
                          (w.name.empty() ? "" : " /T " + w.name) + " /Rect " + w.rect + " /F 4" +
                          (w.names_page ? " /P " + ref(first_page + w.page) : "") + " >>");
    return build_pdf(objects);
}

// The mapped files of this process whose name ends with `file_name`.
std::set<std::string> mapped_files(const std::string& file_name) {
    std::set<std::string> found;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        if (path.size() >= file_name.size() &&
            path.compare(path.size() - file_name.size(), file_name.size(), file_name) == 0)
            found.insert(path);
    }
    return found;
}

class Verifying : public signing_time_test {
protected:
    // A picture seal with `certificate` of `input` into `output`.
    seal_request request(const std::string& input, const std::string& output,
                         const std::string& certificate) const {
        return picture_seal(input, output, certificate);
    }
    // Seals the named, existing field of `input`.
    void seal_field(const std::string& input, const std::string& output, const char* name,
                    const std::string& certificate) const {
        seal_request r = request(input, output, certificate);
        r.by_name = true;
        r.field_name = name;
        ASSERT_EQ(seal(r), 1) << name << ": " << QuenzAppSealGetErrorMessage(QuenzAppSealGetLastError());
    }
    std::string subject_of(const std::string& der) const {
        write_file(path("subject.der"), der);
        return openssl_subject(path("subject.der"));
    }
};

// Our seals, read back through the desktop client's whole call sequence at
// level 2: the signer's subject and certificate, the signing time, the
// field's name, page (0-based) and where it was placed.
TEST_F(Verifying, OurSealsReadBackAtLevelTwo) {
    struct row {
        const char* what;
        bool sm2;
        std::string document;
        int page;  // 1-based, as sealed
        int x, y;
        unsigned width, height;
        const char* name;
        bool memory;  // verified from memory
    };
    page_spec rotated;
    rotated.rotate = 90;
    page_spec inherited;
    inherited.inherit_media_box = true;
    inherited.inherit_rotate = true;
    inherited.rotate = 270;
    const row rows[] = {
        {"RSA, plain page", false, one_page_pdf(), 1, 100, 200, 150, 150, "Approval", false},
        {"SM2, page 2 of 3", true, form_pdf(3, {}, false), 2, 50, 300, 120, 80, "第二页", false},
        {"SM2, Rotate 90", true, one_page_pdf(rotated), 1, 120, 40, 100, 60, "Rotated", true},
        {"RSA, inherited MediaBox and Rotate 270", false, one_page_pdf(inherited), 1, 300, 500, 90, 90,
         "Inherited", true},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string in = write("in" + std::to_string(n) + ".pdf", r.document);
        const std::string out = path("out" + std::to_string(n++) + ".pdf");
        seal_request q = request(in, out, r.sm2 ? sm2_ : rsa_);
        q.page = r.page;
        q.x = r.x;
        q.y = r.y;
        q.width = r.width;
        q.height = r.height;
        q.field_name = r.name;
        ASSERT_EQ(seal(q), 1) << QuenzAppSealGetErrorMessage(QuenzAppSealGetLastError());
        const std::string signer = r.sm2 ? sm2_ : rsa_;
        const std::string sealed = read_file(out);
        verify_ptr verify = r.memory ? open_memory(sealed) : open_file(out);
        ASSERT_TRUE(verify);

        // Before any verification the signer is not known.
        std::vector<field_report> before = read_fields(verify.get(), -1);
        ASSERT_EQ(before.size(), 1u);
        EXPECT_EQ(before[0].is_signed, 1);
        EXPECT_FALSE(before[0].signer_buffer);
        EXPECT_FALSE(before[0].certificate_buffer);
        EXPECT_TRUE(before[0].date_buffer) << "the date is a buffer holding only the zero byte";
        EXPECT_EQ(before[0].date, "");

        const std::vector<field_report> fields = read_fields(verify.get(), 2);
        ASSERT_EQ(fields.size(), 1u);
        const field_report& f = fields[0];
        EXPECT_EQ(f.verified, 1);
        EXPECT_EQ(f.is_signed, 1);
        EXPECT_EQ(f.name, r.name) << "UTF-8, as given";
        EXPECT_EQ(f.signer, subject_of(signer));
        EXPECT_EQ(f.certificate, signer) << "the signer's certificate, byte for byte";
        EXPECT_EQ(f.date, kSigningTime);
        EXPECT_EQ(f.page, r.page - 1);
        EXPECT_NEAR(f.x, r.x, 1);
        EXPECT_NEAR(f.y, r.y, 1);
        EXPECT_NEAR(f.width, static_cast<int>(r.width), 1);
        EXPECT_NEAR(f.height, static_cast<int>(r.height), 1);
        EXPECT_EQ(QuenzAppSealVerifyAllSignatures(verify.get(), 2), 1);
        EXPECT_EQ(QuenzAppSealGetLastError(), 1);
        for (int level : {0, 1}) EXPECT_EQ(QuenzAppSealVerifyAllSignatures(verify.get(), level), 1) << level;
    }
}

// Two seals of ours in one document (RSA, then SM2 over it): both verify
// and each reports its own signer, in the order they were made.
TEST_F(Verifying, TwoOfOurSealsBothVerify) {
    const std::string in = write("in.pdf", one_page_pdf());
    seal_request first = request(in, path("one.pdf"), rsa_);
    first.field_name = "First";
    ASSERT_EQ(seal(first), 1);
    seal_request second = request(path("one.pdf"), path("two.pdf"), sm2_);
    second.field_name = "Second";
    second.y = 450;
    ASSERT_EQ(seal(second), 1);
    verify_ptr verify = open_file(path("two.pdf"));
    ASSERT_TRUE(verify);
    EXPECT_EQ(QuenzAppSealVerifyAllSignatures(verify.get(), 2), 1);
    const std::vector<field_report> fields = read_fields(verify.get(), 2);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].name, "First");
    EXPECT_EQ(fields[1].name, "Second");
    for (const field_report& f : fields) EXPECT_EQ(f.verified, 1) << f.name;
    EXPECT_EQ(fields[0].certificate, rsa_);
    EXPECT_EQ(fields[1].certificate, sm2_);
    EXPECT_EQ(fields[0].y, 200);
    EXPECT_EQ(fields[1].y, 450);
}

// A signature made by another program (poppler's pdfsig, with a key and a
// certificate made here in an NSS database) verifies; one byte changed
// inside its signed range does not, and the signer stays unknown.
TEST_F(Verifying, OutsideSignatureAndOneFlippedByte) {
    // The certificate is made now: checked against the real clock.
    scoped_env real_clock("QUENZ_STUB_NOW", nullptr);
    QuenzStubSetNow(-1, 0);
    const std::string d = dir_.path();
    const std::string nss = path("nss");
    ASSERT_EQ(run("cd " + quote(d) +
                  " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 30"
                  " -subj '/CN=Outside Signer/O=Outside Test' -addext "
                  "keyUsage=critical,digitalSignature,nonRepudiation"
                  " >/dev/null 2>&1"
                  " && openssl x509 -in cert.pem -outform DER -out cert.der"
                  " && openssl pkcs12 -export -inkey key.pem -in cert.pem -name outside -passout pass:p12 "
                  "-out id.p12"
                  " && mkdir nss && certutil -N -d sql:nss --empty-password"
                  " && pk12util -i id.p12 -d sql:nss -W p12 >/dev/null")
                  .status,
              0);
    const std::string in = write("plain.pdf", one_page_pdf());
    const std::string out = path("outside.pdf");
    ASSERT_EQ(run("pdfsig -add-signature -nssdir sql:" + quote(nss) +
                  " -nick outside -new-signature-field-name Outside " + quote(in) + " " + quote(out) +
                  " >/dev/null 2>&1")
                  .status,
              0);
    const std::string signed_pdf = read_file(out);
    const std::string certificate = read_file(path("cert.der"));
    ASSERT_FALSE(certificate.empty());
    {
        verify_ptr verify = open_file(out);
        ASSERT_TRUE(verify);
        const std::vector<field_report> fields = read_fields(verify.get(), 2);
        ASSERT_EQ(fields.size(), 1u);
        EXPECT_EQ(fields[0].name, "Outside");
        EXPECT_EQ(fields[0].is_signed, 1);
        EXPECT_EQ(fields[0].verified, 1);
        EXPECT_EQ(fields[0].signer, "O=Outside Test,CN=Outside Signer");
        EXPECT_EQ(fields[0].signer, openssl_subject(path("cert.der")));
        EXPECT_EQ(fields[0].certificate, certificate);
        EXPECT_TRUE(std::regex_match(fields[0].date, std::regex("[0-9]{14}Z"))) << fields[0].date;
        EXPECT_EQ(fields[0].page, 0);
        EXPECT_EQ(QuenzAppSealVerifyAllSignatures(verify.get(), 2), 1);
    }

    // One byte in each signed range: in the header's comment line (first
    // range) and in the trailer's dictionary keys after the signature value
    // (second range); neither stops the document from parsing.
    const signature_parts parts = last_signature(signed_pdf);
    ASSERT_NE(parts.range[1], 0u);
    const size_t in_first = 10;
    const size_t in_second = signed_pdf.find("/Size", parts.range[2]);
    ASSERT_NE(in_second, std::string::npos);
    ASSERT_LT(in_first, parts.range[1]);
    for (size_t at : {in_first, in_second + 2}) {
        SCOPED_TRACE(at);
        std::string tampered = signed_pdf;
        tampered[at] = static_cast<char>(tampered[at] ^ 0x01);
        verify_ptr verify = open_memory(tampered);
        ASSERT_TRUE(verify);
        const std::vector<field_report> fields = read_fields(verify.get(), 2);
        ASSERT_EQ(fields.size(), 1u);
        EXPECT_EQ(fields[0].is_signed, 1);
        EXPECT_EQ(fields[0].verified, -14);
        EXPECT_FALSE(fields[0].signer_buffer) << "a failed verification records no signer";
        EXPECT_FALSE(fields[0].certificate_buffer);
        EXPECT_EQ(fields[0].date, "");
        EXPECT_EQ(QuenzAppSealVerifyAllSignatures(verify.get(), 0), -14);
        EXPECT_EQ(QuenzAppSealGetLastError(), -14);
    }
}

// Which fields a document has and in which order: the AcroForm's list
// when it has one, else the signature widgets page by page. Unsigned
// fields verify as true and know no signer.
TEST_F(Verifying, FieldListsOfHandWrittenDocuments) {
    struct expected_field {
        std::string name;
        int page, x, y, width, height;
    };
    struct row {
        const char* what;
        std::string document;
        std::vector<expected_field> fields;
    };
    const std::vector<row> rows = {
        {"no field at all", one_page_pdf(), {}},
        {"an AcroForm without fields and no widget", form_pdf(1, {}, true), {}},
        {"two AcroForm fields in its order; a widget outside the form is not listed",
         form_pdf(2, {{"(Zeta)", 1, "[10 20 110 70]"}, {"(Alpha)", 0}, {"(Outside)", 0, "[0 0 5 5]", false}},
                  true),
         {{"Zeta", 1, 10, 722, 100, 50}, {"Alpha", 0, 100, 200, 150, 150}}},
        {"no AcroForm: the widget on page 3 found by the page walk",
         form_pdf(3, {{"(OnPageThree)", 2, "[100 491.5 250.9 641]", false}}, false),
         {{"OnPageThree", 2, 100, 151, 150, 150}}},
        {"an AcroForm that lists none: the page walk still finds the widgets",
         form_pdf(2, {{"(B)", 1, "[0 0 50 50]", false}, {"(A)", 0, "[0 0 50 50]", false}}, true),
         {{"A", 0, 0, 742, 50, 50}, {"B", 1, 0, 742, 50, 50}}},
        {"a widget that does not name its page",
         form_pdf(2, {{"(NoP)", 1, "[100 442 250 592]", true, false}}, true),
         {{"NoP", 1, 100, 200, 150, 150}}},
        {"an empty name and a UTF-16 name",
         form_pdf(1, {{"", 0}, {"<FEFF7B7E540D>", 0}, {"()", 0}}, true),
         {{"", 0, 100, 200, 150, 150}, {"签名", 0, 100, 200, 150, 150}, {"", 0, 100, 200, 150, 150}}},
        {"an inherited MediaBox",
         form_pdf(1, {{"(Inherited)", 0}}, true, true),
         {{"Inherited", 0, 100, 200, 150, 150}}},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string file = write("form" + std::to_string(n++) + ".pdf", r.document);
        verify_ptr verify = open_file(file);
        ASSERT_TRUE(verify);
        const std::vector<field_report> fields = read_fields(verify.get(), 2);
        ASSERT_EQ(fields.size(), r.fields.size());
        for (size_t i = 0; i < fields.size(); ++i) {
            const field_report& f = fields[i];
            const expected_field& e = r.fields[i];
            EXPECT_EQ(f.name, e.name) << i;
            EXPECT_EQ(f.name_buffer, !e.name.empty()) << i << ": an empty name is NULL and 0";
            EXPECT_EQ(f.page, e.page) << i;
            EXPECT_EQ(f.x, e.x) << i;
            EXPECT_EQ(f.y, e.y) << i;
            EXPECT_EQ(f.width, e.width) << i;
            EXPECT_EQ(f.height, e.height) << i;
            EXPECT_EQ(f.is_signed, 0) << i;
            EXPECT_EQ(f.verified, 1) << i << ": an unsigned field verifies as true";
            EXPECT_FALSE(f.signer_buffer) << i;
            EXPECT_FALSE(f.certificate_buffer) << i;
            EXPECT_TRUE(f.date_buffer) << i;
            EXPECT_EQ(f.date, "") << i;
        }
        const int all = QuenzAppSealVerifyAllSignatures(verify.get(), 2);
        EXPECT_EQ(all, r.fields.empty() ? -15 : 1);
        EXPECT_EQ(QuenzAppSealGetLastError(), all);
        const unsigned count = static_cast<unsigned>(r.fields.size());
        EXPECT_EQ(QuenzAppSealVerifyGetField(verify.get(), count), nullptr);
        EXPECT_EQ(QuenzAppSealGetLastError(), -5);
        EXPECT_EQ(QuenzAppSealVerifyGetField(verify.get(), 0xFFFFFFFFu), nullptr);
        EXPECT_EQ(QuenzAppSealGetLastError(), -5);
    }
}

// Ordinary form structures that once kept a whole document from being
// verified: a field whose widget is a separate kid, a field whose widget
// lies on no page and, in an encrypted copy, a name that does not decrypt.
// Every field is listed: the kid gives its field's place; the field on no
// page answers -20 for its page, position and size and nothing else; the
// unreadable name is empty. Our seal over such a document verifies.
TEST_F(Verifying, UnusualFieldsAreListedAndTheOthersVerify) {
    const std::string plain = write(
        "unusual.pdf",
        build_pdf({
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 7 0 R 9 0 R] /SigFlags 3 >> >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << >> "
            "/Annots [6 0 R 9 0 R] >>",
            "<< /Length 0 >>\nstream\n\nendstream",
            "<< /FT /Sig /T (Kid) /Kids [6 0 R] >>",
            "<< /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [100 442 250 592] /F 4 /P 3 0 R >>",
            "<< /FT /Sig /T (Nowhere) /Kids [8 0 R] >>",
            "<< /Type /Annot /Subtype /Widget /Parent 7 0 R /Rect [0 0 10 10] >>",
            "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Secret) /Rect [300 42 350 92] /F 4 /P 3 0 R >>",
        }));
    // The encrypted copy: qpdf writes the name as 32 bytes of AES in hex;
    // two bytes in their place (blanks keep every offset) do not decrypt.
    const std::string encrypted = path("encrypted.pdf");
    ASSERT_EQ(
        run("qpdf --encrypt '' owner 128 --use-aes=y -- " + quote(plain) + " " + quote(encrypted)).status, 0);
    std::string bytes = read_file(encrypted);
    const size_t widget = bytes.find("/Rect [ 300 42 350 92 ]");
    ASSERT_NE(widget, std::string::npos);
    const size_t name = bytes.rfind("/T <", bytes.find("endobj", widget));
    ASSERT_GT(name, bytes.rfind("endobj", widget));
    const size_t close = bytes.find('>', name);
    bytes.replace(name, close + 1 - name, "/T <0102>" + std::string(close + 1 - name - 9, ' '));
    write_file(encrypted, bytes);

    struct expected_field {
        std::string name;
        bool placed = false;
        int page = 0, x = 0, y = 0, width = 0, height = 0;
    };
    struct row {
        const char* what;
        std::string file;
        std::vector<expected_field> fields;
    } rows[] = {
        {"plain",
         plain,
         {{"Kid", true, 0, 100, 200, 150, 150}, {"Nowhere"}, {"Secret", true, 0, 300, 700, 50, 50}}},
        {"a name that does not decrypt",
         encrypted,
         {{"Kid", true, 0, 100, 200, 150, 150}, {"Nowhere"}, {"", true, 0, 300, 700, 50, 50}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Sealed by us, the seal being the last field.
        const std::string sealed = r.file + ".sealed.pdf";
        seal_request q = request(r.file, sealed, rsa_);
        q.field_name = "Ours";
        q.y = 450;
        ASSERT_EQ(seal(q), 1) << QuenzAppSealGetErrorMessage(QuenzAppSealGetLastError());
        for (const std::string& file : {r.file, sealed}) {
            SCOPED_TRACE(file);
            verify_ptr verify = open_file(file);
            ASSERT_TRUE(verify);
            int count = 0;
            ASSERT_EQ(QuenzAppSealVerifyGetFieldCount(verify.get(), &count), 1);
            ASSERT_EQ(count, static_cast<int>(r.fields.size() + (file == sealed ? 1 : 0)));
            for (int i = 0; i < count; ++i) {
                SCOPED_TRACE(i);
                field_ptr field(QuenzAppSealVerifyGetField(verify.get(), static_cast<unsigned>(i)));
                ASSERT_TRUE(field);
                const bool ours = i == static_cast<int>(r.fields.size());
                const expected_field e =
                    ours ? expected_field{"Ours", true, 0, 100, 450, 150, 150} : r.fields[i];
                EXPECT_EQ(QuenzAppSealFieldVerifySignature(field.get(), 2), 1);
                char* text = nullptr;
                unsigned size = 0;
                bool had = false;
                EXPECT_EQ(QuenzAppSealFieldGetFieldName(field.get(), &text, &size), 1);
                EXPECT_EQ(take(text, size, &had), e.name);
                int is_signed = -1;
                EXPECT_EQ(QuenzAppSealFieldIsSigned(field.get(), &is_signed), 1);
                EXPECT_EQ(is_signed, ours ? 1 : 0);
                int page = -7, x = -7, y = -7, width = -7, height = -7;
                const int place = e.placed ? 1 : -20;
                EXPECT_EQ(QuenzAppSealFieldGetPageNumber(field.get(), &page), place);
                EXPECT_EQ(QuenzAppSealFieldGetPosition(field.get(), &x, &y), place);
                EXPECT_EQ(QuenzAppSealFieldGetSize(field.get(), &width, &height), place);
                EXPECT_EQ(QuenzAppSealGetLastError(), place);
                if (e.placed) {
                    EXPECT_EQ(std::vector<int>({page, x, y, width, height}),
                              std::vector<int>({e.page, e.x, e.y, e.width, e.height}));
                } else {
                    EXPECT_EQ(std::vector<int>({page, x, y, width, height}),
                              std::vector<int>({-7, -7, -7, -7, -7}))
                        << "a getter that fails leaves its outputs";
                }
            }
            EXPECT_EQ(QuenzAppSealVerifyAllSignatures(verify.get(), 2), 1);
        }
    }
}

// Page trees that loop: through Kids back to the root (the page and its
// field are still found), and through Parent links while looking for an
// inherited MediaBox that no node has (the field cannot be placed, and the
// parse says so). Both end.
TEST_F(Verifying, PageTreesThatLoopEnd) {
    struct row {
        const char* what;
        std::string pages, page;
        int expected;
    } rows[] = {
        {"Kids back to the root", "<< /Type /Pages /Kids [3 0 R 2 0 R] /Count 2 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << >> /Annots [5 0 "
         "R] >>",
         1},
        {"Parent of the root is the root, no MediaBox",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 2 0 R >>",
         "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << >> /Annots [5 0 R] >>", -20},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string doc = build_pdf({
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>",
            r.pages,
            r.page,
            "<< /Length 0 >>\nstream\n\nendstream",
            "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Loop) /Rect [100 442 250 592] /F 4 >>",
        });
        verify_ptr verify(QuenzAppSealNewVerify(QUENZ_APP_SEAL_DOC_PDF));
        QUENZ_APP_SEAL_IO_st io{QUENZ_APP_SEAL_IO_MEMORY, doc.size(), doc.data()};
        ASSERT_EQ(QuenzAppSealVerifySetInputDocument(verify.get(), &io, nullptr), r.expected);
        if (r.expected != 1) continue;
        const std::vector<field_report> fields = read_fields(verify.get(), 2);
        ASSERT_EQ(fields.size(), 1u);
        EXPECT_EQ(fields[0].page, 0);
        EXPECT_EQ(fields[0].y, 200);
    }
}

// Three form fields A, B, C, sealed in the order A, C, B; then one byte of
// the signature dictionary B's seal added is changed. Verifying all
// fields verifies A, fails at B with -14 and never reaches C, which on its
// own verifies.
TEST_F(Verifying, VerifyAllStopsAtTheFirstFailure) {
    const std::string form = write("form.pdf", form_pdf(1,
                                                        {{"(A)", 0, "[50 600 150 700]"},
                                                         {"(B)", 0, "[200 600 300 700]"},
                                                         {"(C)", 0, "[350 600 450 700]"}},
                                                        true));
    seal_field(form, path("a.pdf"), "A", rsa_);
    seal_field(path("a.pdf"), path("ac.pdf"), "C", sm2_);
    seal_field(path("ac.pdf"), path("acb.pdf"), "B", rsa_);
    const std::string before_b = read_file(path("ac.pdf"));
    std::string doc = read_file(path("acb.pdf"));
    const size_t date = doc.rfind("(D:2024");
    ASSERT_NE(date, std::string::npos);
    ASSERT_GT(date, before_b.size()) << "in the update B's seal added";
    doc[date + 3] = '3';  // D:2024 -> D:3024
    verify_ptr verify = open_memory(doc);
    ASSERT_TRUE(verify);
    EXPECT_EQ(QuenzAppSealVerifyAllSignatures(verify.get(), 2), -14);
    EXPECT_EQ(QuenzAppSealGetLastError(), -14);
    const std::vector<field_report> after_all = read_fields(verify.get(), -1);
    ASSERT_EQ(after_all.size(), 3u);
    EXPECT_EQ(after_all[0].name, "A");
    EXPECT_EQ(after_all[0].certificate, rsa_) << "A was verified";
    EXPECT_FALSE(after_all[1].signer_buffer) << "B failed";
    EXPECT_FALSE(after_all[2].signer_buffer) << "C was not verified";
    // C would have verified: reaching it would have recorded its signer.
    const std::vector<field_report> one_by_one = read_fields(verify.get(), 2);
    ASSERT_EQ(one_by_one.size(), 3u);
    EXPECT_EQ(one_by_one[0].verified, 1);
    EXPECT_EQ(one_by_one[1].verified, -14);
    EXPECT_EQ(one_by_one[2].verified, 1);
    EXPECT_EQ(one_by_one[2].certificate, sm2_);
    EXPECT_EQ(one_by_one[0].certificate, rsa_) << "a failure elsewhere keeps what was recorded";
    // The untouched document verifies whole.
    verify_ptr untouched = open_file(path("acb.pdf"));
    ASSERT_TRUE(untouched);
    EXPECT_EQ(QuenzAppSealVerifyAllSignatures(untouched.get(), 2), 1);
}

// The argument checks of a verify handle over a real document.
TEST_F(Verifying, ArgumentChecks) {
    const std::string in = write("in.pdf", one_page_pdf());
    ASSERT_EQ(seal(request(in, path("sealed.pdf"), rsa_)), 1);
    verify_ptr verify = open_file(path("sealed.pdf"));
    ASSERT_TRUE(verify);
    EXPECT_EQ(QuenzAppSealVerifyGetField(verify.get(), 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(QuenzAppSealGetLastError(), -5);
    EXPECT_EQ(QuenzAppSealVerifyGetField(verify.get(), 1), nullptr);
    EXPECT_EQ(QuenzAppSealGetLastError(), -5);
    field_ptr field(QuenzAppSealVerifyGetField(verify.get(), 0));
    ASSERT_TRUE(field);
    ASSERT_EQ(QuenzAppSealFieldVerifySignature(field.get(), 2), 1);
    for (int level : {5, -1, 1000}) {
        EXPECT_EQ(QuenzAppSealFieldVerifySignature(field.get(), level), -2) << level;
        EXPECT_EQ(QuenzAppSealVerifyAllSignatures(verify.get(), level), -2) << level;
    }
    // A NULL format is refused even when the field has a signing time; the
    // outputs stay untouched.
    char* text = reinterpret_cast<char*>(0x1);
    unsigned size = 77;
    EXPECT_EQ(QuenzAppSealFieldGetSignDate(field.get(), nullptr, &text, &size), -2);
    EXPECT_EQ(QuenzAppSealGetLastError(), -2);
    EXPECT_EQ(text, reinterpret_cast<char*>(0x1));
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(QuenzAppSealFieldGetSignDate(field.get(), "", nullptr, &size), -2);
    EXPECT_EQ(QuenzAppSealFieldGetSignDate(field.get(), "", &text, nullptr), -2);
    EXPECT_EQ(QuenzAppSealFieldGetSignDate(field.get(), "", &text, &size), 1) << "the format is not applied";
    buffer_ptr owner(text);
    EXPECT_EQ(std::string(text, size), kSigningTime);
    int a = 5, b = 6;
    EXPECT_EQ(QuenzAppSealFieldGetPosition(field.get(), &a, nullptr), -2);
    EXPECT_EQ(QuenzAppSealFieldGetSize(field.get(), nullptr, &b), -2);
    EXPECT_EQ(QuenzAppSealFieldGetPageNumber(field.get(), nullptr), -2);
    EXPECT_EQ(QuenzAppSealFieldIsSigned(field.get(), nullptr), -2);
    EXPECT_EQ(QuenzAppSealFieldGetFieldName(field.get(), nullptr, &size), -2);
    EXPECT_EQ(QuenzAppSealFieldGetSignerName(field.get(), &text, nullptr), -2);
    EXPECT_EQ(QuenzAppSealFieldGetSignCertificate(field.get(), nullptr, &size), -2);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 6);
    // Not implemented, with a real field too.
    int flag = 3;
    EXPECT_EQ(VoliSignSealFieldHasTimeStamp(field.get(), &flag), -11);
    EXPECT_EQ(QuenzAppSealFieldGetRevokeStatus(field.get(), &flag), -11);
    EXPECT_EQ(QuenzAppSealGetLastError(), -11);
    EXPECT_EQ(flag, 3);
    // A memory record that promises bytes it does not point to; the verify
    // handle keeps the document it had.
    QUENZ_APP_SEAL_IO_st no_data{QUENZ_APP_SEAL_IO_MEMORY, 4096, nullptr};
    EXPECT_EQ(QuenzAppSealVerifySetInputDocument(verify.get(), &no_data, nullptr), -2);
    int count = 0;
    EXPECT_EQ(QuenzAppSealVerifyGetFieldCount(verify.get(), &count), 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(QuenzAppSealFreeMemory(nullptr), -2);
}

// A field handle shares its field and its document: it verifies after its
// verify handle is released and after the verifier parsed another
// document, and the caller's bytes are not needed after the parse.
TEST_F(Verifying, FieldHandlesOutliveTheirVerifier) {
    const std::string in = write("in.pdf", one_page_pdf());
    seal_request a = request(in, path("a.pdf"), rsa_);
    a.field_name = "InA";
    ASSERT_EQ(seal(a), 1);
    seal_request b = request(in, path("b.pdf"), sm2_);
    b.field_name = "InB";
    ASSERT_EQ(seal(b), 1);

    // After FreeVerify, from a memory document whose bytes are gone.
    field_ptr kept;
    {
        auto bytes = std::make_unique<std::string>(read_file(path("a.pdf")));
        verify_ptr verify = open_memory(*bytes);
        ASSERT_TRUE(verify);
        kept.reset(QuenzAppSealVerifyGetField(verify.get(), 0));
        ASSERT_TRUE(kept);
        std::fill(bytes->begin(), bytes->end(), 'x');
        bytes.reset();
        EXPECT_EQ(QuenzAppSealFreeVerify(verify.release()), 1);
    }
    field_report r = read_field(kept.get(), 2);
    EXPECT_EQ(r.verified, 1);
    EXPECT_EQ(r.name, "InA");
    EXPECT_EQ(r.certificate, rsa_);

    // After a reparse of the same verify handle.
    verify_ptr verify = open_file(path("a.pdf"));
    ASSERT_TRUE(verify);
    field_ptr from_a(QuenzAppSealVerifyGetField(verify.get(), 0));
    ASSERT_TRUE(from_a);
    const std::string b_path = path("b.pdf");
    QUENZ_APP_SEAL_IO_st other{QUENZ_APP_SEAL_IO_FILE, b_path.size(), b_path.data()};
    ASSERT_EQ(QuenzAppSealVerifySetInputDocument(verify.get(), &other, nullptr), 1);
    r = read_field(from_a.get(), 2);
    EXPECT_EQ(r.verified, 1);
    EXPECT_EQ(r.name, "InA");
    EXPECT_EQ(r.certificate, rsa_);
    const std::vector<field_report> now = read_fields(verify.get(), 2);
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].name, "InB");
    EXPECT_EQ(now[0].certificate, sm2_);
    // A failed parse empties the list; the field handles given out live on.
    const std::string junk = "not a PDF";
    QUENZ_APP_SEAL_IO_st bad{QUENZ_APP_SEAL_IO_MEMORY, junk.size(), junk.data()};
    EXPECT_EQ(QuenzAppSealVerifySetInputDocument(verify.get(), &bad, nullptr), -12);
    int count = -1;
    EXPECT_EQ(QuenzAppSealVerifyGetFieldCount(verify.get(), &count), 1);
    EXPECT_EQ(count, 0);
    verify.reset();
    EXPECT_EQ(QuenzAppSealFieldVerifySignature(from_a.get(), 2), 1);
    EXPECT_EQ(QuenzAppSealFieldVerifySignature(kept.get(), 2), 1);
}

// Two threads verify two fields of one document through their own field
// handles, again and again, while a third parses other documents with
// another handle.
TEST_F(Verifying, TwoThreadsVerifyTwoFieldsOfOneDocument) {
    const std::string in = write("in.pdf", one_page_pdf());
    seal_request first = request(in, path("one.pdf"), rsa_);
    ASSERT_EQ(seal(first), 1);
    seal_request second = request(path("one.pdf"), path("two.pdf"), sm2_);
    second.y = 450;
    ASSERT_EQ(seal(second), 1);
    verify_ptr verify = open_file(path("two.pdf"));
    ASSERT_TRUE(verify);
    field_ptr fields[2] = {field_ptr(QuenzAppSealVerifyGetField(verify.get(), 0)),
                           field_ptr(QuenzAppSealVerifyGetField(verify.get(), 1))};
    ASSERT_TRUE(fields[0] && fields[1]);
    constexpr int kRounds = 5;
    std::atomic<int> good[2] = {{0}, {0}};
    std::atomic<int> parsed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                if (QuenzAppSealFieldVerifySignature(fields[t].get(), 2) != 1) continue;
                if (QuenzAppSealGetLastError() != 1) continue;
                unsigned char* cert = nullptr;
                unsigned size = 0;
                if (QuenzAppSealFieldGetSignCertificate(fields[t].get(), &cert, &size) != 1) continue;
                buffer_ptr owner(cert);
                if (std::string(reinterpret_cast<char*>(cert), size) == (t == 0 ? rsa_ : sm2_)) ++good[t];
            }
        });
    threads.emplace_back([&] {
        const std::string doc = path("two.pdf");
        for (int i = 0; i < kRounds; ++i) {
            verify_ptr other(QuenzAppSealNewVerify(QUENZ_APP_SEAL_DOC_PDF));
            QUENZ_APP_SEAL_IO_st io{QUENZ_APP_SEAL_IO_FILE, doc.size(), doc.data()};
            if (QuenzAppSealVerifySetInputDocument(other.get(), &io, nullptr) == 1 &&
                QuenzAppSealVerifyAllSignatures(other.get(), 2) == 1)
                ++parsed;
        }
    });
    // The verifier's own list is read meanwhile.
    for (int i = 0; i < kRounds; ++i) {
        int count = 0;
        EXPECT_EQ(QuenzAppSealVerifyGetFieldCount(verify.get(), &count), 1);
        EXPECT_EQ(count, 2);
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(good[0].load(), kRounds);
    EXPECT_EQ(good[1].load(), kRounds);
    EXPECT_EQ(parsed.load(), kRounds);
}

// However many parses, the verification handler library is mapped from
// one file: the one beside the PDF library, never one found through the
// loader's search path. (That the parses hold one registration between
// them is checked from inside, where it can be given up.)
TEST_F(Verifying, HundredParsesMapTheHandlerOnce) {
    const std::string doc = form_pdf(1, {{"(F)", 0}}, true);
    for (int i = 0; i < 100; ++i) {
        verify_ptr verify = open_memory(doc);
        ASSERT_TRUE(verify) << i;
    }
    Dl_info info{};
    ASSERT_NE(::dladdr(reinterpret_cast<const void*>(&QuenzPdfNewPdfFile), &info), 0);
    std::string beside = info.dli_fname;
    beside = beside.substr(0, beside.rfind('/') + 1) + "libQuenzPdfCryptoImpl.so";
    char* real = ::realpath(beside.c_str(), nullptr);
    ASSERT_NE(real, nullptr) << beside;
    const std::string expected = real;
    ::free(real);
    EXPECT_EQ(mapped_files("libQuenzPdfCryptoImpl.so"), std::set<std::string>{expected});
}

}  // namespace
