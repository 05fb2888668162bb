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
#include "scoped_env.h"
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

// What a hostile page's row expects of its page.
enum class page_outcome {
    load_ran_out,       // GetPage fails with -11: "page N takes too long to load"
    draw_ran_out,       // GetBitMap fails with -12: "page N takes too long to draw"
    needs_memory,       // GetPage fails with -13: "page N needs more memory than the renderer allows"
    draw_needs_memory,  // GetBitMap fails with -13, the same line
};

struct page_row {
    std::string what;
    std::string pdf;
    int hostile;  // the 0-based page that costs without bound
    page_outcome expected;
    // The 0-based pages that draw as honest pages, and those that run out
    // too (every page of a document whose pages are all behind the cost).
    std::vector<int> honest;
    std::vector<int> also_ran_out = {};
};

// A budget in milliseconds, as the CTest environment sets it, else its
// default.
milliseconds budget_of(const char* variable, long otherwise) {
    const char* text = std::getenv(variable);
    return milliseconds(text != nullptr ? std::atol(text) : otherwise);
}

// What one call may take: its wall-clock backstop and a generous margin
// for a loaded machine, times what the memory checker costs.
milliseconds call_limit(const char* variable, long otherwise) {
    return (4 * budget_of(variable, otherwise) + std::chrono::seconds(5) + std::chrono::seconds(10)) *
           quenz::test::slowdown();
}

// The page of `doc` at `index` drawn 100 pixels wide: its number bar and
// its red square, which only an honest page has.
void expect_honest_page(QUENZ_APP_DOCRENDER_DOC_st* doc, int index) {
    SCOPED_TRACE("page " + std::to_string(index + 1));
    page_ptr page(QuenzAppDocRenderGetPage(doc, index));
    ASSERT_NE(page, nullptr) << QuenzAppDocRenderGetLastError();
    const bmp_image image = render(page.get(), 100, 141);
    ASSERT_FALSE(image.bytes.empty());
    // Page n's bar runs 5n points from the left edge, 10..20 from the top.
    const int bar_end = (5 * (index + 1) * 100) / 595;
    if (bar_end >= 2) {
        EXPECT_TRUE(image.at(bar_end - 1, 2).is(0, 0, 0)) << "its own number bar";
    }
    EXPECT_TRUE(image.at(bar_end + 2, 2).is(255, 255, 255)) << "no longer bar";
    EXPECT_TRUE(image.at(25, 25).is(255, 0, 0)) << "the red square";
}

int failing_code(page_outcome outcome) {
    switch (outcome) {
        case page_outcome::load_ran_out:
            return QUENZ_APP_DOCRENDER_ERR_PAGE_LOAD_TIME;
        case page_outcome::draw_ran_out:
            return QUENZ_APP_DOCRENDER_ERR_PAGE_DRAW_TIME;
        case page_outcome::needs_memory:
        case page_outcome::draw_needs_memory:
            return QUENZ_APP_DOCRENDER_ERR_PAGE_MEMORY;
    }
    return 0;
}

std::string failing_line(int index, page_outcome outcome) {
    const std::string page = "page " + std::to_string(index + 1);
    switch (outcome) {
        case page_outcome::load_ran_out:
            return page + " takes too long to load (ran out of CPU time";
        case page_outcome::draw_ran_out:
            return page + " takes too long to draw (ran out of CPU time";
        case page_outcome::needs_memory:
        case page_outcome::draw_needs_memory:
            return page + " needs more memory than the renderer allows (an allocation was refused";
    }
    return {};
}

// The call on the hostile page of `doc`: GetPage, then (for a drawing)
// GetBitMap 100 pixels wide. Its code.
int hostile_call(QUENZ_APP_DOCRENDER_DOC_st* doc, int index, page_outcome expected) {
    page_ptr page(QuenzAppDocRenderGetPage(doc, index));
    if (expected == page_outcome::load_ran_out || expected == page_outcome::needs_memory) {
        EXPECT_EQ(page, nullptr);
        return QuenzAppDocRenderGetLastError();
    }
    EXPECT_NE(page, nullptr) << "the page loads; its drawing runs out";
    if (!page) return QuenzAppDocRenderGetLastError();
    EXPECT_EQ(QuenzAppDocRenderGetBitMap(page.get(), 0, 0, 100, 141, 0, 0xFFFFFFFF), nullptr);
    return QuenzAppDocRenderGetLastError();
}

// One hostile page: its call ends within its budget plus a margin and
// fails with its code and its line; asked again, it fails at once, the
// log saying it ran out before; the document's other pages still draw,
// in a new worker.
void expect_page_row(const page_row& r) {
    SCOPED_TRACE(r.what);
    doc_ptr doc = load_pdf(r.pdf);
    ASSERT_NE(doc, nullptr);
    const bool drawing =
        r.expected == page_outcome::draw_ran_out || r.expected == page_outcome::draw_needs_memory;
    const milliseconds limit = drawing ? call_limit("QUENZ_APP_DOCRENDER_DRAW_CPU_MS", 10000)
                                       : call_limit("QUENZ_APP_DOCRENDER_LOAD_CPU_MS", 3000);

    std::string log_before = todays_log();
    auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(hostile_call(doc.get(), r.hostile, r.expected), failing_code(r.expected));
    EXPECT_LT(std::chrono::steady_clock::now() - began, limit);
    std::string log = todays_log().substr(log_before.size());
    EXPECT_NE(log.find(failing_line(r.hostile, r.expected)), std::string::npos) << log;

    log_before = todays_log();
    EXPECT_EQ(hostile_call(doc.get(), r.hostile, r.expected), failing_code(r.expected));
    log = todays_log().substr(log_before.size());
    EXPECT_NE(log.find(" (it ran out before)"), std::string::npos) << log;

    for (const int index : r.also_ran_out) {
        began = std::chrono::steady_clock::now();
        EXPECT_EQ(hostile_call(doc.get(), index, r.expected), failing_code(r.expected))
            << "page " << index + 1;
        EXPECT_LT(std::chrono::steady_clock::now() - began, limit);
    }
    for (const int index : r.honest) expect_honest_page(doc.get(), index);
}

// Pages that cost PDFium without bound, each in a document whose other
// pages are honest: behind the page tree, in the widgets only a later
// page lists, in the page's content, in its drawing. The tests' budgets
// are set by the CTest environment.
TEST(HostileDocuments, PagesRunOutOfTheirBudgetAndTheOthersDraw) {
    const hang_guard guard(std::chrono::seconds(600));
    const std::vector<page_row> rows = {
        // The file: no page is found without walking the subtree.
        {"an empty page subtree doubled 32 levels before page 1",
         empty_subtree_pdf(32, subtree_place::before_pages),
         0,
         page_outcome::load_ran_out,
         {},
         {1}},
        {"the same subtree between pages 1 and 2",
         empty_subtree_pdf(32, subtree_place::between_pages),
         1,
         page_outcome::load_ran_out,
         {0}},
        {"page 2's widget over a field tree doubled 30 levels",
         later_widget_tree_pdf(30, 3, 1, false),
         1,
         page_outcome::load_ran_out,
         {0, 2}},
        {"the same tree in an object stream",
         later_widget_tree_pdf(30, 3, 1, true),
         1,
         page_outcome::load_ran_out,
         {0, 2}},
        {"page 50's of 100, in an object stream, another field in the form",
         later_widget_tree_pdf(30, 100, 49, true, true),
         49,
         page_outcome::load_ran_out,
         {0, 48, 50, 99}},
        {"form XObjects doubled 20 levels",
         doubled_content_pdf(doubled_content::forms, 20),
         1,
         page_outcome::load_ran_out,
         {0, 2}},
        {"Type3 glyphs doubled 24 levels",
         doubled_content_pdf(doubled_content::type3, 24),
         1,
         page_outcome::draw_ran_out,
         {0, 2}},
        {"tiling patterns doubled 20 levels",
         doubled_content_pdf(doubled_content::patterns, 20),
         1,
         page_outcome::draw_ran_out,
         {0, 2}},
        {"an image of 30000 x 30000 pixels drawn 32 times",
         image_bomb_pdf(30000, 32),
         1,
         page_outcome::draw_ran_out,
         {0, 2}},
    };
    for (const page_row& r : rows) expect_page_row(r);
}

// A page whose content stream inflates to 300 MB, and one whose image's
// text does as it is drawn, under an address space of 256 MiB and budgets
// long enough to reach it: PDFium ends the worker when an allocation is
// refused, and the renderer tells it from a crash, and from running out
// of time when the page is asked again. Sanitizer builds keep their own
// allocator and set no limit.
TEST(HostileDocuments, APageThatNeedsMoreMemoryThanAllowedFailsAsSuch) {
#if defined(QUENZ_SANITIZER_BUILD) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "sanitizer builds set no address-space limit";
#endif
    const hang_guard guard(std::chrono::seconds(600));
    const quenz::test::scoped_env space("QUENZ_APP_DOCRENDER_ADDRESS_SPACE_MB", "256");
    const quenz::test::scoped_env budget("QUENZ_APP_DOCRENDER_LOAD_CPU_MS", "30000");
    const quenz::test::scoped_env drawing_budget("QUENZ_APP_DOCRENDER_DRAW_CPU_MS", "30000");
    expect_page_row({"a content stream of 300 MB",
                     inflating_content_pdf(300000000),
                     1,
                     page_outcome::needs_memory,
                     {0, 2}});
    expect_page_row({"an image whose text inflates to 450 MB as it is drawn",
                     hex_image_bomb_pdf(15000),
                     1,
                     page_outcome::draw_needs_memory,
                     {0, 2}});
}

// The same documents shallow: every page draws, the costly page its blue
// square in a few milliseconds.
TEST(HostileDocuments, TheirHonestTwinsDraw) {
    const struct {
        const char* what;
        std::string pdf;
        int costly;
    } rows[] = {
        {"a subtree of 3 levels between the pages", empty_subtree_pdf(3, subtree_place::between_pages), -1},
        {"page 2's widget over a tree of 3 levels", later_widget_tree_pdf(3, 3, 1, true, true), 1},
        {"forms doubled 3 levels", doubled_content_pdf(doubled_content::forms, 3), 1},
        {"Type3 glyphs doubled 3 levels", doubled_content_pdf(doubled_content::type3, 3), 1},
        {"patterns doubled 3 levels", doubled_content_pdf(doubled_content::patterns, 3), 1},
        {"an image of 300 x 300 pixels", image_bomb_pdf(300), 1},
        {"the same image as hexadecimal text", hex_image_bomb_pdf(300), 1},
        {"a content stream of 1 MB", inflating_content_pdf(1000000), 1},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        doc_ptr doc = load_pdf(r.pdf);
        ASSERT_NE(doc, nullptr);
        int count = 0;
        ASSERT_EQ(QuenzAppDocRenderGetPageCount(doc.get(), &count), 1);
        for (int index = 0; index < count; ++index) {
            if (index != r.costly) {
                expect_honest_page(doc.get(), index);
                continue;
            }
            page_ptr page(QuenzAppDocRenderGetPage(doc.get(), index));
            ASSERT_NE(page, nullptr);
            EXPECT_TRUE(render(page.get(), 100, 141).at(58, 58).is(0, 0, 255)) << "the blue square";
        }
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
