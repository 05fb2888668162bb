// Later revisions that the libraries most signing products are built on
// write over a document the sealing program sealed: iText 5 and PDFBox 2
// (through a small Java program compiled at test time), poppler's pdfsig
// and mutool, and, where no packaged program writes a form, fixtures in a
// writer's exact bytes (signpdf's startxref at the end of line in front of
// "xref", subsection headers ended by a blank). Every signature of an
// honest file reads as unchanged or changed only as allowed in the PDF
// library's tool, the sample verifier and the JSON-RPC method; each row
// has a control beside it, the same writer's revision with a real change
// (or a slip of form), that all three refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "outside_signers.h"
#include "pdf_writer.h"
#include "rpc_test_support.h"

using quenz::test::quote;
using quenz::test::read_file;
using quenz::test::run;
using quenz::test::write_file;
using rpc_test::call;

namespace {

// What the three front ends say of a document.
struct judged {
    std::vector<std::string> integrity;  // the tool's lines for signed fields
    std::string integrity_text;
    int verify_status = -1;
    std::string verify_text;
    int valid = 0;  // signatures the sample verifier found valid
    int rpc_status = -1;
    int rpc_signed = 0, rpc_valid = 0;
    std::string rpc_text;
};

// The jars the Java program needs, as a class path; "" where one is
// missing.
std::string java_class_path() {
    std::string path;
    for (const char* jar :
         {"itext5", "pdfbox2", "fontbox2", "commons-logging", "bcprov", "bcpkix", "bcutil"}) {
        const std::string file = std::string("/usr/share/java/") + jar + ".jar";
        if (run("test -r " + quote(file)).status != 0) return "";
        path += (path.empty() ? "" : ":") + file;
    }
    return path;
}

class OutsideWriters : public rpc_test::sealing_test {
protected:
    // `in` sealed by the sealing program with the RSA device (page 1, at
    // 300, 100) into `name`; its path, "" when sealing failed.
    std::string sealed_by_program(const std::string& in, const std::string& name) {
        const std::string out = work.path(name), picture = work.path("seal.bmp");
        write_file(picture, rpc_test::green_picture());
        const auto sealing = run(quenz::test::leaks_unchecked_in_child() + quote(QUENZ_TEST_SEAL_PDF) +
                                 " --in " + quote(in) + " --out " + quote(out) + " --picture " +
                                 quote(picture) + " --device QZ-RSA-0002 --page 1 --x 300 --y 100 2>&1");
        EXPECT_EQ(sealing.status, 0) << name << ": " << sealing.out;
        return sealing.status == 0 ? out : "";
    }

    // A one-page document saying "Pay 100 EUR" whose catalog's AcroForm
    // holds `form` and lists the fields `more` (numbered from 6) among its
    // Fields (on the page as annotations where they are widgets).
    std::string original(const std::string& name, const std::string& form = "",
                         const std::vector<std::string>& more = {}) {
        quenz_test::pdf_writer w;
        std::string fields;
        for (size_t i = 0; i < more.size(); ++i) fields += std::to_string(6 + i) + " 0 R ";
        w.object(1, "<< /Type /Catalog /Pages 2 0 R" +
                        (fields.empty() && form.empty()
                             ? ""
                             : " /AcroForm << /Fields [" + fields + "] " + form + " >>") +
                        " >>");
        w.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
        w.object(
            3,
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << "
            "/F1 5 0 R >> >>" +
                (fields.empty() ? "" : " /Annots [" + fields + "]") + " >>");
        w.object(4, quenz_test::stream_object("", "BT /F1 24 Tf 72 700 Td (Pay 100 EUR) Tj ET"));
        w.object(5, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        for (size_t i = 0; i < more.size(); ++i) w.object(6 + i, more[i]);
        const std::string path = work.path(name);
        write_file(path, w.finish(w.classic("/Root 1 0 R")));
        return path;
    }

    judged judge(const std::string& file) {
        // A copy in $QUENZ_TEST_KEEP_DIR, when it is set, for running the
        // tools over them by hand.
        const char* keep = std::getenv("QUENZ_TEST_KEEP_DIR");
        if (keep != nullptr && *keep != '\0')
            write_file(std::string(keep) + "/writers-" + file.substr(file.rfind('/') + 1), read_file(file));
        judged j;
        const auto integrity = run(quote(QUENZ_TEST_QUENZPDF) + " integrity " + quote(file) + " 2>&1");
        j.integrity_text = integrity.out;
        static const std::regex unsigned_line(": -89 ");
        for (size_t at = 0; at < integrity.out.size();) {
            const size_t end = std::min(integrity.out.find('\n', at), integrity.out.size());
            const std::string line = integrity.out.substr(at, end - at);
            if (!line.empty() && !std::regex_search(line, unsigned_line)) j.integrity.push_back(line);
            at = end + 1;
        }
        const auto shown = run(quenz::test::leaks_unchecked_in_child() + quote(QUENZ_TEST_VERIFY_PDF) +
                               " --level 0 " + quote(file) + " 2>&1");
        j.verify_status = shown.status;
        j.verify_text = shown.out;
        for (size_t at = 0; (at = shown.out.find("result:       valid", at)) != std::string::npos; ++at)
            ++j.valid;

        Json::Value param(Json::objectValue);
        param["srcFile"] = file;
        param["level"] = 0;
        const auto answer = call("SignatureVerifierVerifyPDF", param);
        j.rpc_status = answer.status();
        j.rpc_text = answer.text;
        for (const Json::Value& record : answer.entity()["VerifyInfos"]) {
            if (record["isSigned"].asInt() != 1) continue;
            ++j.rpc_signed;
            if (record["verifyResult"].asInt() == 1) ++j.rpc_valid;
        }
        return j;
    }

    // Every front end finds the `signatures` signatures of `file` valid,
    // the document changed after each only as allowed.
    void expect_honest(const std::string& what, const std::string& file, int signatures) {
        SCOPED_TRACE(what);
        ASSERT_FALSE(file.empty());
        const judged j = judge(file);
        EXPECT_EQ(j.integrity.size(), static_cast<size_t>(signatures)) << j.integrity_text;
        for (const std::string& line : j.integrity)
            EXPECT_TRUE(line.find(": whole document") != std::string::npos ||
                        line.find(": allowed updates") != std::string::npos)
                << j.integrity_text;
        EXPECT_EQ(j.valid, signatures) << j.verify_text;
        EXPECT_EQ(j.verify_text.find("NOT VALID"), std::string::npos) << j.verify_text;
        EXPECT_EQ(j.rpc_status, 0) << j.rpc_text;
        EXPECT_EQ(j.rpc_signed, signatures) << j.rpc_text;
        EXPECT_EQ(j.rpc_valid, signatures) << j.rpc_text;
    }

    // Every front end refuses `file`: the tool's line for a signature says
    // `said`, the sample verifier finds a signature not valid, the method
    // fails.
    void expect_refused(const std::string& what, const std::string& file, const std::string& said) {
        SCOPED_TRACE(what);
        ASSERT_FALSE(file.empty());
        const judged j = judge(file);
        EXPECT_NE(j.integrity_text.find(said), std::string::npos) << j.integrity_text;
        EXPECT_NE(j.verify_text.find("NOT VALID"), std::string::npos) << j.verify_text;
        EXPECT_NE(j.verify_status, 0);
        EXPECT_EQ(j.rpc_status, -2004) << j.rpc_text;
    }

    // Every front end refuses to open `file` as a document (-12).
    void expect_unopened(const std::string& what, const std::string& file) {
        SCOPED_TRACE(what);
        const judged j = judge(file);
        EXPECT_NE(j.integrity_text.find("failed (-12)"), std::string::npos) << j.integrity_text;
        EXPECT_NE(j.verify_text.find(": -12 "), std::string::npos) << j.verify_text;
        EXPECT_EQ(j.valid, 0);
        EXPECT_NE(j.verify_status, 0);
        EXPECT_NE(j.rpc_status, 0) << j.rpc_text;
        EXPECT_EQ(j.rpc_valid, 0) << j.rpc_text;
    }

    // The outside signer's RSA key and certificate as a PKCS #12 file
    // (password "secret", name "writer").
    std::string key_store() {
        const quenz::test::outside_signer signer =
            quenz::test::make_outside_signer(work.dir(), quenz::test::key_kind::rsa);
        const std::string p12 = work.path("writer.p12");
        const auto made =
            run("openssl pkcs12 -export -inkey " + quote(signer.key_file) + " -in " +
                quote(signer.cert_file) + " -name writer -passout pass:secret -out " + quote(p12) + " 2>&1");
        EXPECT_EQ(made.status, 0) << made.out;
        return p12;
    }

    // The document's last revision, from the byte behind the previous
    // revision's %%EOF line.
    static std::string last_revision(const std::string& text) {
        const size_t eof = text.rfind("%%EOF", text.rfind("startxref"));
        return eof == std::string::npos ? text : text.substr(eof + 5);
    }
};

const char* const k_seal_da_taken = "the AcroForm gained a /DA after signing, which field 6 takes";

// iText 5 and PDFBox 2, one run of the Java program for every job.
TEST_F(OutsideWriters, ITextAndPdfBoxRevisionsStayValid) {
    const std::string class_path = java_class_path();
    if (run("command -v javac >/dev/null && command -v java >/dev/null").status != 0 || class_path.empty())
        GTEST_SKIP() << "no JDK, or not every jar of libitext5-java, libpdfbox2-java, libbcprov-java and "
                        "libbcpkix-java is installed";
    const std::string classes = work.path("classes");
    const auto compiled = run("mkdir -p " + quote(classes) + " && javac -nowarn -d " + quote(classes) +
                              " -cp " + quote(class_path) + " " + quote(QUENZ_TEST_WRITERS_JAVA) + " 2>&1");
    ASSERT_EQ(compiled.status, 0) << compiled.out;

    // The documents: plain, the same with object streams (qpdf), with an
    // empty invisible field, with an empty visible field, with a text field
    // without DA, with a form DA.
    const std::string plain = original("plain.pdf");
    const std::string packed = work.path("packed.pdf");
    ASSERT_EQ(run("qpdf --object-streams=generate " + quote(plain) + " " + quote(packed)).status, 0);
    const std::string invisible =
        original("invisible.pdf", "",
                 {"<< /FT /Sig /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /F 132 /P 3 0 R /T (Empty) >>"});
    const std::string visible = original(
        "visible.pdf", "",
        {"<< /FT /Sig /Type /Annot /Subtype /Widget /Rect [100 600 250 660] /F 4 /P 3 0 R /T (Box) >>"});
    const std::string text_form = original(
        "text.pdf", "",
        {"<< /FT /Tx /Type /Annot /Subtype /Widget /Rect [72 600 272 630] /F 4 /P 3 0 R /T (Name) /V (Ann) "
         "/AP << /N 7 0 R >> >>",
         quenz_test::stream_object(
             "/Type /XObject /Subtype /Form /BBox [0 0 200 30] /Resources << /Font << /F1 5 "
             "0 R >> >>",
             "BT /F1 12 Tf 2 10 Td (Ann) Tj ET")});
    const std::string with_da = original("da.pdf", "/DA (/Helv 0 Tf 0 g)");
    const std::string s_plain = sealed_by_program(plain, "s-plain.pdf");
    const std::string s_packed = sealed_by_program(packed, "s-packed.pdf");
    const std::string s_invisible = sealed_by_program(invisible, "s-invisible.pdf");
    const std::string s_visible = sealed_by_program(visible, "s-visible.pdf");
    const std::string s_text = sealed_by_program(text_form, "s-text.pdf");
    const std::string s_da = sealed_by_program(with_da, "s-da.pdf");
    ASSERT_FALSE(s_plain.empty() || s_packed.empty() || s_invisible.empty() || s_visible.empty() ||
                 s_text.empty() || s_da.empty());

    // writer × operation × document: the job, and how many signatures the
    // result holds (0: a control, refused with `said`).
    struct row {
        const char* what;
        std::string operation, input, parameter;
        int signatures;
        const char* said;
    };
    const std::vector<row> rows = {
        {"iText signs a new invisible field, classic", "itext-sign-invisible", s_plain, "iText", 2, ""},
        {"iText signs a new invisible field, object streams", "itext-sign-invisible", s_packed, "iText", 2,
         ""},
        {"iText signs a new visible field, classic", "itext-sign-visible", s_plain, "iText", 2, ""},
        {"iText signs a new visible field, object streams", "itext-sign-visible", s_packed, "iText", 2, ""},
        {"iText signs a pre-made field", "itext-sign-field", s_visible, "Box", 2, ""},
        {"iText writes Info, classic", "itext-info", s_plain, "Updated", 1, ""},
        {"iText writes Info, object streams", "itext-info", s_packed, "Updated", 1, ""},
        {"iText signs the unsealed document", "itext-sign-invisible", plain, "iText", 1, ""},
        {"PDFBox signs a pre-made invisible field", "pdfbox-sign-field", s_invisible, "Empty", 2, ""},
        // Controls: a DA a field of the seal's revision takes, a DA
        // changed, a field filled in, a rectangle 0 made 0.00001.
        {"iText signs beside a text field without DA", "itext-sign-invisible", s_text, "iText", 0,
         k_seal_da_taken},
        {"iText changes the form's DA and signs", "itext-sign-da", s_da, "/Helv 12 Tf 0 g", 0,
         "the AcroForm's /DA was changed after signing"},
        {"iText fills in a text field", "itext-fill", s_text, "Name=Bob", 0, ": -96 "},
        {"PDFBox moves the field it signs by 0.00001", "pdfbox-sign-field", s_invisible,
         "Empty=0,0,0,0.00001", 0, "(/Rect)"},
    };
    std::vector<std::string> outputs;
    std::string jobs;
    for (size_t i = 0; i < rows.size(); ++i) {
        outputs.push_back(work.path("job" + std::to_string(i) + ".pdf"));
        jobs +=
            " " + quote(rows[i].operation + "|" + rows[i].input + "|" + outputs[i] + "|" + rows[i].parameter);
    }
    // Validation data for both signatures of the first two rows.
    const std::string dss_classic = work.path("dss-classic.pdf"), dss_packed = work.path("dss-packed.pdf");
    jobs += " " + quote("itext-dss|" + outputs[0] + "|" + dss_classic + "|");
    jobs += " " + quote("itext-dss|" + outputs[1] + "|" + dss_packed + "|");
    const auto written = run("HOME=" + quote(work.dir()) + " java -Djava.awt.headless=true -cp " +
                             quote(classes + ":" + class_path) + " Writers " + quote(key_store()) +
                             " secret" + jobs + " 2>/dev/null");
    ASSERT_EQ(written.status, 0) << written.out;

    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].signatures == 0)
            expect_refused(rows[i].what, outputs[i], rows[i].said);
        else
            expect_honest(rows[i].what, outputs[i], rows[i].signatures);
    }
    // iText ends every revision with its name in a comment in front of
    // startxref.
    const std::string signed_text = read_file(outputs[0]);
    EXPECT_NE(last_revision(signed_text).find(">>\n%iText-5.5.13.3\nstartxref\n"), std::string::npos);
    expect_honest("iText adds validation data, classic", dss_classic, 2);
    expect_honest("iText adds validation data, object streams", dss_packed, 2);
    expect_honest("the iText-signed document sealed", sealed_by_program(outputs[7], "itext-then-sealed.pdf"),
                  2);
    // A comment behind the last %%EOF: a reader that searches back for
    // startxref may find one there. The document does not open.
    const std::string behind = work.path("comment-behind.pdf");
    write_file(behind, signed_text + "%iText-5.5.13.3\n");
    expect_unopened("a comment behind the last %%EOF", behind);
}

// poppler's pdfsig and mutool sign fields made before the seal; pdfsig
// gives the widget it signs its modification time /M.
TEST_F(OutsideWriters, PopplerAndMupdfSignPreMadeFields) {
    if (run("command -v pdfsig && command -v certutil && command -v pk12util && command -v mutool").status !=
        0)
        GTEST_SKIP() << "pdfsig (poppler-utils), certutil and pk12util (libnss3-tools) or mutool are missing";
    const std::string widget = "/FT /Sig /Type /Annot /Subtype /Widget /Rect [0 0 0 0] /F 132 /P 3 0 R";
    const std::string sealed = sealed_by_program(
        original("two.pdf", "", {"<< " + widget + " /T (Empty) >>", "<< " + widget + " /T (Other) >>"}),
        "s-two.pdf");
    ASSERT_FALSE(sealed.empty());
    const std::string p12 = key_store(), nss = work.path("nss");
    const auto database =
        run("mkdir -p " + quote(nss) + " && certutil -N -d sql:" + quote(nss) +
            " --empty-password && pk12util -i " + quote(p12) + " -d sql:" + quote(nss) + " -W secret 2>&1");
    ASSERT_EQ(database.status, 0) << database.out;
    auto pdfsig = [&](const std::string& in, const std::string& field, const std::string& name) {
        const std::string out = work.path(name);
        const auto signing = run("pdfsig -nssdir sql:" + quote(nss) + " -nick writer -sign " + field + " " +
                                 quote(in) + " " + quote(out) + " 2>&1");
        EXPECT_EQ(signing.status, 0) << signing.out;
        return out;
    };
    auto mutool = [&](const std::string& in, const std::string& object, const std::string& name) {
        const std::string out = work.path(name);
        const auto signing = run("mutool sign -s " + quote(p12) + " -P secret -o " + quote(out) + " " +
                                 quote(in) + " " + object + " 2>&1");
        EXPECT_EQ(signing.status, 0) << signing.out;
        return out;
    };
    const std::string by_pdfsig = pdfsig(sealed, "Empty", "pdfsig.pdf");
    const std::string text = read_file(by_pdfsig), revision = last_revision(text);
    std::smatch time;
    ASSERT_TRUE(std::regex_search(revision, time, std::regex("/T \\(Empty\\) (/M \\(D:[0-9]+Z\\))")))
        << revision;
    expect_honest("pdfsig signs a pre-made field", by_pdfsig, 2);
    expect_honest("mutool signs a pre-made field", mutool(sealed, "6", "mutool.pdf"), 2);
    expect_honest("mutool signs the other field after pdfsig", mutool(by_pdfsig, "7", "both.pdf"), 3);

    // pdfsig's /M on a widget whose field the revision does not sign, or
    // given again by a revision after the signature.
    const std::string other_timed = work.path("other-timed.pdf");
    write_file(other_timed,
               quenz_test::incremental_update(read_file(sealed),
                                              {{7, "<< " + widget + " /T (Other) " + time[1].str() + " >>"}},
                                              "/Root 1 0 R"));
    expect_refused("pdfsig's /M on another field's widget", other_timed,
                   "signature field 7 was changed after signing (/M)");
    std::smatch field;
    ASSERT_TRUE(std::regex_search(revision, field, std::regex("6 0 obj\\s*(<<[^\\n\\r]*>>)")));
    const std::string timed_later = work.path("timed-later.pdf");
    write_file(timed_later, quenz_test::incremental_update(
                                text,
                                {{6, std::regex_replace(field[1].str(), std::regex("/M \\(D:[0-9]+Z\\)"),
                                                        "/M (D:20270101000000Z)")}},
                                "/Root 1 0 R"));
    expect_refused("/M given again after pdfsig's signature", timed_later,
                   "signature field 6 was changed after signing (/M)");
}

// The last startxref of `text` pointing one byte early, at the end of line
// in front of "xref", as signpdf points it.
std::string startxref_one_early(const std::string& text) {
    const size_t at = text.rfind("startxref") + 9;
    const size_t digits = text.find_first_of("0123456789", at);
    const size_t end = text.find_first_not_of("0123456789", digits);
    const uint64_t offset = std::stoull(text.substr(digits, end - digits));
    return text.substr(0, digits) + std::to_string(offset - 1) + text.substr(end);
}

// `pdf` (the unsealed original: catalog 1 without a form, page 3, highest
// number 5) as @signpdf/placeholder-plain gives it a placeholder and
// @signpdf/signpdf fills it in, in their bytes: objects behind a line feed
// each, dictionaries a key a line, one subsection a number, entries ended
// by SP LF, "%%EOF" without an end of line, and startxref pointing at the
// line feed in front of "xref". The value is `signer`'s CMS over the
// ranges, in as many zeros as signpdf leaves (8192 bytes).
std::string signed_by_signpdf(std::string pdf, const quenz::test::outside_signer& signer) {
    while (!pdf.empty() && (pdf.back() == '\n' || pdf.back() == '\r')) pdf.pop_back();
    const size_t prev_at = pdf.rfind("startxref") + 10;
    const std::string prev = pdf.substr(prev_at, pdf.find_first_not_of("0123456789", prev_at) - prev_at);
    std::vector<std::pair<uint64_t, uint64_t>> added;
    auto object = [&](uint64_t number, const std::string& body) {
        added.emplace_back(number, pdf.size() + 1);
        pdf += "\n" + std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
    };
    const std::string range_placeholder = "[0 /********** /********** /**********]";
    object(
        6,
        "<<\n/Type /Sig\n/Filter /Adobe.PPKLite\n/SubFilter /adbe.pkcs7.detached\n/ByteRange " +
            range_placeholder + "\n/Contents <" + std::string(16384, '0') +
            ">\n/Reason (Manually Signed)\n/M (D:20261218101010Z)\n/ContactInfo (writer@example.org)\n/Name "
            "(Outside Writer)\n/Location (Test)\n/Prop_Build <<\n/Filter <<\n/Name "
            "/Adobe.PPKLite\n>>\n>>\n>>");
    object(
        7,
        "<<\n/Type /Annot\n/Subtype /Widget\n/FT /Sig\n/Rect [0 0 0 0]\n/V 6 0 R\n/T (Signature1)\n/F 4\n/P "
        "3 0 R\n>>");
    object(8, "<<\n/Type /AcroForm\n/SigFlags 3\n/Fields [7 0 R]\n>>");
    added.emplace_back(1, pdf.size() + 1);
    pdf += "\n1 0 obj\n<<\n/Type /Catalog /Pages 2 0 R\n/AcroForm 8 0 R\n>>\nendobj\n";
    added.emplace_back(3, pdf.size() + 1);
    pdf +=
        "\n3 0 obj\n<<\n/Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << "
        "/Font "
        "<< /F1 5 0 R >> >> /Annots [ 7 0 R]\n\n>>\nendobj\n";
    std::sort(added.begin(), added.end());
    const size_t startxref = pdf.size();
    std::string table = "xref\n0 1\n0000000000 65535 f ";
    for (const auto& [number, offset] : added) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010llu 00000 n ", static_cast<unsigned long long>(offset));
        table += "\n" + std::to_string(number) + " 1\n" + entry;
    }
    pdf += "\n" + table + "\ntrailer\n<<\n/Size 9\n/Root 1 0 R\n/Prev " + prev + "\n>>\nstartxref\n" +
           std::to_string(startxref) + "\n%%EOF";

    const size_t range_at = pdf.find(range_placeholder);
    const size_t contents = pdf.find('<', pdf.find("/Contents ", range_at + range_placeholder.size()));
    const size_t contents_end = pdf.find('>', contents) + 1;
    std::string ranges = "[0 " + std::to_string(contents) + " " + std::to_string(contents_end) + " " +
                         std::to_string(pdf.size() - contents_end) + "]";
    ranges.resize(range_placeholder.size(), ' ');
    pdf.replace(range_at, ranges.size(), ranges);
    std::string value =
        quenz::test::hex(quenz::test::cms_sign(pdf.substr(0, contents) + pdf.substr(contents_end), signer));
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    value.resize(contents_end - contents - 2, '0');
    pdf.replace(contents + 1, value.size(), value);
    return pdf;
}

// Forms no packaged program writes, built in their writers' bytes: a
// document signpdf signed (its startxref at the line feed in front of
// "xref"), and a revision whose subsection headers end in one space.
TEST_F(OutsideWriters, SignpdfAndBlankEndedHeadersStayValid) {
    const std::string plain = original("plain.pdf");
    const quenz::test::outside_signer signer =
        quenz::test::make_outside_signer(work.dir(), quenz::test::key_kind::rsa);
    const std::string by_signpdf = work.path("signpdf.pdf");
    write_file(by_signpdf, signed_by_signpdf(read_file(plain), signer));
    // qpdf reads it ("extraneous whitespace seen before xref").
    EXPECT_EQ(run("qpdf --show-npages " + quote(by_signpdf) + " 2>/dev/null").out, "1\n");
    expect_honest("signpdf signs a document", by_signpdf, 1);
    expect_honest("the signpdf-signed document sealed", sealed_by_program(by_signpdf, "signpdf-sealed.pdf"),
                  2);

    const std::string sealed = read_file(sealed_by_program(plain, "s-plain.pdf"));
    ASSERT_FALSE(sealed.empty());
    const std::string info = "<< /Title (A later writer) >>";
    auto revision = [&](const std::string& header_end) {
        quenz_test::hand_revision r(sealed);
        r.bodies({{30, info}});
        return r.table("0 1" + header_end + "0000000000 65535 f\r\n30 1" + header_end +
                           quenz_test::entry_line(r.offsets()[0]),
                       "/Root 1 0 R /Info 30 0 R");
    };
    struct row {
        const char* what;
        std::string text;
        const char* said;  // nullptr: honest
    };
    const row rows[] = {
        {"headers ended by a space and LF", revision(" \n"), nullptr},
        {"headers ended by a space and CR LF", revision(" \r\n"), nullptr},
        {"headers ended by two spaces", revision("  \n"), "revision 3 is not in the standard's form"},
        {"startxref at the line feed in front of xref after the seal",
         startxref_one_early(
             quenz_test::incremental_update(sealed, {{30, info}}, "/Root 1 0 R /Info 30 0 R")),
         "revision 3 is not in the standard's form"},
    };
    for (const row& r : rows) {
        const std::string file = work.path(std::string(r.what) + ".pdf");
        write_file(file, r.text);
        if (r.said)
            expect_refused(r.what, file, r.said);
        else
            expect_honest(r.what, file, 1);
    }
}

}  // namespace
