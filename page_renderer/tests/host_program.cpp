// A host of the renderer for the tests of what hosts differ in
// (hosts_test.cpp): how they treat their children, a host killed while its
// worker draws or is stopped, a host whose standard error is closed. It
// links the renderer's library as a program does, and says on standard
// output what it sees, one line a step.
//
//   docrender_host children PDF HOW
//       HOW: "default", "ignored" (SIGCHLD ignored), "nocldwait"
//       (SA_NOCLDWAIT) or "reaped" (a thread waits for any child). PDF:
//       three pages, the second's drawing running out of its budget (the
//       CPU budgets of the environment). Its worker killed from outside
//       and reaped by the host (not by the renderer) fails the next
//       drawing with -14 and the one after draws; the hostile drawing
//       fails -12, the third page draws; the document is freed after its
//       worker was reaped again. As pid 1 of a PID namespace of its own
//       (where it may set the next pid), a bystander takes each dead
//       worker's pid first, and must live on. The renderer never calls
//       kill(): every signal goes through the worker's pidfd.
//   docrender_host killed PDF
//       Loads PDF in a thread that then ends, draws its first page (the
//       worker outlives that thread), prints "worker PID" and "drawing",
//       and draws its second page until it is killed.
//   docrender_host descriptors PDF DIRECTORY
//       Closes its standard error, opens DIRECTORY/on-stderr (which lands
//       on 2) and DIRECTORY/leaked (at 20, inherited by whatever it
//       starts), loads and draws PDF's first page, and prints its
//       worker's descriptors: "fd N TARGET".
//
// Exit status 0: every step went as expected; 1: a step did not (a line
// "FAIL: ..." says which); 2: usage or a file missing.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QUENZ_APP_DOCRENDER.h"
#include "QUENZ_APP_DOCRENDER_ptr.h"

using quenz_app_docrender_ptr::bitmap_ptr;
using quenz_app_docrender_ptr::buffer_ptr;
using quenz_app_docrender_ptr::doc_ptr;
using quenz_app_docrender_ptr::page_ptr;

namespace {

std::atomic<int> g_kills{0};

}  // namespace

// Every kill() of the process, the library's included (the program exports
// its symbols): the renderer is to make none. The host's own signals go by
// the system call.
extern "C" int kill(pid_t pid, int number) noexcept {
    if (number != 0) g_kills.fetch_add(1);
    return static_cast<int>(syscall(SYS_kill, pid, number));
}

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::printf("FAIL: %s\n", what.c_str());
    std::fflush(stdout);
    std::_Exit(1);
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void send_signal(pid_t pid, int number) {
    syscall(SYS_kill, pid, number);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A process's state letter ('R', 'S', 'T', 'Z', ...) and parent; state 0
// when there is no such process.
struct process_state {
    char state = 0;
    pid_t parent = 0;
};

process_state state_of(pid_t pid) {
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    process_state found;
    if (end == std::string::npos) return found;
    std::istringstream fields(stat.substr(end + 1));
    std::string state;
    fields >> state >> found.parent;
    found.state = state.empty() ? 0 : state[0];
    return found;
}

// This process's children but `except`.
std::vector<pid_t> children(const std::vector<pid_t>& except = {}) {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    while (const dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const pid_t pid = std::atoi(entry->d_name);
        bool excepted = false;
        for (const pid_t other : except) excepted = excepted || other == pid;
        if (!excepted && state_of(pid).parent == getpid()) found.push_back(pid);
    }
    closedir(proc);
    return found;
}

// The document's one worker.
pid_t worker(const std::vector<pid_t>& bystanders = {}) {
    const std::vector<pid_t> found = children(bystanders);
    if (found.size() != 1) fail(std::to_string(found.size()) + " children where the worker should be");
    return found[0];
}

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

doc_ptr load(const std::string& path) {
    const std::string bytes = read_text(path);
    if (bytes.empty()) {
        std::fprintf(stderr, "docrender_host: no %s\n", path.c_str());
        std::_Exit(2);
    }
    doc_ptr doc(QuenzAppDocRenderNewDoc(0));
    if (!doc || QuenzAppDocRenderLoadDoc(doc.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                         bytes.size(), nullptr) != 1)
        fail("the document did not load: " + std::to_string(QuenzAppDocRenderGetLastError()));
    return doc;
}

page_ptr page_of(QUENZ_APP_DOCRENDER_DOC_st* doc, int index) {
    page_ptr page(QuenzAppDocRenderGetPage(doc, index));
    if (!page)
        fail("page " + std::to_string(index + 1) +
             " did not load: " + std::to_string(QuenzAppDocRenderGetLastError()));
    return page;
}

// Draws `page` 100 pixels wide: its code, and with 1 whether the red
// square of an honest page is there.
int draw(QUENZ_APP_DOCRENDER_PAGE_st* page) {
    bitmap_ptr bitmap(QuenzAppDocRenderGetBitMap(page, 0, 0, 100, 141, 0, 0xFFFFFFFF));
    if (!bitmap) return QuenzAppDocRenderGetLastError();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (QuenzAppDocRenderBitMapGetBuffer(bitmap.get(), 1, &buffer, &size) != 1) fail("no BMP");
    buffer_ptr owned(buffer);
    // Rows top down behind a 54-byte header, 4 bytes a pixel (B, G, R, A):
    // the red square covers (25, 25).
    const unsigned char* red = buffer + 54 + (25 * 100 + 25) * 4;
    if (size < 54 + 100 * 141 * 4 || red[2] < 247 || red[1] > 8 || red[0] > 8) fail("no red square");
    return QUENZ_APP_DOCRENDER_OK;
}

void expect_code(int code, int expected, const std::string& what) {
    if (code != expected)
        fail(what + ": " + std::to_string(code) + " where " + std::to_string(expected) + " was due");
    say(what + ": " + std::to_string(code));
}

// How the host treats its children.
void treat_children(const std::string& how) {
    if (how == "default") return;
    if (how == "ignored") {
        signal(SIGCHLD, SIG_IGN);
    } else if (how == "nocldwait") {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        action.sa_flags = SA_NOCLDWAIT;
        sigaction(SIGCHLD, &action, nullptr);
    } else if (how == "reaped") {
        std::thread([] {
            for (;;) {
                int status = 0;
                if (waitpid(-1, &status, 0) < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }).detach();
    } else {
        std::fprintf(stderr, "docrender_host: children HOW is default, ignored, nocldwait or reaped\n");
        std::_Exit(2);
    }
}

// Whether this host may choose the pid of its next child: pid 1 of a PID
// namespace it owns.
bool chooses_pids() {
    return getpid() == 1 && access("/proc/sys/kernel/ns_last_pid", W_OK) == 0;
}

// A process that waits for ever, given `pid` (which the kernel frees a
// moment after the process it named is gone).
pid_t bystander_at(pid_t pid) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        {
            std::ofstream last("/proc/sys/kernel/ns_last_pid");
            last << pid - 1;
        }
        const pid_t child = fork();
        if (child == 0) {
            for (;;) pause();
        }
        if (child == pid) return child;
        send_signal(child, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    fail("no bystander got pid " + std::to_string(pid));
}

void expect_alive(pid_t bystander) {
    const char state = state_of(bystander).state;
    if (state == 0 || state == 'Z' || state == 'X')
        fail("the bystander " + std::to_string(bystander) + " died");
}

// Kills the worker from outside and waits until the host has reaped it (a
// host that does not reap leaves it a zombie for the renderer to reap);
// then, where the host chooses pids, a bystander takes its pid.
pid_t kill_worker(const std::string& how, std::vector<pid_t>& bystanders) {
    const pid_t dead = worker(bystanders);
    send_signal(dead, SIGKILL);
    const bool reaped_by_host = how != "default";
    if (!eventually([&] {
            if (!reaped_by_host) return state_of(dead).state == 'Z';
            return access(("/proc/" + std::to_string(dead)).c_str(), F_OK) != 0;
        }))
        fail("the killed worker was not reaped");
    if (!reaped_by_host || !chooses_pids()) return 0;
    bystanders.push_back(bystander_at(dead));
    say("a bystander has the dead worker's pid " + std::to_string(dead));
    return bystanders.back();
}

int children_host(const std::string& pdf, const std::string& how) {
    treat_children(how);
    say(chooses_pids() ? "bystanders: yes" : "bystanders: no");
    QUENZ_APP_DOCRENDER_ENV_st* env = QuenzAppDocRenderEnvInit(nullptr);
    std::vector<pid_t> bystanders;
    {
        doc_ptr doc = load(pdf);
        page_ptr first = page_of(doc.get(), 0);
        expect_code(draw(first.get()), QUENZ_APP_DOCRENDER_OK, "first drawing");

        // The renderer finds the worker gone at its next call.
        const pid_t taken = kill_worker(how, bystanders);
        expect_code(draw(first.get()), QUENZ_APP_DOCRENDER_ERR_WORKER_ENDED, "drawing after the kill");
        if (taken != 0) expect_alive(taken);
        expect_code(draw(first.get()), QUENZ_APP_DOCRENDER_OK, "drawing in a new worker");

        // The renderer ends a worker that runs out, and reaps it or lets
        // the host.
        page_ptr hostile = page_of(doc.get(), 1);
        expect_code(draw(hostile.get()), QUENZ_APP_DOCRENDER_ERR_PAGE_DRAW_TIME, "hostile drawing");
        page_ptr third = page_of(doc.get(), 2);
        expect_code(draw(third.get()), QUENZ_APP_DOCRENDER_OK, "third page");
        const pid_t last = worker(bystanders);
        if (!eventually([&] { return children(bystanders).size() == 1; }))
            fail("the worker that ran out is left behind");

        // Freeing the document ends a worker the host has reaped already.
        third.reset();
        hostile.reset();
        first.reset();
        const pid_t taken_last = kill_worker(how, bystanders);
        doc.reset();
        if (taken_last != 0) expect_alive(taken_last);
        if (!eventually([&] { return children(bystanders).empty(); }))
            fail("worker " + std::to_string(last) + " is left behind");
    }
    QuenzAppDocRenderEnvUnInit(env);
    for (const pid_t bystander : bystanders) expect_alive(bystander);
    say("bystanders alive: " + std::to_string(bystanders.size()));
    if (g_kills.load() != 0) fail(std::to_string(g_kills.load()) + " calls of kill()");
    for (const pid_t bystander : bystanders) send_signal(bystander, SIGKILL);
    say("OK");
    return 0;
}

int killed_host(const std::string& pdf) {
    QUENZ_APP_DOCRENDER_ENV_st* env = QuenzAppDocRenderEnvInit(nullptr);
    doc_ptr doc;
    // The worker's parent, to the kernel, is a thread: this one ends.
    std::thread([&] { doc = load(pdf); }).join();
    const pid_t started = worker();
    page_ptr first = page_of(doc.get(), 0);
    expect_code(draw(first.get()), QUENZ_APP_DOCRENDER_OK, "drawing after the loading thread ended");
    if (worker() != started) fail("the worker was started again");
    say("worker " + std::to_string(started));
    page_ptr hostile = page_of(doc.get(), 1);
    say("drawing");
    const int code = draw(hostile.get());
    fail("the hostile drawing ended: " + std::to_string(code));
    QuenzAppDocRenderEnvUnInit(env);
}

int descriptors_host(const std::string& pdf, const std::string& directory) {
    close(2);
    const std::string on_stderr = directory + "/on-stderr";
    if (open(on_stderr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600) != 2) fail("the file did not land on 2");
    const std::string leaked = directory + "/leaked";
    const int opened = open(leaked.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (opened < 0 || fcntl(opened, F_DUPFD, 20) != 20) fail("no descriptor 20");
    close(opened);

    QUENZ_APP_DOCRENDER_ENV_st* env = QuenzAppDocRenderEnvInit(nullptr);
    {
        doc_ptr doc = load(pdf);
        page_ptr first = page_of(doc.get(), 0);
        expect_code(draw(first.get()), QUENZ_APP_DOCRENDER_OK, "drawing");
        const std::string fds = "/proc/" + std::to_string(worker()) + "/fd";
        DIR* listing = opendir(fds.c_str());
        if (listing == nullptr) fail("no " + fds);
        while (const dirent* entry = readdir(listing)) {
            if (entry->d_name[0] == '.') continue;
            char target[4096];
            const ssize_t length = readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
            if (length < 0) continue;
            target[length] = '\0';
            say(std::string("fd ") + entry->d_name + " " + target);
        }
        closedir(listing);
    }
    QuenzAppDocRenderEnvUnInit(env);
    say("OK");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "children") return children_host(args[1], args[2]);
    if (args.size() == 2 && args[0] == "killed") return killed_host(args[1]);
    if (args.size() == 3 && args[0] == "descriptors") return descriptors_host(args[1], args[2]);
    std::fprintf(stderr, "usage: docrender_host children PDF HOW | killed PDF | descriptors PDF DIRECTORY\n");
    return 2;
}
