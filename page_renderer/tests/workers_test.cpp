// The documents' workers, black box: one worker a loaded document, ended
// with it; a worker killed from outside fails the call that finds it gone
// and the next call draws in a new one; nothing grows over many loads.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "pdf_fixture.h"
#include "test_support.h"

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

}  // namespace
}  // namespace docrender_test
