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
//       on 2) and DIRECTORY/leaked (at 4 and at 20, inherited by whatever
//       it starts), loads and draws PDF's first page, and
//       prints its worker's descriptors: "fd N TARGET".
//   docrender_host scene NAME ...
//       The hostile hosts' scenes (hostile_hosts.h).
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
#include "host_support.h"
#include "hostile_hosts.h"

// ThreadSanitizer's options of the host (read only where it runs): by
// default it ends a child of a multi-threaded fork that starts a thread,
// and the renderer of a forked host starts its own, by design, as the
// hostile hosts' prefork and child-frees-image scenes do.
extern "C" const char* __tsan_default_options() {
    return "die_after_fork=0";
}

// Every kill() of the process, the library's included (the program exports
// its symbols): the renderer is to make none while it may signal through
// pidfds. The host's own signals go by the system call.
extern "C" int kill(pid_t pid, int number) noexcept {
    if (number != 0) docrender_host::note_kill(pid);
    return static_cast<int>(syscall(SYS_kill, pid, number));
}

namespace {

using namespace docrender_host;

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
    if (!kills().empty()) fail(std::to_string(kills().size()) + " calls of kill()");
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
    // Just above the worker's own four, and far above them.
    const std::string leaked = directory + "/leaked";
    const int opened = open(leaked.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (opened < 0 || dup2(opened, 4) != 4 || dup2(opened, 20) != 20) fail("no descriptors 4 and 20");
    if (opened != 4 && opened != 20) close(opened);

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
    if (args.size() >= 2 && args[0] == "scene") return hostile_host(args[1], {args.begin() + 2, args.end()});
    std::fprintf(
        stderr,
        "usage: docrender_host children PDF HOW | killed PDF | descriptors PDF DIRECTORY | scene NAME ...\n");
    return 2;
}
