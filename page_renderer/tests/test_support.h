// Helpers of the renderer's black-box tests (through the exported
// interface only).
#ifndef QUENZ_APP_DOCRENDER_TESTS_TEST_SUPPORT_H
#define QUENZ_APP_DOCRENDER_TESTS_TEST_SUPPORT_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QUENZ_APP_DOCRENDER.h"
#include "QUENZ_APP_DOCRENDER_ptr.h"
#include "test_wait.h"

namespace docrender_test {

using quenz_app_docrender_ptr::bitmap_ptr;
using quenz_app_docrender_ptr::buffer_ptr;
using quenz_app_docrender_ptr::doc_ptr;
using quenz_app_docrender_ptr::page_ptr;

// The environment every test of the process shares: started once with the
// log in a temp directory (never the system's log directory).
struct shared_environment {
    QUENZ_APP_DOCRENDER_ENV_st* env = nullptr;
    std::string log_directory;
    // EnvGetConfig before the first EnvInit of the process.
    int default_level = -100;
    std::string default_directory;
};
const shared_environment& shared_env();

// Today's name stem of this process's log files ("<log directory>/
// QUENZ_APP_DOCRENDER_<date>_<pid>"): every start of the environment
// restarts the logger, which then counts on ("(0)", "(1)", ...).
std::string todays_log_stem();
// All the lines of this process's log, oldest file first, whatever their
// files' dates.
std::string todays_log();

// The WARN and ERROR lines of `log`.
std::string warnings_in(const std::string& log);

// A loaded PDF document, or null (the test fails with the code and what
// the load logged of it).
doc_ptr load_pdf(const std::string& bytes, const char* password = nullptr);

// A loaded PDF document and its first page; the page is null when either
// could not be had.
struct first_page {
    doc_ptr doc;
    page_ptr page;
};
first_page load_first_page(const std::string& bytes);

struct pixel {
    int b, g, r, a;
    bool is(int red, int green, int blue, int tolerance = 8) const;
};

// A rendered image as BMP bytes, read back for pixel checks.
struct bmp_image {
    std::string bytes;
    int width = 0;
    int height = 0;
    pixel at(int x, int y) const;
};

// A page's width and height as the renderer answers them.
struct page_size {
    int width = 0;
    int height = 0;
};
page_size size_of(QUENZ_APP_DOCRENDER_PAGE_st* page);

// Renders `page` with position and background as given (format 1).
bmp_image render(QUENZ_APP_DOCRENDER_PAGE_st* page, int width, int height, int x = 0, int y = 0,
                 unsigned long color = 0xFFFFFFFFul, int alpha = 0);

// Ends the process with a failure when the test has not finished by the
// deadline: a rendering that hangs cannot be joined, so the hang becomes a
// failure instead of a stuck test. The deadline is far beyond what the
// test takes; it is not a speed target.
class hang_guard {
public:
    // `deadline` of a bare run, times the tests' slowdown (test_wait.h).
    explicit hang_guard(std::chrono::seconds bare)
        : watcher_([this, deadline = bare * quenz::test::slowdown()] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!done_cv_.wait_for(lock, deadline, [this] { return done_; })) {
                  std::fprintf(stderr, "the test hung for %lld s\n",
                               static_cast<long long>(deadline.count()));
                  std::_Exit(1);
              }
          }) {}
    ~hang_guard() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_one();
        watcher_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread watcher_;
};

// The processes this process started that still run or wait to be
// reaped: the documents' workers.
std::vector<int> child_processes();

// Whether this process may read a worker's descriptors in /proc: the worker
// is not dumpable, so only a privileged host may.
bool reads_worker_descriptors();

std::uint32_t u32_at(const std::string& bytes, size_t offset);
std::int32_t i32_at(const std::string& bytes, size_t offset);

}  // namespace docrender_test

#endif
