// Documents of a few KB that PDFium would read for hours: trees doubled at
// every level, written in the forms a reading of the bytes misses, damaged
// where the suite's PDF library cannot read them. Each is read in its
// worker under the tests' budgets (set by the CTest environment): a page
// tree is refused, a field tree loses its form, and the load and the first
// rendering end in time either way. Honest documents keep their forms, and
// no worker is left behind.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "pdf_fixture.h"
#include "test_support.h"
#include "test_wait.h"

namespace docrender_test {
namespace {

using std::chrono::milliseconds;

// What a load and its first rendering may take: a load's wall-clock
// backstop (four times the budget and 5 s) and a generous margin for
// a loaded machine, times what the memory checker costs. Not a speed
// target: a document PDFium walks for hours takes far more.
milliseconds time_limit() {
    const char* budget = std::getenv("QUENZ_APP_DOCRENDER_LOAD_CPU_MS");
    const milliseconds cpu(budget != nullptr ? std::atol(budget) : 3000);
    return (4 * cpu + std::chrono::seconds(5) + std::chrono::seconds(10)) * quenz::test::slowdown();
}

enum class outcome {
    refused,       // LoadDoc answers 0: the page tree takes too long to read
    form_dropped,  // loaded, page 1 drawn without its form: the form takes too long to load
    in_time,       // whatever PDFium makes of it (its reading stops the tree early), in time
    page_ran_out,  // loaded; page 1 fails with -11: its widgets' tree takes too long to load
};

struct row {
    std::string what;
    std::string pdf;
    outcome expected;
    const char* password = nullptr;
};

void expect_row(const row& r) {
    SCOPED_TRACE(r.what);
    ASSERT_FALSE(r.pdf.empty());
    EXPECT_LT(r.pdf.size(), 8192u);
    const std::string log_before = todays_log();
    const auto began = std::chrono::steady_clock::now();
    doc_ptr doc(QuenzAppDocRenderNewDoc(0));
    ASSERT_NE(doc, nullptr);
    const int loaded = QuenzAppDocRenderLoadDoc(
        doc.get(), reinterpret_cast<const unsigned char*>(r.pdf.data()), r.pdf.size(), r.password);
    bmp_image image;
    int page_code = 0;
    if (loaded == 1) {
        page_ptr page(QuenzAppDocRenderGetPage(doc.get(), 0));
        page_code = QuenzAppDocRenderGetLastError();
        if (page) image = render(page.get(), 298, 421);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, time_limit());
    const std::string log = todays_log().substr(log_before.size());
    if (r.expected == outcome::in_time) return;
    if (r.expected == outcome::page_ran_out) {
        EXPECT_EQ(loaded, 1);
        EXPECT_EQ(page_code, QUENZ_APP_DOCRENDER_ERR_PAGE_LOAD_TIME);
        EXPECT_NE(log.find("page 1 takes too long to load (ran out of CPU time"), std::string::npos) << log;
        return;
    }
    if (r.expected == outcome::refused) {
        EXPECT_EQ(loaded, 0);
        EXPECT_NE(
            log.find("document not loaded (the page tree takes too long to read: its worker ran out of"),
            std::string::npos)
            << log;
    } else {
        EXPECT_EQ(loaded, 1);
        ASSERT_FALSE(image.bytes.empty()) << "page 1 is drawn";
        // The seal's centre at half scale: white, its appearance not drawn.
        EXPECT_TRUE(image.at(87, 83).is(255, 255, 255));
        EXPECT_NE(log.find("form fields not loaded (the form takes too long to load: its worker ran out of"),
                  std::string::npos)
            << log;
    }
}

// Every form of hostile_tree_pdf at 25 and 40 levels, and at 40 levels
// with the table damaged so that the PDF library reads nothing.
std::vector<row> hostile_tree_rows(hostile_tree tree, outcome expected) {
    std::vector<row> rows;
    for (const int levels : {25, 40}) {
        for (const hostile_form form : kHostileForms) {
            for (const table_damage damage :
                 {table_damage::none, table_damage::prev_to_garbage, table_damage::early_offsets}) {
                if (levels == 25 && damage != table_damage::none) continue;
                rows.push_back({std::to_string(levels) + " levels, " + hostile_form_name(form) + ", " +
                                    table_damage_name(damage),
                                hostile_tree_pdf(tree, levels, form, damage), expected});
            }
        }
    }
    return rows;
}

TEST(HostileDocuments, PageTreesAreRefused) {
    const hang_guard guard(std::chrono::seconds(600));
    for (const row& r : hostile_tree_rows(hostile_tree::pages, outcome::refused)) expect_row(r);
}

TEST(HostileDocuments, FieldTreesLoseTheirForm) {
    const hang_guard guard(std::chrono::seconds(600));
    for (const row& r : hostile_tree_rows(hostile_tree::fields, outcome::form_dropped)) expect_row(r);
}

// The page trees of earlier rounds, each a way of writing the tree that a
// reading of the bytes once missed: open dictionaries, escapes, strings,
// number forms, object streams, encryption.
TEST(HostileDocuments, PageTreesOfEarlierRoundsAreRefused) {
    const hang_guard guard(std::chrono::seconds(600));
    const temp_dir dir;
    std::vector<row> rows;
    for (const char* form : {"", "open", "open-untyped", "valueless", "open-array", "escaped", "string",
                             "endobj", "signed", "decimal", "high-white", "redefined"})
        rows.push_back({std::string("page_dag_pdf ") + form, page_dag_pdf(40, form), outcome::refused});
    for (const char* form : {"", "predicted", "junk", "split"})
        rows.push_back({std::string("in an object stream ") + form, page_dag_object_stream_pdf(40, "", form),
                        outcome::refused});
    const std::string plain = page_dag_pdf(40);
    rows.push_back({"compressed into object streams",
                    qpdf_encrypt(plain, "", dir.path(), "--object-streams=generate"), outcome::refused});
    rows.push_back({"AES-256 with an empty user password",
                    qpdf_encrypt(plain, "", dir.path(), "--object-streams=generate"), outcome::refused});
    rows.push_back({"AES-256 with its user password",
                    qpdf_encrypt(plain, "Pw-user-7", dir.path(), "--object-streams=generate"),
                    outcome::refused, "Pw-user-7"});
    rows.push_back({"AES-256 with its owner password",
                    qpdf_encrypt(plain, "Pw-user-7", dir.path(), "--object-streams=generate"),
                    outcome::refused, "owner-secret"});
    // The trailer's ID run on with bytes no hexadecimal string holds: the
    // PDF library reads nothing of the file, PDFium skips them.
    std::string unreadable_trailer = qpdf_encrypt(plain, "", dir.path(), "--object-streams=generate");
    const std::size_t id = unreadable_trailer.find("/ID [<");
    ASSERT_NE(id, std::string::npos);
    rows.push_back({"AES-256, a trailer the PDF library cannot read",
                    unreadable_trailer.insert(id + 10, std::string(90, '?')), outcome::refused});
    // 2^21 paths: seconds for PDFium, far past the tests' budget.
    rows.push_back({"21 levels", page_dag_pdf(21), outcome::refused});
    // Revision 5 is given among qpdf's encryption options.
    const std::string in = dir / "dag.pdf", out = dir / "r5.pdf";
    ASSERT_TRUE(write_file(in, plain));
    ASSERT_EQ(std::system(("qpdf --object-streams=generate --encrypt '' owner-secret 256 --force-R5 -- '" +
                           in + "' '" + out + "'")
                              .c_str()),
              0);
    rows.push_back({"AES-256 of revision 5", read_file(out), outcome::refused});
    for (const row& r : rows) expect_row(r);
}

// The field trees of earlier rounds: damaged fields PDFium reads through,
// a tree below a page's widget, loops, an encrypted tree.
TEST(HostileDocuments, FieldTreesOfEarlierRoundsLoseTheirForm) {
    const hang_guard guard(std::chrono::seconds(600));
    std::vector<row> rows;
    for (const field_damage damage : kFieldDamages) {
        // PDFium finds no field behind a table entry that is free or a few
        // bytes off: its walk ends there, 2^20 paths down.
        const outcome expected =
            damage == field_damage::xref_offset || damage == field_damage::missing_from_xref
                ? outcome::in_time
                : outcome::form_dropped;
        rows.push_back({field_damage_name(damage), damaged_field_tree_pdf(40, damage, 20), expected});
        rows.push_back({std::string(field_damage_name(damage)) + ", with parents",
                        damaged_field_tree_pdf(40, damage, 20, true), expected});
    }
    // Without an AcroForm, the tree is walked only as the page's widgets
    // are loaded: the page's own loading runs out.
    rows.push_back(
        {"no AcroForm, the tree below the page's widget", widget_field_tree_pdf(40), outcome::page_ran_out});
    rows.push_back({"27 levels", doubled_field_tree_pdf(27), outcome::form_dropped});
    // PDFium walks round a loop down to its depth limit of 32 levels; where
    // one of the two is damaged, it reads one kid of it.
    auto loop = [](const std::string& second) {
        return build_pdf({"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
                          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                          "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                          "<< /T (a) /Kids [5 0 R 5 0 R] >>", second});
    };
    rows.push_back({"two fields listing each other twice", loop("<< /T (b) /Kids [4 0 R 4 0 R] >>"),
                    outcome::form_dropped});
    rows.push_back(
        {"the same, one of them damaged", loop("<< /T (b) /Kids [4 0 R @#!x 4 0 R] >>"), outcome::in_time});
    // Encrypted, then a Kids array left open in place.
    const temp_dir dir;
    std::string encrypted = qpdf_encrypt(doubled_field_tree_pdf(40), "Pw-user-40", dir.path());
    ASSERT_FALSE(encrypted.empty());
    encrypted[encrypted.find(']', encrypted.find("/Kids ["))] = ' ';
    rows.push_back({"encrypted, an unclosed Kids array", encrypted, outcome::form_dropped, "Pw-user-40"});
    for (const row& r : rows) expect_row(r);
}

// PDFium loads the field tree at the first page view, of whichever page:
// where it cannot load the first page, the second one's view would walk
// the tree in the renderer's process.
TEST(HostileDocuments, AFieldTreeIsTriedWhenTheFirstPageCannotBeLoaded) {
    const hang_guard guard(std::chrono::seconds(600));
    const std::string pdf = unloadable_first_page_field_tree_pdf(40);
    const std::string log_before = todays_log();
    const auto began = std::chrono::steady_clock::now();
    doc_ptr doc(QuenzAppDocRenderNewDoc(0));
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(QuenzAppDocRenderLoadDoc(doc.get(), reinterpret_cast<const unsigned char*>(pdf.data()),
                                       pdf.size(), nullptr),
              1);
    int count = 0;
    ASSERT_EQ(QuenzAppDocRenderGetPageCount(doc.get(), &count), 1);
    ASSERT_EQ(count, 2);
    page_ptr unloadable(QuenzAppDocRenderGetPage(doc.get(), 0));
    page_ptr page(QuenzAppDocRenderGetPage(doc.get(), 1));
    ASSERT_NE(page, nullptr);
    const bmp_image image = render(page.get(), 298, 421);
    EXPECT_LT(std::chrono::steady_clock::now() - began, time_limit());
    ASSERT_FALSE(image.bytes.empty());
    EXPECT_TRUE(image.at(87, 83).is(255, 255, 255)) << "the seal is not drawn without its form";
    const std::string log = todays_log().substr(log_before.size());
    EXPECT_NE(log.find("form fields not loaded (the form takes too long to load: its worker ran out of"),
              std::string::npos)
        << log;
}

// The same trees small, and honest documents with forms: the worker loads
// them whole, and the form is drawn.
TEST(HostileDocuments, HonestDocumentsKeepTheirForm) {
    const temp_dir dir;
    const std::string encrypted = qpdf_encrypt(signed_field_pdf(), "Pw-user-31", dir.path());
    ASSERT_FALSE(encrypted.empty());
    const struct {
        const char* what;
        std::string pdf;
        const char* password;
    } rows[] = {
        {"a seal field", signed_field_pdf(), nullptr},
        {"a doubled field tree of 10 levels", doubled_field_tree_pdf(10), nullptr},
        {"encrypted, with its password", encrypted, "Pw-user-31"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const std::string log_before = todays_log();
        doc_ptr doc = load_pdf(r.pdf, r.password);
        ASSERT_NE(doc, nullptr);
        page_ptr page(QuenzAppDocRenderGetPage(doc.get(), 0));
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(render(page.get(), 298, 421).at(87, 83).is(255, 0, 0)) << "the seal is drawn";
        EXPECT_EQ(todays_log().find("form fields not loaded", log_before.size()), std::string::npos);
    }
}

// The worker of a refused document is gone and reaped; the one whose form
// ran out too, its document held by a new worker until it is freed.
TEST(HostileDocuments, NoProcessIsLeftBehind) {
    for (const hostile_tree tree : {hostile_tree::pages, hostile_tree::fields}) {
        SCOPED_TRACE(tree == hostile_tree::pages ? "a page tree" : "a field tree");
        const std::string pdf = hostile_tree_pdf(tree, 40, hostile_form::plain);
        doc_ptr doc(QuenzAppDocRenderNewDoc(0));
        ASSERT_NE(doc, nullptr);
        const int loaded = QuenzAppDocRenderLoadDoc(
            doc.get(), reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size(), nullptr);
        EXPECT_EQ(child_processes().size(), loaded == 1 ? 1u : 0u);
        doc.reset();
        int status = 0;
        EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
}

}  // namespace
}  // namespace docrender_test
