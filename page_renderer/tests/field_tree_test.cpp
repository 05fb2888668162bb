// The field tree's bound, over documents written at test time: what PDFium's
// form loading would walk is counted without walking it.
#include "doc/field_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf_fixture.h"

namespace quenz_app_docrender {
namespace {

using docrender_test::build_pdf;

// A one-page document whose AcroForm lists `fields` (object texts, object 4
// on).
std::string form_pdf(const std::string& fields_array, const std::vector<std::string>& fields) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields " + fields_array + " >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
    };
    objects.insert(objects.end(), fields.begin(), fields.end());
    return build_pdf(objects);
}

// A chain of `levels` fields, each the only kid of the one before.
std::string chain_pdf(int levels) {
    std::vector<std::string> fields;
    for (int i = 0; i < levels; ++i)
        fields.push_back("<< /T (f" + std::to_string(i) + ") /Kids [" + std::to_string(5 + i) + " 0 R] >>");
    fields.push_back("<< /T (leaf) /FT /Tx >>");
    return form_pdf("[4 0 R]", fields);
}

TEST(FieldTree, BoundedBeforeTheFormIsLoaded) {
    const std::string encrypted = docrender_test::qpdf_encrypt(docrender_test::signed_field_pdf(),
                                                               "Pw-user-31", quenz::test::temp_dir().path());
    ASSERT_FALSE(encrypted.empty());
    const struct {
        const char* what;
        std::string pdf;
        const char* password;
        const char* refused;  // a part of the reason, or null when within the bound
    } rows[] = {
        {"no AcroForm", docrender_test::coloured_rectangles_pdf(), nullptr, nullptr},
        {"a signed seal field", docrender_test::signed_field_pdf(), nullptr, nullptr},
        {"an encrypted document with its password", encrypted, "Pw-user-31", nullptr},
        {"parents and kids, some kids not dictionaries or missing",
         form_pdf("[4 0 R 5 0 R 9 0 R]",
                  {"<< /T (a) /Kids [6 0 R 7 0 R 42 null 99 0 R] >>", "<< /T (b) /FT /Tx >>", "<< /T (a1) >>",
                   "<< /T (a2) /Kids [8 0 R] >>", "<< /T (a21) >>"}),
         nullptr, nullptr},
        // A few fields listed twice cost PDFium little: 2^10 paths.
        {"10 doubled levels", docrender_test::doubled_field_tree_pdf(10), nullptr, nullptr},
        {"27 doubled levels", docrender_test::doubled_field_tree_pdf(27), nullptr, "more than 262144 paths"},
        {"a field among its own kids",
         form_pdf("[4 0 R]", {"<< /T (a) /Kids [5 0 R] >>", "<< /T (b) /Kids [4 0 R] >>"}), nullptr,
         "lists itself"},
        {"32 levels", chain_pdf(31), nullptr, nullptr},
        {"40 levels", chain_pdf(40), nullptr, "deeper than 32 levels"},
        {"not a PDF", "%PDF-1.7\nno cross-reference here\n", nullptr, "cannot be read"},
    };
    for (const auto& row : rows) {
        const field_tree_bound bound = check_field_tree(
            reinterpret_cast<const unsigned char*>(row.pdf.data()), row.pdf.size(), row.password);
        EXPECT_EQ(bound.within, row.refused == nullptr) << row.what << ": " << bound.reason;
        if (row.refused != nullptr) {
            EXPECT_NE(bound.reason.find(row.refused), std::string::npos) << row.what;
        }
    }
}

}  // namespace
}  // namespace quenz_app_docrender
