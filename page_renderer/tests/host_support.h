// What the renderer's test hosts (host_program.cpp, hostile_hosts.cpp)
// share: their report, one line a step; the processes they look at; the
// renderer's calls as a program makes them, checked.
#ifndef QUENZ_APP_DOCRENDER_TESTS_HOST_SUPPORT_H
#define QUENZ_APP_DOCRENDER_TESTS_HOST_SUPPORT_H

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "QUENZ_APP_DOCRENDER.h"
#include "QUENZ_APP_DOCRENDER_ptr.h"

namespace docrender_host {

using quenz_app_docrender_ptr::bitmap_ptr;
using quenz_app_docrender_ptr::buffer_ptr;
using quenz_app_docrender_ptr::doc_ptr;
using quenz_app_docrender_ptr::page_ptr;

// The report goes to the host's standard output, or where
// report_elsewhere() moved it.
void say(const std::string& line);
// Ends the host with status 1 after "FAIL: what".
[[noreturn]] void fail(const std::string& what);
// Moves the report to a close-on-exec descriptor of its own, away from
// 0 to 2, for a host that closes or reuses its standard streams.
void report_elsewhere();

// Signals by the system call, past the host's own kill() (which counts
// the renderer's).
void send_signal(pid_t pid, int number);
// The processes the renderer signalled by kill() (the host program's
// kill() notes them), in order.
void note_kill(pid_t pid);
std::vector<pid_t> kills();
// A file's text (a process's in /proc among them), what there was of it
// where its process ended during the read (proc_text.h).
std::string read_text(const std::string& path);

// A process's state letter ('R', 'S', 'T', 'Z', ...) and parent; state 0
// when there is no such process.
struct process_state {
    char state = 0;
    pid_t parent = 0;
};
process_state state_of(pid_t pid);
// This process's children but `except`, zombies among them.
std::vector<pid_t> children(const std::vector<pid_t>& except = {});
// The document's one worker (the host fails when there is not one child).
pid_t worker(const std::vector<pid_t>& bystanders = {});

// Waits until `done` holds, for a minute at most.
template <class F>
bool eventually(F done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The renderer started with its log in `directory` at `level` (0 verbose).
QUENZ_APP_DOCRENDER_ENV_st* start_renderer(const std::string& directory, int level = 2);
// The document of the file at `path`, loaded (else the host fails).
doc_ptr load(const std::string& path);
// The document of `bytes`, loaded; null when it does not load.
doc_ptr load_bytes(const std::string& bytes);
page_ptr page_of(QUENZ_APP_DOCRENDER_DOC_st* doc, int index);

// Draws `page` 100 pixels wide: its code, and with 1 whether the red
// square of an honest page of doubled_content_pdf is there.
int draw(QUENZ_APP_DOCRENDER_PAGE_st* page);
// A page of doubled_content_pdf drawn whole (595 x 842); null when it
// cannot be.
bitmap_ptr drawn(QUENZ_APP_DOCRENDER_PAGE_st* page);
// The page's number (from 1) in the length of the bar of such a drawing.
int bar_in(QUENZ_APP_DOCRENDER_BITMAP_st* bitmap);
// The same of a new drawing of `page`, or, when it fails, minus its code
// (never 1 or more).
int bar_of(QUENZ_APP_DOCRENDER_PAGE_st* page);
// An image's BMP bytes, FNV-1a; 0 when it has none.
std::uint64_t hash_of(QUENZ_APP_DOCRENDER_BITMAP_st* bitmap);

void expect_code(int code, int expected, const std::string& what);

// The longest a call may take, by the header: every step of the worker
// it makes, of CPU budget B each, 16 B + 20 s, and 11 s to end the
// worker (`end`, a step of its own, for FreeDoc). The budgets are the
// environment's (the tests'); a page's loading gets up to ten.
enum class step { load, page, draw, end };
std::chrono::milliseconds bound_of(std::initializer_list<step> steps);
// Whether a call that fails with a drawing's code took less than the
// drawing's budget: it failed at once, held against the page, rather than
// drawing again, which takes the budget whole.
bool at_once(std::chrono::steady_clock::duration took);
// Says "WHAT within its bound: yes", or fails, for a call that took
// `took`.
void expect_within(std::chrono::steady_clock::duration took, std::initializer_list<step> steps,
                   const std::string& what);

}  // namespace docrender_host

#endif
