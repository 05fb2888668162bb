// A document's worker, white box from the caller's side: the limits the
// environment sets, the load verdicts of real workers on real documents,
// and of programs that are not the worker. After each, no child is left.
#include "client/worker_client.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "budgets.h"
#include "client/worker_limits.h"
#include "client/worker_program.h"
#include "doc/page_pixels.h"
#include "pdf_fixture.h"
#include "scoped_env.h"

namespace quenz_app_docrender {
namespace {

using std::chrono::milliseconds;

// No child of this process is left, running or unreaped.
bool no_child_left() {
    int status = 0;
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

TEST(WorkerLimits, TheEnvironmentSetsEachLimitOnlyWithAWholeNumberInRange) {
    const struct {
        const char* variable;
        const char* value;  // null: unset
        long long load_ms, draw_ms, address_mb;
    } rows[] = {
        {kLoadCpuVariable, nullptr, 3000, 10000, 2048},
        {kLoadCpuVariable, "250", 250, 10000, 2048},
        {kLoadCpuVariable, "50", 50, 10000, 2048},
        {kLoadCpuVariable, "600000", 600000, 10000, 2048},
        {kLoadCpuVariable, "49", 3000, 10000, 2048},
        {kLoadCpuVariable, "600001", 3000, 10000, 2048},
        {kLoadCpuVariable, "0", 3000, 10000, 2048},
        {kLoadCpuVariable, "-250", 3000, 10000, 2048},
        {kLoadCpuVariable, "+250", 3000, 10000, 2048},
        {kLoadCpuVariable, " 250", 3000, 10000, 2048},
        {kLoadCpuVariable, "250ms", 3000, 10000, 2048},
        {kLoadCpuVariable, "2.5", 3000, 10000, 2048},
        {kLoadCpuVariable, "", 3000, 10000, 2048},
        {kLoadCpuVariable, "99999999999999999999", 3000, 10000, 2048},
        {kDrawCpuVariable, "700", 3000, 700, 2048},
        {kDrawCpuVariable, "7e2", 3000, 10000, 2048},
        {kAddressSpaceVariable, "512", 3000, 10000, 512},
        {kAddressSpaceVariable, "63", 3000, 10000, 2048},
        {kAddressSpaceVariable, "1048577", 3000, 10000, 2048},
    };
    const quenz::test::scoped_env no_load(kLoadCpuVariable, nullptr);
    const quenz::test::scoped_env no_draw(kDrawCpuVariable, nullptr);
    const quenz::test::scoped_env no_space(kAddressSpaceVariable, nullptr);
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.variable) + "=" + (row.value != nullptr ? row.value : "(unset)"));
        const quenz::test::scoped_env variable(row.variable, row.value);
        const worker_limits limits = worker_limits_from_environment();
        EXPECT_EQ(limits.load_cpu.count(), row.load_ms);
        EXPECT_EQ(limits.draw_cpu.count(), row.draw_ms);
        EXPECT_EQ(limits.address_space, static_cast<std::uint64_t>(row.address_mb) << 20);
        // Four times the budget and 5 s: a loaded machine's share of CPU
        // still runs the budget out first.
        EXPECT_EQ(limits.for_load().wall.count(), 4 * row.load_ms + 5000);
        EXPECT_EQ(limits.for_draw().wall.count(), 4 * row.draw_ms + 5000);
    }
}

// Finding a page walks the pages before it that the worker has not yet
// walked past: a page's loading gets a 30,000th of its budget for each,
// up to ten budgets in all.
TEST(WorkerLimits, APageFoundFurtherOnGetsMoreOfTheLoadBudget) {
    const worker_limits defaults{kDefaultLoadCpu, kDefaultDrawCpu, kDefaultAddressSpace};
    const worker_limits tests{milliseconds(300), milliseconds(600), kDefaultAddressSpace};
    const struct {
        long long pages_to_walk;
        long long default_ms, tests_ms;
    } rows[] = {
        {-299999, 3000, 300},  // walked past already
        {0, 3000, 300},
        {1, 3000, 300},
        {30000, 6000, 600},
        {150000, 18000, 1800},
        {300000, 30000, 3000},  // the cap: ten budgets
        {2147483647, 30000, 3000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pages_to_walk);
        EXPECT_EQ(defaults.for_page_load(row.pages_to_walk).cpu.count(), row.default_ms);
        EXPECT_EQ(tests.for_page_load(row.pages_to_walk).cpu.count(), row.tests_ms);
        EXPECT_EQ(defaults.for_page_load(row.pages_to_walk).wall.count(), 4 * row.default_ms + 5000);
    }
}

// The tests' budgets of a bare run, times the worker's slowdown
// (budgets.h), so that an honest document keeps within them in every
// build.
worker_limits small_limits() {
    const long slower = docrender_test::worker_slowdown();
    return {milliseconds(300 * slower), milliseconds(600 * slower), kDefaultAddressSpace};
}

load_result load_in(worker_client& client, const std::string& pdf, const char* password = nullptr) {
    return client.load(reinterpret_cast<const unsigned char*>(pdf.data()), pdf.size(), password);
}

// The worker's verdicts on real documents: an honest one loads, with its
// page count; PDFium's refusal of the bytes or of a wrong password is
// told as such; a page tree runs out before loading returns, a field tree
// after (the document is then loaded again without its form). The reason
// says what ran out.
TEST(WorkerClient, TheWorkerTellsHowFarPdfiumGot) {
    const docrender_test::temp_dir dir;
    const std::string encrypted =
        docrender_test::qpdf_encrypt(docrender_test::signed_field_pdf(), "Pw-user-9", dir.path());
    ASSERT_FALSE(encrypted.empty());
    const struct {
        const char* what;
        std::string pdf;
        const char* password;
        load_verdict verdict;
        int pages;
        const char* reason;  // a part of it
    } rows[] = {
        {"a seal field", docrender_test::signed_field_pdf(), nullptr, load_verdict::loaded, 1, ""},
        {"three pages", docrender_test::pages_pdf(3), nullptr, load_verdict::loaded, 3, ""},
        {"encrypted, with its password", encrypted, "Pw-user-9", load_verdict::loaded, 1, ""},
        {"encrypted, a wrong password", encrypted, "wrong", load_verdict::refused, 0, ""},
        {"encrypted, no password", encrypted, nullptr, load_verdict::refused, 0, ""},
        {"not a PDF", "%PDF-1.7\nno more", nullptr, load_verdict::refused, 0, ""},
        {"a doubled page tree of 40 levels",
         docrender_test::hostile_tree_pdf(docrender_test::hostile_tree::pages, 40,
                                          docrender_test::hostile_form::plain),
         nullptr, load_verdict::failed, 0,
         "the page tree takes too long to read: its worker ran out of CPU time"},
        {"a doubled field tree of 40 levels",
         docrender_test::hostile_tree_pdf(docrender_test::hostile_tree::fields, 40,
                                          docrender_test::hostile_form::plain),
         nullptr, load_verdict::form_dropped, 1,
         "the form takes too long to load: its worker ran out of CPU time"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        {
            worker_client client(DOCRENDER_WORKER_PROGRAM, small_limits());
            const load_result result = load_in(client, row.pdf, row.password);
            EXPECT_EQ(result.verdict, row.verdict) << result.reason;
            EXPECT_EQ(result.page_count, row.pages);
            EXPECT_NE(result.reason.find(row.reason), std::string::npos) << result.reason;
            if (row.verdict == load_verdict::refused) {
                EXPECT_NE(result.pdfium_error, 0u) << "PDFium's own error code";
            }
        }
        EXPECT_TRUE(no_child_left());
    }
}

// No worker is no load: a program that is not there, one that ends at
// once, one that waits for ever without using its CPU (ended by the
// wall-clock backstop, then reaped).
TEST(WorkerClient, WithoutAWorkerNoDocumentLoads) {
    const std::string pdf = docrender_test::signed_field_pdf();
    const struct {
        const char* what;
        std::string program;
        const char* reason;
    } rows[] = {
        {"no place known", "", "cannot tell where it is"},
        {"no such program", "/nonexistent/quenz-docrender-worker", "cannot be started: No such file"},
        {"a program that ends at once", "/bin/true", "never began to read it: exit status 0"},
        {"a program that waits on its input for ever", "/bin/cat", "ran out of wall-clock time"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto began = std::chrono::steady_clock::now();
        {
            worker_client client(row.program, small_limits());
            const load_result result = load_in(client, pdf);
            EXPECT_EQ(result.verdict, load_verdict::failed) << result.reason;
            EXPECT_NE(result.reason.find(row.reason), std::string::npos) << result.reason;
            worker_page_ref page;
            page_facts facts;
            EXPECT_EQ(client.open_page(0, page, facts).outcome, call_outcome::worker_ended)
                << "an unloaded document has no pages";
        }
        EXPECT_TRUE(no_child_left());
        // The backstop of a 300 ms budget is 6.2 s (in a bare run); far
        // more would mean the wait went on past it.
        EXPECT_LT(std::chrono::steady_clock::now() - began,
                  std::chrono::seconds(30) * docrender_test::worker_slowdown());
    }
}

// Two pages around an empty page tree node whose every level lists the
// next twice, `levels` deep: PDFium walks it (2^levels paths) to find the
// second page, never the first.
std::string pages_around_a_doubled_node(int levels) {
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [6 0 R 6 0 R] /Count 0 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>",
    };
    for (int level = 1; level < levels; ++level) {
        const int next = 6 + level;
        objects.push_back("<< /Type /Pages /Kids [" + std::to_string(next) + " 0 R " + std::to_string(next) +
                          " 0 R] /Count 0 >>");
    }
    objects.push_back("<< /Type /Pages /Kids [] /Count 0 >>");
    return docrender_test::build_pdf(objects);
}

// A page that ran out fails at once from then on, without a worker's
// call; the document's other pages are drawn by a new worker on the same
// bytes, which opens them again first.
TEST(WorkerClient, APageThatRanOutFailsAtOnceAndTheOthersAreDrawn) {
    worker_client client(DOCRENDER_WORKER_PROGRAM, small_limits());
    const std::string pdf = pages_around_a_doubled_node(40);
    ASSERT_EQ(load_in(client, pdf).verdict, load_verdict::loaded);
    worker_page_ref first, second, again;
    page_facts facts;
    ASSERT_EQ(client.open_page(0, first, facts).outcome, call_outcome::answered);
    EXPECT_EQ(facts.width, 300);
    EXPECT_EQ(facts.height, 400);
    const std::uint64_t first_worker = first.worker;

    const call_result ran_out = client.open_page(1, second, facts);
    EXPECT_EQ(ran_out.outcome, call_outcome::out_of_time);
    EXPECT_TRUE(ran_out.page_load);
    EXPECT_NE(ran_out.detail.find("ran out of CPU time"), std::string::npos) << ran_out.detail;
    EXPECT_EQ(client.failure_of(1), page_failure::load_time);
    EXPECT_TRUE(no_child_left()) << "the worker that ran out is ended and reaped";
    const call_result at_once = client.open_page(1, again, facts);
    EXPECT_EQ(at_once.outcome, call_outcome::out_of_time);
    EXPECT_EQ(at_once.detail, "it ran out before");
    EXPECT_TRUE(no_child_left()) << "no worker was started for it";

    std::string error;
    std::unique_ptr<page_pixels> pixels = page_pixels::make(30 * 40 * 4, &error);
    ASSERT_NE(pixels, nullptr) << error;
    worker_protocol::request geometry;
    geometry.width = 30;
    geometry.height = 40;
    geometry.stride = 120;
    geometry.color = 0xFF0000FF;
    const call_result drawn = client.draw(0, first, geometry, pixels->fd());
    ASSERT_EQ(drawn.outcome, call_outcome::answered) << drawn.detail;
    EXPECT_NE(first.worker, first_worker) << "opened again in the new worker";
    // An empty page: the blue background, drawn by the worker into the
    // file this process maps.
    EXPECT_EQ(pixels->data()[0], 255);
    EXPECT_EQ(pixels->data()[2], 0);
}

// The library finds the program beside the file its code was loaded from:
// here, the test program itself.
TEST(WorkerProgram, IsLookedForBesideTheRenderersCode) {
    set_worker_program_for_testing("");
    const std::string path = worker_program_path();
    set_worker_program_for_testing(DOCRENDER_WORKER_PROGRAM);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    const std::string suffix = std::string("/") + kWorkerProgramName;
    ASSERT_GT(path.size(), suffix.size());
    EXPECT_EQ(path.substr(path.size() - suffix.size()), suffix);
}

}  // namespace
}  // namespace quenz_app_docrender
