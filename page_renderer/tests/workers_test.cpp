// The documents' workers, black box: one worker a loaded document, ended
// with it; a worker killed or stopped from outside fails the call that
// finds it so and the next call draws in a new one; one worker draws on
// however much CPU its calls add up to; nothing grows over many loads.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "pdf_fixture.h"
#include "scoped_env.h"
#include "test_support.h"
#include "test_wait.h"

namespace docrender_test {
namespace {

// This process's open descriptors (the directory's own among them).
int open_descriptors() {
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = readdir(fds))
        if (entry->d_name[0] != '.') ++count;
    closedir(fds);
    return count;
}

// This process's resident memory in KiB.
long resident_kib() {
    const std::string status = read_file("/proc/self/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

bool no_child_left() {
    int status = 0;
    return waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

TEST(Workers, EachLoadedDocumentHasItsOwnWorkerUntilItIsFreed) {
    EXPECT_TRUE(child_processes().empty());
    doc_ptr a = load_pdf(coloured_rectangles_pdf());
    doc_ptr b = load_pdf(pages_pdf(3));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(child_processes().size(), 2u);
    doc_ptr never_loaded(QuenzAppDocRenderNewDoc(0));
    EXPECT_EQ(child_processes().size(), 2u) << "a document that is not loaded has none";
    a.reset();
    EXPECT_EQ(child_processes().size(), 1u);
    b.reset();
    EXPECT_TRUE(no_child_left());
}

// Killed between two calls, by a signal a user or the system could send:
// the next call fails with -14, "the renderer's worker ended", and the
// call after it draws the same page in a new worker; the document's other
// pages too. Neither signal reaches the caller's process.
TEST(Workers, AKilledWorkerFailsTheCallThatFindsItGoneAndTheNextDraws) {
    for (const int signal_number : {SIGKILL, SIGSEGV}) {
        SCOPED_TRACE("signal " + std::to_string(signal_number));
        auto [doc, page] = load_first_page(coloured_rectangles_pdf());
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(render(page.get(), 595, 842).at(150, 150).is(255, 0, 0));
        const std::vector<int> workers = child_processes();
        ASSERT_EQ(workers.size(), 1u);
        ASSERT_EQ(kill(workers[0], signal_number), 0);

        const std::string log_before = todays_log();
        EXPECT_EQ(QuenzAppDocRenderGetBitMap(page.get(), 0, 0, 595, 842, 0, 0xFFFFFFFF), nullptr);
        EXPECT_EQ(QuenzAppDocRenderGetLastError(), QUENZ_APP_DOCRENDER_ERR_WORKER_ENDED);
        EXPECT_STREQ(QuenzAppDocRenderGetErrorMessage(QUENZ_APP_DOCRENDER_ERR_WORKER_ENDED),
                     "the renderer's worker ended");
        const std::string log = todays_log().substr(log_before.size());
        EXPECT_NE(
            log.find("page 1: the renderer's worker ended (ended by signal " + std::to_string(signal_number)),
            std::string::npos)
            << log;
        EXPECT_TRUE(no_child_left() || child_processes().empty()) << "the killed worker is reaped";

        EXPECT_TRUE(render(page.get(), 595, 842).at(150, 150).is(255, 0, 0)) << "a new worker draws it";
        EXPECT_EQ(child_processes().size(), 1u);
        page_ptr again(QuenzAppDocRenderGetPage(doc.get(), 0));
        ASSERT_NE(again, nullptr);
        EXPECT_TRUE(render(again.get(), 298, 421).at(75, 75).is(255, 0, 0));
    }
    EXPECT_TRUE(no_child_left());
}

// Two hundred documents loaded, drawn and freed in one process: no worker
// is left, and neither the descriptors nor the resident memory grow (a
// leak of a memory file or of a mapping a load would show as either).
TEST(Workers, NothingIsLeftBehindOverManyLoads) {
    const std::string pdf = signed_field_pdf();
    auto round = [&] {
        auto [doc, page] = load_first_page(pdf);
        ASSERT_NE(page, nullptr);
        const bmp_image image = render(page.get(), 298, 421);
        ASSERT_TRUE(image.at(87, 83).is(255, 0, 0));
    };
    // The first rounds settle the allocator and the log.
    for (int i = 0; i < 20; ++i) round();
    const int descriptors = open_descriptors();
    const long resident = resident_kib();
    for (int i = 0; i < 200; ++i) round();
    EXPECT_TRUE(no_child_left());
    EXPECT_EQ(open_descriptors(), descriptors);
    // A page image alone is 500 KB here: a leak of one a round would be
    // 100 MB.
    EXPECT_LT(resident_kib() - resident, 4096) << "KiB grown over 200 loads";
}

// The worker's CPU time so far, in clock ticks (/proc/PID/stat, utime and
// stime).
long cpu_ticks(int pid) {
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    if (end == std::string::npos) return -1;
    std::istringstream fields(stat.substr(end + 1));
    std::string field;
    long user = 0, system = 0;
    for (int number = 3; number <= 15 && fields >> field; ++number) {
        if (number == 14) user = std::atol(field.c_str());
        if (number == 15) system = std::atol(field.c_str());
    }
    return user + system;
}

// A worker stopped between two calls (SIGSTOP, as a debugger or a job's
// Ctrl-Z would) uses no CPU: the next call, a drawing or a page's loading,
// runs into the wall-clock backstop, ends the worker and fails with -14.
// That says nothing of the page: asked again, it draws in a new worker.
TEST(Workers, AStoppedWorkerFailsTheCallAndThePageDrawsOnTheNext) {
    const hang_guard guard(std::chrono::seconds(600));
    // Budgets of 200 ms: backstops of 5.8 s.
    const quenz::test::scoped_env load("QUENZ_APP_DOCRENDER_LOAD_CPU_MS", "200");
    const quenz::test::scoped_env draw("QUENZ_APP_DOCRENDER_DRAW_CPU_MS", "200");
    auto [doc, page] = load_first_page(coloured_rectangles_pdf());
    ASSERT_NE(page, nullptr);
    for (const bool drawing : {true, false}) {
        SCOPED_TRACE(drawing ? "a drawing" : "a page's loading");
        const std::vector<int> workers = child_processes();
        ASSERT_EQ(workers.size(), 1u);
        ASSERT_EQ(kill(workers[0], SIGSTOP), 0);

        const std::string log_before = todays_log();
        const auto began = std::chrono::steady_clock::now();
        if (drawing) {
            EXPECT_EQ(QuenzAppDocRenderGetBitMap(page.get(), 0, 0, 595, 842, 0, 0xFFFFFFFF), nullptr);
        } else {
            EXPECT_EQ(QuenzAppDocRenderGetPage(doc.get(), 0), nullptr);
        }
        EXPECT_EQ(QuenzAppDocRenderGetLastError(), QUENZ_APP_DOCRENDER_ERR_WORKER_ENDED);
        // The backstop and a generous margin, not a speed target.
        EXPECT_LT(std::chrono::steady_clock::now() - began,
                  std::chrono::seconds(40) * quenz::test::slowdown());
        const std::string log = todays_log().substr(log_before.size());
        EXPECT_NE(log.find("page 1: the renderer's worker ended (ran out of wall-clock time"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("stopped or starved"), std::string::npos) << log;
        EXPECT_TRUE(no_child_left()) << "the stopped worker is ended and reaped";

        if (drawing) {
            EXPECT_TRUE(render(page.get(), 595, 842).at(150, 150).is(255, 0, 0)) << "drawn in a new worker";
        } else {
            page_ptr again(QuenzAppDocRenderGetPage(doc.get(), 0));
            ASSERT_NE(again, nullptr) << QuenzAppDocRenderGetLastError();
            EXPECT_TRUE(render(again.get(), 298, 421).at(75, 75).is(255, 0, 0));
        }
    }
}

// The worker's own CPU limit, which ends it should the renderer be gone,
// is set before each call to the call's backstop beyond what the worker
// has used so far: a worker that draws one page many times, each drawing
// well within its budget of 1 s (a backstop of 2 s of CPU), uses many
// times that in all and draws on. Counted by the worker's CPU time, not
// timed.
TEST(Workers, ManyDrawingsOfOneDocumentAddUpPastTheBackstopOfOne) {
    // Type3 glyphs doubled this deep: some 55 ms of CPU a drawing, a
    // twentieth of its budget.
    constexpr int kLevels = 12;
    const hang_guard guard(std::chrono::seconds(600));
    const quenz::test::scoped_env draw("QUENZ_APP_DOCRENDER_DRAW_CPU_MS", "1000");
    doc_ptr doc = load_pdf(doubled_content_pdf(doubled_content::type3, kLevels));
    ASSERT_NE(doc, nullptr);
    page_ptr page(QuenzAppDocRenderGetPage(doc.get(), 1));
    ASSERT_NE(page, nullptr);
    const std::vector<int> workers = child_processes();
    ASSERT_EQ(workers.size(), 1u);
    const long ticks_per_second = sysconf(_SC_CLK_TCK);
    // 4 s: the backstop of one call, the second the limit is rounded up
    // by, and one more.
    int drawings = 0;
    while (cpu_ticks(workers[0]) < 4 * ticks_per_second && drawings < 1000) {
        bitmap_ptr bitmap(QuenzAppDocRenderGetBitMap(page.get(), 0, 0, 100, 141, 0, 0xFFFFFFFF));
        ASSERT_NE(bitmap, nullptr) << "drawing " << drawings + 1 << ": " << QuenzAppDocRenderGetLastError();
        ++drawings;
    }
    EXPECT_GE(cpu_ticks(workers[0]), 4 * ticks_per_second) << drawings << " drawings";
    EXPECT_EQ(child_processes(), workers) << "drawn by one worker, never started again";
}

}  // namespace
}  // namespace docrender_test
