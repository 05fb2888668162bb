// The documents' workers, black box: one worker a loaded document, ended
// with it; a worker killed or stopped from outside fails the call that
// finds it so and the next call draws in a new one; one worker draws on
// however much CPU its calls add up to; the document's memory file is
// sealed; nothing grows over many loads or drawings.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "budgets.h"
#include "pdf_fixture.h"
#include "scoped_env.h"
#include "test_support.h"
#include "test_wait.h"

namespace docrender_test {
namespace {

// The descriptors listed in a /proc directory of descriptors, -1 when it
// cannot be read.
int descriptors_in(const std::string& directory) {
    DIR* fds = opendir(directory.c_str());
    if (fds == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = readdir(fds))
        if (entry->d_name[0] != '.') ++count;
    closedir(fds);
    return count;
}

// This process's open descriptors (the directory's own among them).
int open_descriptors() {
    return descriptors_in("/proc/self/fd");
}

// This process's resident memory in KiB.
long resident_kib() {
    const std::string status = read_file("/proc/self/status");
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

// The open descriptors of process `pid`.
int descriptors_of(int pid) {
    return descriptors_in("/proc/" + std::to_string(pid) + "/fd");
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

// Every drawing passes the worker the memory file of its pixels: the
// worker's descriptors stay as few after many drawings, in files kept for
// the next drawing of their size and in new ones, as after the first.
TEST(Workers, AWorkersDescriptorsStayAsFewOverManyDrawings) {
    if (!reads_worker_descriptors())
        GTEST_SKIP() << "only root reads the descriptors of a worker that is not dumpable";
    auto [doc, page] = load_first_page(coloured_rectangles_pdf());
    ASSERT_NE(page, nullptr);
    const std::vector<int> workers = child_processes();
    ASSERT_EQ(workers.size(), 1u);
    auto draw = [&, &page = page](int round) {
        // Two sizes, whose files the document keeps, and now and then a
        // third, whose file is new.
        const int width = round % 7 == 0 ? 120 + round : 100 + 10 * (round % 2);
        // The red square's middle, at 150, 150 of 595 x 842.
        EXPECT_TRUE(render(page.get(), width, 141).at(width * 150 / 595, 25).is(255, 0, 0))
            << "drawing " << round;
    };
    for (int round = 1; round <= 5; ++round) draw(round);
    const int after_few = descriptors_of(workers[0]);
    ASSERT_GT(after_few, 0);
    for (int round = 6; round <= 100; ++round) draw(round);
    EXPECT_EQ(descriptors_of(workers[0]), after_few);
}

// The document's bytes are one sealed memory file that every worker of
// the document maps: a worker that hostile content took over can neither
// write it nor resize it for the next worker.
TEST(Workers, TheDocumentsMemoryFileIsSealed) {
    if (!reads_worker_descriptors())
        GTEST_SKIP() << "only root reads the descriptors of a worker that is not dumpable";
    const std::string pdf = coloured_rectangles_pdf();
    auto [doc, page] = load_first_page(pdf);
    ASSERT_NE(page, nullptr);
    const std::vector<int> workers = child_processes();
    ASSERT_EQ(workers.size(), 1u);
    // The worker's own descriptor of the document, opened again here.
    const std::string path = "/proc/" + std::to_string(workers[0]) + "/fd/3";
    const int file = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(file, 0) << path << ": " << std::strerror(errno);
    EXPECT_EQ(fcntl(file, F_GET_SEALS), F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    errno = 0;
    EXPECT_EQ(pwrite(file, "%PDF-2.0", 8, 0), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_NE(ftruncate(file, 10), 0);
    EXPECT_NE(ftruncate(file, static_cast<off_t>(pdf.size()) + 4096), 0);
    void* writable = mmap(nullptr, pdf.size(), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    EXPECT_EQ(writable, MAP_FAILED);
    if (writable != MAP_FAILED) munmap(writable, pdf.size());
    std::string bytes(pdf.size(), '\0');
    EXPECT_EQ(pread(file, &bytes[0], bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(bytes, pdf);
    close(file);
    // A new worker reads the same bytes.
    ASSERT_EQ(kill(workers[0], SIGKILL), 0);
    EXPECT_EQ(QuenzAppDocRenderGetBitMap(page.get(), 0, 0, 595, 842, 0, 0xFFFFFFFF), nullptr);
    EXPECT_TRUE(render(page.get(), 595, 842).at(150, 150).is(255, 0, 0));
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
    // 100 MB. A sanitizer's heap holds freed blocks back (its quarantine)
    // and its leak check looks at the heap instead.
#if !defined(QUENZ_SANITIZER_BUILD)
    EXPECT_LT(resident_kib() - resident, 4096) << "KiB grown over 200 loads";
#else
    static_cast<void>(resident);
#endif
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

// A CPU quota of a share of a core for one process, in a control group of
// its own (cgroup v2's cpu.max, else v1's cpu controller), removed again
// once its process has ended. Needs root; `held` says whether it took.
class cpu_quota {
public:
    // `percent` of one core.
    cpu_quota(int pid, int percent) {
        const std::string name = "quenz-starved-" + std::to_string(getpid()) + "-" + std::to_string(pid);
        const std::string unified = "/sys/fs/cgroup/";
        const std::string quota = std::to_string(percent * 1000);
        if (read_file(unified + "cgroup.controllers").find("cpu") != std::string::npos) {
            dir_ = unified + name;
            held_ = mkdir(dir_.c_str(), 0755) == 0 && write_to(dir_ + "/cpu.max", quota + " 100000");
        } else {
            dir_ = "/sys/fs/cgroup/cpu/" + name;
            held_ = mkdir(dir_.c_str(), 0755) == 0 && write_to(dir_ + "/cpu.cfs_period_us", "100000") &&
                    write_to(dir_ + "/cpu.cfs_quota_us", quota);
        }
        held_ = held_ && write_to(dir_ + "/cgroup.procs", std::to_string(pid));
    }
    ~cpu_quota() { rmdir(dir_.c_str()); }
    bool held() const { return held_; }

private:
    static bool write_to(const std::string& path, const std::string& text) {
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        return written;
    }
    std::string dir_;
    bool held_ = false;
};

// A worker the machine starves (held by a CPU quota) but that still runs
// is no stalled worker: past its backstop it draws on until its page runs
// out of its CPU budget, which is held against the page (-12, and at once
// the next time) rather than retried as a stall (-14) on every call. A
// budget of 1 s takes 10 s of wall clock at a tenth of a core, past its
// backstop of 9 s; the tests' budget of 300 ms takes 10 s at 3 %, past
// its backstop of 6.2 s, a worker that by then has used less than a
// twentieth of the call's time (as a machine with sixty busy threads to a
// core leaves it).
TEST(Workers, AStarvedWorkerThatStillRunsRunsOutOfItsBudget) {
    struct row {
        const char* budget_ms;
        int percent;
        std::chrono::milliseconds backstop;
    };
    const row rows[] = {{"1000", 10, std::chrono::milliseconds(9000)},
                        {"300", 3, std::chrono::milliseconds(6200)}};
    const hang_guard guard(std::chrono::seconds(600));
    for (const row& r : rows) {
        SCOPED_TRACE(std::string("a budget of ") + r.budget_ms + " ms at " + std::to_string(r.percent) +
                     " % of a core");
        const quenz::test::scoped_env draw("QUENZ_APP_DOCRENDER_DRAW_CPU_MS", r.budget_ms);
        doc_ptr doc = load_pdf(doubled_content_pdf(doubled_content::type3, 40));
        ASSERT_NE(doc, nullptr);
        page_ptr page(QuenzAppDocRenderGetPage(doc.get(), 1));
        ASSERT_NE(page, nullptr);
        const std::vector<int> workers = child_processes();
        ASSERT_EQ(workers.size(), 1u);
        const cpu_quota quota(workers[0], r.percent);
        if (!quota.held()) GTEST_SKIP() << "no control group can hold the worker to a CPU quota here";

        const std::string log_before = todays_log();
        const auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(QuenzAppDocRenderGetBitMap(page.get(), 0, 0, 595, 842, 0, 0xFFFFFFFF), nullptr);
        EXPECT_EQ(QuenzAppDocRenderGetLastError(), QUENZ_APP_DOCRENDER_ERR_PAGE_DRAW_TIME);
        // Starved past its backstop, as the quota makes sure.
        EXPECT_GE(std::chrono::steady_clock::now() - began, r.backstop);
        const std::string log = todays_log().substr(log_before.size());
        EXPECT_NE(log.find("ran out of CPU time"), std::string::npos) << log;
        EXPECT_EQ(log.find("stopped or starved"), std::string::npos) << log;
        EXPECT_TRUE(no_child_left());

        const auto again = std::chrono::steady_clock::now();
        EXPECT_EQ(QuenzAppDocRenderGetBitMap(page.get(), 0, 0, 595, 842, 0, 0xFFFFFFFF), nullptr);
        EXPECT_EQ(QuenzAppDocRenderGetLastError(), QUENZ_APP_DOCRENDER_ERR_PAGE_DRAW_TIME);
        EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(5) * quenz::test::slowdown())
            << "held against the page, not tried again";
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
    // twentieth of its budget (both times the build's slowdown).
    constexpr int kLevels = 12;
    const hang_guard guard(std::chrono::seconds(600));
    const quenz::test::scoped_env draw(kDrawBudget, scaled_ms(1000).c_str());
    doc_ptr doc = load_pdf(doubled_content_pdf(doubled_content::type3, kLevels));
    ASSERT_NE(doc, nullptr);
    page_ptr page(QuenzAppDocRenderGetPage(doc.get(), 1));
    ASSERT_NE(page, nullptr);
    const std::vector<int> workers = child_processes();
    ASSERT_EQ(workers.size(), 1u);
    const long ticks_per_second = sysconf(_SC_CLK_TCK);
    // The backstop of one call (twice the budget), the second the limit is
    // rounded up by, and one more: 4 s in a bare run.
    const long enough = (2 * worker_slowdown() + 2) * ticks_per_second;
    int drawings = 0;
    while (cpu_ticks(workers[0]) < enough && drawings < 1000) {
        bitmap_ptr bitmap(QuenzAppDocRenderGetBitMap(page.get(), 0, 0, 100, 141, 0, 0xFFFFFFFF));
        ASSERT_NE(bitmap, nullptr) << "drawing " << drawings + 1 << ": " << QuenzAppDocRenderGetLastError();
        ++drawings;
    }
    EXPECT_GE(cpu_ticks(workers[0]), enough) << drawings << " drawings";
    EXPECT_EQ(child_processes(), workers) << "drawn by one worker, never started again";
}

}  // namespace
}  // namespace docrender_test
