// Writes the seed corpus of the page renderer's fuzz target: the test
// fixtures (annotations flagged off the screen among them, and the honest
// twins of the costly pages below) and damaged copies of them (cut short,
// bytes overwritten, the cross-reference offset pointing elsewhere), a
// form widget's page under everyday damage to its page tree and table,
// field and page trees of 2^25 to 2^40 paths (and a loop of fields), in
// every form a reading of the bytes once missed, and documents of a few KB
// whose second page holds PDFium for minutes or more, or takes more than
// a GB, while their other pages are honest: an empty page subtree doubled
// before it, a widget over a doubled field tree (plain and in an object
// stream), form XObjects, Type3 glyphs and tiling patterns doubled at
// every level, an image bomb drawn 32 times, and a content stream that
// inflates to 600 MB. Only a renderer that bounds every call of PDFium
// gets through them in time.
#include <cstdio>
#include <string>
#include <vector>

#include "pdf_fixture.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<std::pair<std::string, std::string>> seeds = {
        {"rectangles", docrender_test::coloured_rectangles_pdf()},
        {"rotated", docrender_test::rotated_page_pdf(90)},
        {"pages", docrender_test::pages_pdf(3)},
        {"signed-field", docrender_test::signed_field_pdf()},
        {"text", docrender_test::text_pdf()},
        {"script", docrender_test::script_alert_pdf()},
        {"noview-widget",
         docrender_test::flagged_annotation_pdf(docrender_test::flagged_kind::signature_widget, "32", false,
                                                "/AA << /O << /S /Hide /T (amount) /H false >> >>")},
        {"noview-square-indirect",
         docrender_test::flagged_annotation_pdf(docrender_test::flagged_kind::square, "36", true)},
        {"widget", docrender_test::red_widget_pdf()},
        // The honest twins of the costly pages written further down.
        {"subtree-between-3",
         docrender_test::empty_subtree_pdf(3, docrender_test::subtree_place::between_pages)},
        {"later-widget-3", docrender_test::later_widget_tree_pdf(3, 3, 1, false, true)},
        {"forms-3", docrender_test::doubled_content_pdf(docrender_test::doubled_content::forms, 3)},
        {"type3-3", docrender_test::doubled_content_pdf(docrender_test::doubled_content::type3, 3)},
        {"patterns-3", docrender_test::doubled_content_pdf(docrender_test::doubled_content::patterns, 3)},
        {"image-300", docrender_test::image_bomb_pdf(300)},
        {"content-1M", docrender_test::inflating_content_pdf(1000000)},
    };
    int written = 0;
    auto write = [&](const std::string& name, const std::string& bytes) {
        if (!docrender_test::write_file(dir + "/" + name + ".pdf", bytes)) {
            std::fprintf(stderr, "cannot write %s/%s.pdf\n", dir.c_str(), name.c_str());
            return false;
        }
        ++written;
        return true;
    };
    for (const auto& [name, pdf] : seeds) {
        if (!write(name, pdf)) return 1;
        // Cut short at tenths of the file.
        for (int tenth = 1; tenth < 10; ++tenth) {
            if (!write(name + "-cut" + std::to_string(tenth), pdf.substr(0, pdf.size() * tenth / 10)))
                return 1;
        }
        // A run of bytes overwritten at each eighth of the file.
        for (int eighth = 0; eighth < 8; ++eighth) {
            std::string damaged = pdf;
            const size_t at = damaged.size() * eighth / 8;
            for (size_t i = at; i < at + 16 && i < damaged.size(); ++i)
                damaged[i] = static_cast<char>(0xA5 ^ i);
            if (!write(name + "-overwritten" + std::to_string(eighth), damaged)) return 1;
        }
        // startxref pointing into the middle of an object, and past the end.
        const size_t startxref = pdf.rfind("startxref\n");
        if (startxref != std::string::npos) {
            const std::string head = pdf.substr(0, startxref + 10);
            if (!write(name + "-xref-inside", head + "20\n%%EOF\n")) return 1;
            if (!write(name + "-xref-beyond", head + "99999999999\n%%EOF\n")) return 1;
        }
    }
    auto file_name = [](const std::string& name) {
        std::string file;
        for (const char c : name) file += c == ' ' ? '-' : c;
        return file;
    };
    // The widget's page under everyday damage PDFium reads through.
    for (const docrender_test::page_damage damage : docrender_test::kPageDamages)
        if (!write(file_name(std::string("widget-") + docrender_test::page_damage_name(damage)),
                   docrender_test::red_widget_pdf(damage)))
            return 1;
    // Field trees that PDFium would walk for days: damaged where the PDF
    // library refuses to read them, and one hung from a page's widget.
    for (const docrender_test::field_damage damage : docrender_test::kFieldDamages) {
        const std::string file = file_name(std::string("tree-") + docrender_test::field_damage_name(damage));
        if (!write(file, docrender_test::damaged_field_tree_pdf(30, damage, 5)) ||
            !write(file + "-parents", docrender_test::damaged_field_tree_pdf(30, damage, 5, true)))
            return 1;
    }
    if (!write("tree-under-a-widget", docrender_test::widget_field_tree_pdf(30))) return 1;
    // Two fields listing each other twice: PDFium walks round them down to
    // its depth limit.
    if (!write("tree-loop", docrender_test::build_pdf(
                                {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
                                 "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                 "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                                 "<< /T (a) /Kids [5 0 R 5 0 R] >>", "<< /T (b) /Kids [4 0 R 4 0 R] >>"})))
        return 1;
    // Page trees PDFium would count for days.
    for (const char* form : {"plain", "open", "open-untyped", "valueless", "open-array", "escaped", "string",
                             "endobj", "signed", "high-white", "decimal", "redefined"})
        if (!write(std::string("page-tree-") + form, docrender_test::page_dag_pdf(30, form))) return 1;
    if (!write("page-tree-object-stream", docrender_test::page_dag_object_stream_pdf(30, "")) ||
        !write("page-tree-object-stream-predicted",
               docrender_test::page_dag_object_stream_pdf(30, "", "predicted")) ||
        !write("page-tree-object-stream-junk", docrender_test::page_dag_object_stream_pdf(30, "", "junk")) ||
        !write("page-tree-object-stream-split", docrender_test::page_dag_object_stream_pdf(30, "", "split")))
        return 1;
    // The trees in the forms of hostile_tree_pdf, the table damaged too.
    for (const auto tree : {docrender_test::hostile_tree::pages, docrender_test::hostile_tree::fields}) {
        const std::string kind =
            tree == docrender_test::hostile_tree::pages ? "hostile-pages-" : "hostile-fields-";
        for (const docrender_test::hostile_form form : docrender_test::kHostileForms) {
            const std::string name = kind + std::to_string(static_cast<int>(form));
            if (!write(name + "-25", docrender_test::hostile_tree_pdf(tree, 25, form))) return 1;
            for (const auto damage :
                 {docrender_test::table_damage::none, docrender_test::table_damage::prev_to_garbage,
                  docrender_test::table_damage::early_offsets})
                if (!write(name + "-40-" + std::to_string(static_cast<int>(damage)),
                           docrender_test::hostile_tree_pdf(tree, 40, form, damage)))
                    return 1;
        }
    }
    if (!write("fields-first-page-unloadable", docrender_test::unloadable_first_page_field_tree_pdf(40)))
        return 1;
    // Second pages that raw PDFium loads or draws for minutes or more (a
    // 2^32 subtree before page 1 holds both pages), or whose load takes
    // 1.2 GB.
    using docrender_test::doubled_content;
    using docrender_test::doubled_content_pdf;
    const std::vector<std::pair<std::string, std::string>> costly = {
        {"subtree-before-32",
         docrender_test::empty_subtree_pdf(32, docrender_test::subtree_place::before_pages)},
        {"subtree-between-32",
         docrender_test::empty_subtree_pdf(32, docrender_test::subtree_place::between_pages)},
        {"later-widget-30", docrender_test::later_widget_tree_pdf(30, 3, 1, false)},
        {"later-widget-30-object-stream", docrender_test::later_widget_tree_pdf(30, 3, 1, true, true)},
        {"forms-20", doubled_content_pdf(doubled_content::forms, 20)},
        {"type3-24", doubled_content_pdf(doubled_content::type3, 24)},
        {"patterns-20", doubled_content_pdf(doubled_content::patterns, 20)},
        {"image-30000-drawn-32-times", docrender_test::image_bomb_pdf(30000, 32)},
        {"content-600M", docrender_test::inflating_content_pdf(600000000)},
    };
    for (const auto& [name, pdf] : costly)
        if (!write(name, pdf)) return 1;
    std::printf("%d inputs written to %s\n", written, dir.c_str());
    return 0;
}
