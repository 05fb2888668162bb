// The field tree's bound, over documents written at test time: what PDFium's
// form loading would walk is counted without walking it.
#include "bound/field_tree.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pdf_fixture.h"

namespace quenz_app_docrender {
namespace {

using docrender_test::build_pdf;
using docrender_test::page_damage;
using docrender_test::red_widget_pdf;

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

// doubled_field_tree_pdf's document whose Fields name object 99, which
// only a header written after the table defines (the table's numbers end
// below it): the top of the tree, listing the next field twice.
std::string past_the_table_pdf(int levels) {
    std::string pdf = docrender_test::doubled_field_tree_pdf(levels);
    pdf.replace(pdf.find("/Fields [4 0 R]"), 15, "/Fields[99 0 R]");
    pdf.insert(pdf.rfind("startxref"), "99 0 obj\n<< /T (top) /Kids [5 0 R 5 0 R] >>\nendobj\n");
    return pdf;
}

// doubled_field_tree_pdf's document whose Fields write their reference
// "4\xFF0 R", the offsets kept.
std::string high_white_fields_pdf(int levels) {
    std::string pdf = docrender_test::doubled_field_tree_pdf(levels);
    pdf[pdf.find("/Fields [4 0 R]") + 10] = '\xFF';
    return pdf;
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
         "listed below itself"},
        // PDFium walks round a loop down to 32 levels: 2^32 paths. So too
        // where the PDF library cannot read one of the two.
        {"two fields listing each other twice",
         form_pdf("[4 0 R]", {"<< /T (a) /Kids [5 0 R 5 0 R] >>", "<< /T (b) /Kids [4 0 R 4 0 R] >>"}),
         nullptr, "listed below itself"},
        {"the same, one of them damaged",
         form_pdf("[4 0 R]", {"<< /T (a) /Kids [5 0 R 5 0 R] >>", "<< /T (b) /Kids [4 0 R @#!x 4 0 R] >>"}),
         nullptr, "listed below itself"},
        {"32 levels", chain_pdf(31), nullptr, nullptr},
        // PDFium stops at 32 levels: the 41 paths the bytes give are more
        // than it walks.
        {"40 levels", chain_pdf(40), nullptr, nullptr},
        // Counted from the bytes whoever defines it, the tables or not.
        {"a field only a header past the table's numbers defines, 5 levels below it", past_the_table_pdf(5),
         nullptr, nullptr},
        {"the same, 30 levels below it", past_the_table_pdf(30), nullptr, "more than 262144 paths"},
        // PDFium reads byte 0xFF as white space: "4\xFF0 R" is a reference.
        {"the Fields' reference spaced with a byte 0xFF", high_white_fields_pdf(30), nullptr,
         "more than 262144 paths"},
        {"not a PDF: nothing any reader walks", "%PDF-1.7\nno cross-reference here\n", nullptr, nullptr},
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

// PDFium reads a damaged field leniently and walks the tree below it.
// Read from the bytes as leniently (kids_graph.h), a damaged tree is
// counted through its damage, at any depth and in every form: one of 20
// to 40 levels is past the bound, one of 12 levels (2^13 paths) within it,
// its form loaded though the PDF library cannot read the field. A header
// that names another number defines no object of the damaged number to
// any reader: the count ends there. Damage in a field's Parent entry is
// damage all the same; a stream where a field belongs is read by its
// dictionary, as PDFium reads it.
TEST(FieldTree, ADamagedTreeIsCountedThroughItsDamage) {
    using docrender_test::field_damage;
    for (const bool parents : {false, true}) {
        for (const int levels : {12, 20, 30, 40}) {
            for (const int level : {0, levels / 2, levels - 1}) {
                for (const field_damage damage : docrender_test::kFieldDamages) {
                    SCOPED_TRACE(std::string(docrender_test::field_damage_name(damage)) + " at level " +
                                 std::to_string(level) + " of " + std::to_string(levels) +
                                 (parents ? ", with parents" : ""));
                    const std::string pdf =
                        docrender_test::damaged_field_tree_pdf(levels, damage, level, parents);
                    EXPECT_LT(pdf.size(), 8192u);
                    const field_tree_bound bound = check_field_tree(
                        reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size(), nullptr, 1);
                    // Above a header of another number, 2^(level + 1)
                    // paths with the widget's own; unless the number it
                    // gives is the widget's, whose count then takes the
                    // tree below that header, the tree's top included.
                    std::string renamed = std::to_string(4 + level);
                    renamed[0] = renamed[0] == '9' ? '8' : static_cast<char>(renamed[0] + 1);
                    const bool widget =
                        damage == field_damage::other_header && renamed == std::to_string(4 + levels);
                    const bool cut_short = damage == field_damage::other_header && !widget &&
                                           (std::uint64_t{1} << (level + 1)) <= kMaxFieldTreePaths;
                    std::string expected = "more than 262144 paths through the Kids arrays";
                    if (levels == 12 || cut_short) expected = "";
                    if (widget) expected = "listed below itself";
                    EXPECT_EQ(bound.within, expected.empty()) << bound.reason;
                    if (!expected.empty()) {
                        EXPECT_NE(bound.reason.find(expected), std::string::npos) << bound.reason;
                    }
                }
            }
        }
    }
}

// The form environment also walks the tree below every widget of a page
// as it loads the page, with or without an AcroForm: the bytes' count
// takes every Annots array they write, so everyday damage to the page
// tree or the tables, where the PDF library counts other pages than
// PDFium or reads none, leaves the form loaded.
TEST(FieldTree, PagesWidgetsAreCountedToo) {
    const struct {
        const char* what;
        std::string pdf;
        int pdfium_pages;
        const char* refused;
    } rows[] = {
        {"a widget with 10 doubled levels below it", docrender_test::widget_field_tree_pdf(10), 1, nullptr},
        {"a widget with 27 doubled levels below it", docrender_test::widget_field_tree_pdf(27), 1,
         "more than 262144 paths"},
        {"a widget with 30 doubled levels below it", docrender_test::widget_field_tree_pdf(30), 1,
         "more than 262144 paths"},
        // 2^18 - 1 paths from either; PDFium walks both.
        {"17 doubled levels from Fields", docrender_test::doubled_field_tree_pdf(17), 1, nullptr},
        {"17 doubled levels from Fields and from the page's widget",
         docrender_test::widget_field_tree_pdf(17, true), 1, "more than 262144 paths"},
        // The bytes' count covers every page whoever counts them.
        {"PDFium counts another number of pages than the library", docrender_test::signed_field_pdf(), 2,
         nullptr},
        {docrender_test::page_damage_name(page_damage::missing_kid), red_widget_pdf(page_damage::missing_kid),
         2, nullptr},
        {docrender_test::page_damage_name(page_damage::non_page_kid),
         red_widget_pdf(page_damage::non_page_kid), 2, nullptr},
        {docrender_test::page_damage_name(page_damage::wrong_count), red_widget_pdf(page_damage::wrong_count),
         3, nullptr},
        {docrender_test::page_damage_name(page_damage::early_offsets),
         red_widget_pdf(page_damage::early_offsets), 1, nullptr},
        {docrender_test::page_damage_name(page_damage::no_table), red_widget_pdf(page_damage::no_table), 1,
         nullptr},
        // PDFium reads them as it can: [5 0 R 5 0 R] at most, and no 5.
        {"a page's Annots that cannot be read",
         docrender_test::build_pdf(
             {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots 4 0 R >>", "[5 0 R @#!x 5 0 R"}),
         1, nullptr},
        {"annotations that are not widgets, one missing",
         docrender_test::build_pdf(
             {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
              "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Annots [4 0 R 99 0 R] >>",
              "<< /Type /Annot /Subtype /Square /Rect [0 0 9 9] /Kids [4 0 R] >>"}),
         1, nullptr},
    };
    for (const auto& row : rows) {
        const field_tree_bound bound =
            check_field_tree(reinterpret_cast<const unsigned char*>(row.pdf.data()), row.pdf.size(), nullptr,
                             row.pdfium_pages);
        EXPECT_EQ(bound.within, row.refused == nullptr) << row.what << ": " << bound.reason;
        if (row.refused != nullptr) {
            EXPECT_NE(bound.reason.find(row.refused), std::string::npos) << row.what << ": " << bound.reason;
        }
    }
}

}  // namespace
}  // namespace quenz_app_docrender
