// The standard security handler over documents encrypted by qpdf at test
// time, edited where its output leaves a case untried.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "form/form_support.h"
#include "temp_dir.h"

namespace quenz::pdf::test {
namespace {

// A page with a content stream and a page-level string, a signature field
// "Seal" and a document title, encrypted by qpdf with AES-128 for the user
// password "user"; "" when qpdf fails.
std::string aes128_by_qpdf() {
    pdf_builder b;
    const std::string content = "BT /F1 12 Tf 72 700 Td (Sealed text) Tj ET";
    b.object(1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>");
    b.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    b.object(3,
             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R] "
             "/PieceName (Page string) >>");
    b.object(4, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
    b.object(5, "<< /FT /Sig /Type /Annot /Subtype /Widget /Rect [0 0 100 50] /P 3 0 R /T (Seal) >>");
    b.object(6, "<< /Title (Secret title) >>");
    const std::string plain = b.finish(b.classic("/Root 1 0 R /Info 6 0 R /ID [<0102> <0304>]"));

    const quenz::test::temp_dir dir("quenz_pdf_aes");
    const std::string in = dir / "in.pdf", out = dir / "out.pdf";
    std::ofstream(in, std::ios::binary) << plain;
    const int status = std::system(
        ("qpdf --encrypt user own 128 --use-aes=y -- " + in + " " + out + " >/dev/null 2>&1").c_str());
    std::stringstream encrypted;
    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        encrypted << std::ifstream(out, std::ios::binary).rdbuf();
    return encrypted.str();
}

std::string info_title(QuenzPdfFile_st* file) {
    object_ptr trailer(QuenzPdfFileGetTrailerObject(file));
    object_ptr info = value_of(file, trailer.get(), "Info");
    return text_of(file, value_of(file, info.get(), "Title").get());
}

// A V4 Encrypt dictionary with an AESV2 crypt filter and no Length of its
// own has a 128-bit file key, as the crypt filter says, whether the filter
// gives its Length in bytes or in bits; not the 40-bit default of Length.
// Each variant opens with its password, decrypts a string and a stream,
// and its field is signed, and verified after parsing again.
TEST(StandardHandler, Aes128WithoutLengthTakesTheCryptFiltersKey) {
    const std::string encrypted = aes128_by_qpdf();
    ASSERT_FALSE(encrypted.empty()) << "qpdf --encrypt failed";
    // How qpdf writes the two lengths; the variants are edited in place,
    // with blanks where they are shorter, so no offset moves.
    const std::string as_written = "/CFM /AESV2 /Length 16 >> >> /Filter /Standard /Length 128";
    ASSERT_NE(encrypted.find(as_written), std::string::npos)
        << "qpdf's Encrypt dictionary looks otherwise now";
    ASSERT_EQ(encrypted.find(as_written), encrypted.rfind(as_written)) << "qpdf wrote one Encrypt dictionary";
    const struct {
        const char* what;
        std::string lengths;
    } rows[] = {
        {"as qpdf writes it", as_written},
        {"no Length, the crypt filter's in bytes", "/CFM /AESV2 /Length 16 >> >> /Filter /Standard"},
        {"no Length, the crypt filter's in bits", "/CFM /AESV2 /Length 128 >> >> /Filter /Standard"},
    };
    const auto* password = reinterpret_cast<const uint8_t*>("user");
    md5_verifier verifier;
    for (const auto& r : rows) {
        std::string lengths = r.lengths;
        lengths.resize(as_written.size(), ' ');
        std::string text = encrypted;
        text.replace(text.find(as_written), as_written.size(), lengths);

        memory_document m = open_document(text);
        ASSERT_EQ(m.d.rc, 0) << r.what;
        ASSERT_EQ(QuenzPdfFileVerifyUserPassword(m.file(), password, 4), 0) << r.what;
        EXPECT_EQ(info_title(m.file()), "Secret title") << r.what;
        page_ptr page = page_at(m.file(), 0);
        object_ptr page_dict(QuenzPdfPageGetObject(page.get()));
        EXPECT_EQ(text_of(m.file(), value_of(m.file(), page_dict.get(), "PieceName").get()), "Page string")
            << r.what;
        EXPECT_EQ(stream_data(m.file(), value_of(m.file(), page_dict.get(), "Contents").get()),
                  "BT /F1 12 Tf 72 700 Td (Sealed text) Tj ET")
            << r.what;

        field_ptr field = signature_field_at(m.file());
        md5_signer signer;
        uint64_t offset = 0;
        ASSERT_EQ(QuenzPdfSignatureFieldSign(m.file(), field.get(), &signer, &md5_signer::callback,
                                             "quenz.test.md5", 256, &offset),
                  0)
            << r.what;
        parsed_document back = parse_document(m.output());
        ASSERT_EQ(back.rc, 0) << r.what;
        ASSERT_EQ(QuenzPdfFileVerifyUserPassword(back.file.get(), password, 4), 0) << r.what;
        field_ptr signed_field = signature_field_at(back.file.get());
        verified v = verify_field(back.file.get(), signed_field.get());
        EXPECT_EQ(v.rc, 0) << r.what << ": " << v.text;
        EXPECT_EQ(field_name(back.file.get(), signed_field.get()), "Seal") << r.what;
        EXPECT_EQ(info_title(back.file.get()), "Secret title") << r.what;
    }
}

}  // namespace
}  // namespace quenz::pdf::test
