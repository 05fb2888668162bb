// The verifier and its fields from inside: the one registration of the
// verification handler library, and what a field keeps of a verification.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "app_seal_exception.h"
#include "io/memory_io.h"
#include "outside_signers.h"
#include "seal_fixtures.h"
#include "test_support.h"
#include "verifiers/quenz_pdf_verifier.h"
#include "verifiers/verify_handler.h"

namespace {

using namespace quenz::app::seal;

// The mapped files of this process named like the handler library.
std::set<std::string> mapped_handler_files() {
    std::set<std::string> found;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const std::string name = std::string("/") + kVerifyHandlerLibrary;
    while (std::getline(maps, line)) {
        const auto slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        if (path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0)
            found.insert(path);
    }
    return found;
}

// A one-page document whose AcroForm lists one unsigned signature field.
std::string form_document() {
    return seal_test::build_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << >> /Annots [5 0 "
        "R] >>",
        "<< /Length 0 >>\nstream\n\nendstream",
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Form) /Rect [100 491.5 250.9 641] /F 4 /P 3 0 R >>",
    });
}

// A hundred parses hold one registration, that is one reference to the
// handler library: once it is given up the library leaves the process,
// and the next parse brings it back from beside the PDF library.
TEST(SealVerifier, RepeatedParsesHoldOneRegistration) {
    const std::string doc = form_document();
    const std::string beside = verify_handler_path();
    ASSERT_FALSE(beside.empty());
    ASSERT_EQ(beside.front(), '/') << "an absolute path";
    for (int i = 0; i < 100; ++i) {
        auto verifier = std::make_shared<quenz_pdf_verifier>();
        verifier->set_input(std::make_shared<memory_io>(doc.data(), doc.size()));
        ASSERT_EQ(verifier->get_fields().size(), 1u) << i;
    }
    EXPECT_EQ(mapped_handler_files(), std::set<std::string>{beside});
    release_verify_handler();
    void* still = ::dlopen(beside.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (still != nullptr) ::dlclose(still);
    EXPECT_EQ(still, nullptr) << "a registration still holds the library";
    EXPECT_TRUE(mapped_handler_files().empty());

    quenz_pdf_verifier again;
    again.set_input(std::make_shared<memory_io>(doc.data(), doc.size()));
    EXPECT_EQ(mapped_handler_files(), std::set<std::string>{beside});
}

// Geometry from fractional rectangle texts, an unsigned field's empty
// signer and the calendar record without a signing time.
TEST(SealVerifier, UnsignedFieldFacts) {
    const std::string doc = form_document();
    quenz_pdf_verifier verifier;
    verifier.set_input(std::make_shared<memory_io>(doc.data(), doc.size()));
    const auto fields = verifier.get_fields();
    ASSERT_EQ(fields.size(), 1u);
    const basic_field& field = *fields[0];
    EXPECT_EQ(field.get_name(), "Form");
    EXPECT_EQ(field.get_x(), 100);
    EXPECT_EQ(field.get_width(), 150);
    EXPECT_EQ(field.get_height(), 150);
    EXPECT_EQ(field.get_y(), 201);
    EXPECT_EQ(field.get_page(), 0);
    EXPECT_FALSE(field.is_signed());
    EXPECT_TRUE(fields[0]->verify(2));
    EXPECT_FALSE(field.get_last_verification().attempted) << "nothing to check";
    EXPECT_EQ(field.get_signer_name(), "");
    EXPECT_EQ(field.get_reason(), "");
    EXPECT_EQ(field.get_location(), "");
    try {
        field.get_sign_datetime();
        ADD_FAILURE() << "no signing time yet";
    } catch (const app_seal_exception& e) {
        EXPECT_EQ(e.get_message(), "sign time empty");
        EXPECT_EQ(e.get_errcode(), 0);
    }
    EXPECT_TRUE(verifier.verify(2)) << "a list of unsigned fields verifies";
}

// A signature the handler cannot check (here its digest algorithm is one
// OpenSSL does not know) raises -4, not -14, and the field's record keeps
// that it could not be checked and why; no signer is recorded.
TEST(SealVerifier, CannotCheckIsRecordedApartFromInvalid) {
    quenz::test::temp_dir dir;
    const std::string placeholder = seal_test::signature_placeholder_pdf("adbe.pkcs7.detached");
    const std::string der =
        quenz::test::cms_sign(seal_test::last_signature(placeholder).signed_bytes,
                              quenz::test::make_outside_signer(dir.path(), quenz::test::key_kind::ec_p256));
    const std::string doc =
        seal_test::with_last_signature_value(placeholder, quenz::test::with_unknown_digest(der));
    quenz_pdf_verifier verifier;
    verifier.set_input(std::make_shared<memory_io>(doc.data(), doc.size()));
    const auto fields = verifier.get_fields();
    ASSERT_EQ(fields.size(), 1u);
    try {
        fields[0]->verify(2);
        ADD_FAILURE() << "cannot be checked";
    } catch (const app_seal_exception& e) {
        EXPECT_EQ(e.get_errcode(), -4);
    }
    const field_verification record = fields[0]->get_last_verification();
    EXPECT_TRUE(record.attempted);
    EXPECT_FALSE(record.valid);
    EXPECT_TRUE(record.cannot_check);
    EXPECT_EQ(record.library_code, kVerifyHandlerCannotCheck);
    EXPECT_EQ(record.error_text,
              "cannot be checked: digest algorithm 2.16.840.1.101.3.4.2.127 is not supported");
    EXPECT_EQ(fields[0]->get_signer_name(), "");
}

// verify without fields raises -15; the list a caller got is its own.
TEST(SealVerifier, EmptyListAndCopies) {
    const std::string plain = seal_test::one_page_pdf();
    quenz_pdf_verifier verifier;
    verifier.set_input(std::make_shared<memory_io>(plain.data(), plain.size()));
    try {
        verifier.verify(2);
        ADD_FAILURE() << "no field";
    } catch (const app_seal_exception& e) {
        EXPECT_EQ(e.get_message(), "signature field empty");
        EXPECT_EQ(e.get_errcode(), -15);
    }
    const std::string doc = form_document();
    verifier.set_input(std::make_shared<memory_io>(doc.data(), doc.size()));
    auto copy = verifier.get_fields();
    ASSERT_EQ(copy.size(), 1u);
    copy.clear();
    EXPECT_EQ(verifier.get_fields().size(), 1u);
}

}  // namespace
