// What hosts differ in, each a host program of its own (host_program.cpp,
// unload_host.cpp) so that this process is not changed: hosts that ignore
// SIGCHLD or reap their children themselves, where a dead worker's pid may
// be another process's by the time the renderer ends it; hosts killed
// while their worker draws or is stopped; a host whose descriptor 2 is a
// file it opened; a host that unloads the library; and the table of hosts
// that live further off a plain program's ways (hostile_hosts.h).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "budgets.h"
#include "pdf_fixture.h"
#include "proc_text.h"
#include "test_wait.h"

extern char** environ;

namespace docrender_test {
namespace {

using std::chrono::milliseconds;
using steady = std::chrono::steady_clock;

// A host program started with `args`, its standard output read line by
// line; the environment's budgets replaced by `budgets`, which may set
// other variables too ("NAME=VALUE", in place of the environment's own).
class host_run {
public:
    host_run(const std::vector<std::string>& args, const std::vector<std::string>& budgets) {
        const auto set_here = [&](const char* variable) {
            for (const std::string& budget : budgets)
                if (std::strncmp(variable, budget.c_str(), budget.find('=') + 1) == 0) return true;
            return false;
        };
        std::vector<std::string> environment;
        for (char** variable = environ; *variable != nullptr; ++variable)
            if (std::strncmp(*variable, "QUENZ_APP_DOCRENDER_", 20) != 0 && !set_here(*variable))
                environment.emplace_back(*variable);
        environment.insert(environment.end(), budgets.begin(), budgets.end());
        std::vector<char*> argv, envp;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        for (const std::string& variable : environment) envp.push_back(const_cast<char*>(variable.c_str()));
        envp.push_back(nullptr);

        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        out_ = out[0];
    }
    ~host_run() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            finish();
        }
        if (out_ >= 0) close(out_);
    }
    host_run(const host_run&) = delete;
    host_run& operator=(const host_run&) = delete;

    pid_t pid() const { return pid_; }
    const std::string& output() const { return output_; }

    // The test's wait bound times the build's slowdown: the host's steps
    // run as slowly as the test's own.
    static std::chrono::milliseconds bound() { return quenz::test::wait_bound() * quenz::test::slowdown(); }

    // Reads until a line starts with `start`, or the output ends, or the
    // bound passes: the line's rest, or none.
    std::optional<std::string> line_starting(const std::string& start) {
        const auto deadline = steady::now() + bound();
        for (;;) {
            std::istringstream lines(output_);
            // Whole lines only: the last may still be on its way.
            for (std::string line; std::getline(lines, line) && lines.good();)
                if (line.compare(0, start.size(), start) == 0) return line.substr(start.size());
            if (!read_some(deadline)) return std::nullopt;
        }
    }
    // Reads to the end, reaps the host: its exit status (-1 when killed).
    // A host still running once the output has ended and the bound has
    // passed hangs: it is killed.
    int finish() {
        const auto deadline = steady::now() + bound();
        while (read_some(deadline)) {
        }
        int status = 0;
        for (;;) {
            if (pid_ <= 0) return -1;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) break;
            if (done < 0 || steady::now() > deadline) {
                output_ += "(the host hung: killed)\n";
                kill_host();
                return -1;
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Kills the host and reaps it.
    void kill_host() {
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    bool read_some(steady::time_point deadline) {
        if (out_ < 0) return false;
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - steady::now()).count();
        if (left <= 0) return false;
        pollfd watch{out_, POLLIN, 0};
        if (poll(&watch, 1, static_cast<int>(left)) <= 0) return false;
        char chunk[4096];
        const ssize_t got = read(out_, chunk, sizeof chunk);
        if (got <= 0) return false;
        output_.append(chunk, static_cast<size_t>(got));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
};

// The fields of /proc/PID/stat after the name: [0] the state letter.
std::vector<std::string> stat_fields(pid_t pid) {
    const std::string stat = docrender_proc::text_of("/proc/" + std::to_string(pid) + "/stat");
    const size_t end = stat.rfind(')');
    std::vector<std::string> fields;
    if (end == std::string::npos) return fields;
    std::istringstream in(stat.substr(end + 1));
    for (std::string field; in >> field;) fields.push_back(field);
    return fields;
}

// A process as it was first seen: ended once its pid names no process, a
// zombie, or another process (started at another time).
struct seen_process {
    pid_t pid;
    std::string started;  // its start time, in clock ticks since boot

    explicit seen_process(pid_t p) : pid(p) {
        const std::vector<std::string> fields = stat_fields(p);
        if (fields.size() > 19) started = fields[19];
    }
    bool ended() const {
        const std::vector<std::string> fields = stat_fields(pid);
        return fields.size() <= 19 || fields[0] == "Z" || fields[0] == "X" || fields[19] != started;
    }
    std::string state() const {
        const std::vector<std::string> fields = stat_fields(pid);
        return fields.empty() ? "" : fields[0];
    }
    // Its CPU time so far, in clock ticks.
    long cpu_ticks() const {
        const std::vector<std::string> fields = stat_fields(pid);
        return fields.size() > 12 ? std::atol(fields[11].c_str()) + std::atol(fields[12].c_str()) : -1;
    }
};

template <class F>
bool eventually(F done, milliseconds bound) {
    const auto deadline = steady::now() + bound;
    while (!done()) {
        if (steady::now() > deadline) return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

// The words that run a program as pid 1 of a PID namespace of its own,
// with a /proc of it, where it may set the pid its next child gets; empty
// where this system allows none.
std::vector<std::string> own_pid_namespace() {
    static const std::vector<std::string> words = [] {
        const std::vector<std::vector<std::string>> tries = {
            {"unshare", "--pid", "--fork", "--mount-proc"},
            {"unshare", "--user", "--map-root-user", "--pid", "--fork", "--mount-proc"},
        };
        for (const auto& prefix : tries) {
            std::string command;
            for (const std::string& word : prefix) command += word + " ";
            command += "sh -c 'echo 1 > /proc/sys/kernel/ns_last_pid' >/dev/null 2>&1";
            if (std::system(command.c_str()) == 0) return prefix;
        }
        return std::vector<std::string>{};
    }();
    return words;
}

// A process's file in /proc read as the process ends, and after: what
// was there, else nothing; never an error that ends the test.
TEST(ProcText, AProcessThatEndsDuringTheReadGivesWhatThereWas) {
    pid_t child = -1;
    char sleep[] = "sleep";
    char long_enough[] = "600";
    char* argv[] = {sleep, long_enough, nullptr};
    ASSERT_EQ(posix_spawnp(&child, sleep, nullptr, nullptr, argv, environ), 0);
    const std::string path = "/proc/" + std::to_string(child) + "/stat";
    const std::string named = std::to_string(child) + " (sleep) ";
    EXPECT_EQ(docrender_proc::text_of(path).substr(0, named.size()), named);
    // Opened while the process ran, read once it has ended and been reaped.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(docrender_proc::text_of(fd), "");
    close(fd);
    EXPECT_EQ(docrender_proc::text_of(path), "");
    // A file that is read whole: every byte, past one read's chunk.
    temp_dir dir("docrender-proc-text");
    std::string long_text;
    for (int i = 0; long_text.size() < 10000; ++i) long_text += std::to_string(i) + "\n";
    ASSERT_TRUE(write_file(dir.path() + "/long.txt", long_text));
    EXPECT_EQ(docrender_proc::text_of(dir.path() + "/long.txt"), long_text);
}

class Hosts : public ::testing::Test {
protected:
    void SetUp() override {
        // Pages 1 and 3 honest, page 2's drawing running out of its budget
        // (600 ms here); for a killed host, drawing for many minutes.
        pdf_ = dir_.path() + "/hostile-drawing.pdf";
        ASSERT_TRUE(write_file(pdf_, doubled_content_pdf(doubled_content::type3, 24)));
        endless_ = dir_.path() + "/endless-drawing.pdf";
        ASSERT_TRUE(write_file(endless_, doubled_content_pdf(doubled_content::type3, 30)));
    }

    temp_dir dir_{"docrender-hosts"};
    std::string pdf_;
    std::string endless_;
};

// The budgets of the hosts' renderer: 300 ms a load and 600 ms a drawing
// in a bare run (budgets.h). A row's own go in its place.
std::vector<std::string> small_budgets() {
    return {budget(kLoadBudget, 300), budget(kDrawBudget, 600)};
}

// A host's variable that turns LeakSanitizer off, keeping the caller's
// other options. It stops a process's threads by the numbers /proc gives
// them; a host that is pid 1 of a namespace under its parent's /proc reads
// numbers of another namespace there, and the check ends in a fatal error
// instead of a report. A build without AddressSanitizer reads nothing of it.
std::string without_leak_check() {
    const char* options = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (options != nullptr && *options ? std::string(options) + ":" : "") +
           "detect_leaks=0";
}

// A worker killed from outside is reaped by the host, not by the renderer;
// its pid may then be another process's. The renderer finds it gone (-14),
// draws in a new worker, ends one that runs out, and frees the document,
// and no other process gets a signal: where the host can hand the dead
// worker's pid to a bystander first, the bystander lives on; everywhere
// the renderer calls no kill().
TEST_F(Hosts, ThatReapTheirChildrenOrIgnoreThemLoseNoProcessToTheRenderer) {
    const std::vector<std::string> in_namespace = own_pid_namespace();
    if (in_namespace.empty()) std::printf("no PID namespace of its own: no bystanders\n");
    for (const bool bystanders : {false, true}) {
        if (bystanders && in_namespace.empty()) continue;
        for (const char* how : {"default", "ignored", "nocldwait", "reaped"}) {
            SCOPED_TRACE(std::string(how) + (bystanders ? ", bystanders" : ""));
            std::vector<std::string> args = bystanders ? in_namespace : std::vector<std::string>{};
            args.insert(args.end(), {DOCRENDER_HOST, "children", pdf_, how});
            host_run host(args, small_budgets());
            ASSERT_GT(host.pid(), 0);
            EXPECT_EQ(host.finish(), 0) << host.output();
            EXPECT_NE(host.output().find("drawing after the kill: -14\n"), std::string::npos)
                << host.output();
            EXPECT_NE(host.output().find("hostile drawing: -12\n"), std::string::npos) << host.output();
            if (bystanders && std::string(how) != "default") {
                EXPECT_NE(host.output().find("bystanders alive: 2\n"), std::string::npos) << host.output();
            }
        }
    }
}

// The host killed while its worker draws, or while the worker is stopped:
// the worker ends with it, though the drawing has minutes of budget left
// and a stopped process runs nothing. The worker was started by a thread
// that ended long before: it lived on while the host did.
TEST_F(Hosts, AKilledHostTakesItsWorkerWithIt) {
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "worker stopped" : "worker drawing");
        host_run host({DOCRENDER_HOST, "killed", endless_}, {"QUENZ_APP_DOCRENDER_DRAW_CPU_MS=600000"});
        ASSERT_GT(host.pid(), 0);
        const std::optional<std::string> pid = host.line_starting("worker ");
        ASSERT_TRUE(pid) << host.output();
        ASSERT_TRUE(host.line_starting("drawing")) << host.output();
        EXPECT_NE(host.output().find("drawing after the loading thread ended: 1\n"), std::string::npos);
        const seen_process worker(std::atoi(pid->c_str()));
        ASSERT_FALSE(worker.ended());
        if (stopped) {
            ASSERT_EQ(kill(worker.pid, SIGSTOP), 0);
            ASSERT_TRUE(eventually([&] { return worker.state() == "T"; }, quenz::test::wait_bound()));
        } else {
            // Drawing: its CPU time grows.
            const long before = worker.cpu_ticks();
            ASSERT_TRUE(
                eventually([&] { return worker.cpu_ticks() > before + 5; }, quenz::test::wait_bound()));
        }
        host.kill_host();
        // Without the parent-death signal the drawing would go on for
        // minutes, the stopped worker for ever.
        EXPECT_TRUE(eventually([&] { return worker.ended(); }, milliseconds(30000) * quenz::test::slowdown()))
            << "worker " << worker.pid << " in state " << worker.state();
        if (!worker.ended()) kill(worker.pid, SIGKILL);
    }
}

// The worker's descriptors are the channel, /dev/null twice and the
// document, nothing else: not the file the host's closed standard error
// let land on 2, not the descriptor it opened without close-on-exec, not
// the pipe that is the host's standard output.
TEST_F(Hosts, TheWorkerGetsNoDescriptorOfTheHost) {
    // The worker is not dumpable: only a privileged host reads its descriptors.
    if (geteuid() != 0) GTEST_SKIP() << "only root reads the descriptors of a worker that is not dumpable";
    host_run host({DOCRENDER_HOST, "descriptors", pdf_, dir_.path()}, small_budgets());
    ASSERT_GT(host.pid(), 0);
    EXPECT_EQ(host.finish(), 0) << host.output();
    std::map<int, std::string> descriptors;
    std::istringstream lines(host.output());
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 3, "fd ") != 0) continue;
        const size_t space = line.find(' ', 3);
        descriptors[std::atoi(line.substr(3, space - 3).c_str())] = line.substr(space + 1);
    }
    ASSERT_EQ(descriptors.size(), 4u) << host.output();
    EXPECT_EQ(descriptors[0].compare(0, 8, "socket:["), 0) << descriptors[0];
    EXPECT_EQ(descriptors[1], "/dev/null");
    EXPECT_EQ(descriptors[2], "/dev/null");
    EXPECT_EQ(descriptors[3], "/memfd:quenz-docrender-document (deleted)");
}

// Hosts that live off a plain program's ways, each a scene of the host
// programs (hostile_hosts.h). Each row says what it expects, the host says
// what it sees: every page drawn is the page asked for, or the call fails
// with its code; the host's files and descriptors stay its own; no child,
// zombies among them, is left; every call the host times ends within what
// the header says a call may take.
TEST_F(Hosts, HostileHostsKeepTheirFilesTheirChildrenAndTheirPages) {
    // Eight honest pages, page n with a bar 5n pixels long.
    const std::string pages = dir_.path() + "/pages.pdf";
    ASSERT_TRUE(write_file(pages, doubled_content_pdf(doubled_content::type3, 3, 8)));
    const std::string other = dir_.path() + "/other.pdf";
    ASSERT_TRUE(write_file(other, pages_pdf(3, 200, 300)));
    // 300,000 pages in less than a byte each.
    const std::string dense = dir_.path() + "/dense.pdf";
    ASSERT_TRUE(write_file(dense, dense_page_list_pdf(300000)));
    ASSERT_LT(read_file(dense).size(), 300000u);
    const std::string& dir = dir_.path();
    const std::vector<std::string> no_budgets;
    // Eight pages like PAGES, of another size and without bars.
    const std::string other_eight = dir_.path() + "/other-eight.pdf";
    ASSERT_TRUE(write_file(other_eight, pages_pdf(8, 200, 300)));
    // Page 2's drawing takes some 1 s of CPU: past a budget of 300 ms,
    // within the worker's own CPU limit (the budget's whole seconds and 2
    // more).
    const std::string late = dir_.path() + "/late-drawing.pdf";
    ASSERT_TRUE(write_file(late, doubled_content_pdf(doubled_content::type3, 18)));
    const std::vector<std::string> late_budget = {budget(kDrawBudget, 300)};
    // Eight pages, the second's drawing running out.
    const std::string hostile8 = dir_.path() + "/hostile-drawing-8.pdf";
    ASSERT_TRUE(write_file(hostile8, doubled_content_pdf(doubled_content::type3, 24, 8)));

    struct scene {
        const char* what;
        std::vector<std::string> args;
        // Beside small_budgets(), in their place where they name the same
        // variable; any other variable is added.
        std::vector<std::string> budgets;
        std::vector<std::string> expected;
        // What the test does while the host runs.
        std::function<void(host_run&)> during;
    };
    const scene scenes[] = {
        // A daemon's way: its standard streams closed before the renderer
        // starts, then 0 to 2 taken for its own files again. The log and
        // the pixels' files of the renderer would have taken them.
        {"standard streams closed, then a read-write log put on 2",
         {DOCRENDER_HOST, "scene", "streams", "dup2-error", pages, other, dir},
         {},
         {"0 to 2 with the renderer started: free", "page 2 after the host's log went to 2: bar 2",
          "a program the host starts gets of the renderer's descriptors: none",
          "descriptor 2 after FreeDoc: the host's log", "the host's log: unchanged", "children left: 0"},
         nullptr},
        // The document's memory file would have been on 0: the next worker
        // would have read the other PDF.
        {"standard streams closed, then another PDF put on 0 and the worker killed",
         {DOCRENDER_HOST, "scene", "streams", "dup2-input", pages, other, dir},
         {},
         {"0 to 2 with the renderer started: free", "page 5 as its worker is found gone: -14",
          "page 5 in a new worker: bar 5", "descriptor 0 after FreeDoc: the host's file", "children left: 0"},
         nullptr},
        // The worker's pidfd would have been on 1: freopen closes it, and
        // FreeDoc the host's new stdout, leaving a zombie.
        {"standard streams closed, then stdout reopened on a file",
         {DOCRENDER_HOST, "scene", "streams", "freopen-output", pages, other, dir},
         {},
         {"0 to 2 with the renderer started: free", "page 2 after stdout was reopened: bar 2",
          "stdout after FreeDoc: writes", "its file: the host's line", "children left: 0"},
         nullptr},
        // A server that loads once and forks its workers.
        {"a prefork parent whose children draw the inherited document",
         {DOCRENDER_HOST, "scene", "prefork", pages, dir},
         {},
         {"children that drew every page right: 4 of 4", "the parent's worker: the same",
          "the parent's image: unchanged", "the parent's page 3 after: bar 3", "children left: 0"},
         nullptr},
        // Freed, the image's file would have gone to the child's pool and
        // been drawn into again.
        {"a child that frees its copy of the parent's image and draws",
         {DOCRENDER_HOST, "scene", "child-frees-image", pages, dir},
         {},
         {"the child drew page 2: yes", "the parent's image: unchanged", "the parent's page 3 after: bar 3",
          "children left: 0"},
         nullptr},
        // A fork while a thread is inside a call copies its locks held.
        {"children forked while a thread draws free what they inherited",
         {DOCRENDER_HOST, "scene", "fork-while-drawing", pages, dir},
         {},
         {"children that freed what they inherited and ended: 20 of 20",
          "the parent's drawings meanwhile: right", "the parent's worker: the same", "children left: 0"},
         nullptr},
        // A container's profile that lists neither call.
        {"pidfd_send_signal and waitid(P_PIDFD) refused by a seccomp filter",
         {DOCRENDER_HOST, "scene", "seccomp", pdf_, dir},
         {},
         {"pidfd_send_signal and waitid(P_PIDFD) refused: EPERM", "page 2, which runs out: -12",
          "its drawing within its bound: yes", "page 3 in a new worker: 1", "FreeDoc within its bound: yes",
          "children left: 0", "signalled by pid: its workers only"},
         nullptr},
        {"a drawing thread cancelled",
         {DOCRENDER_HOST, "scene", "cancel", pdf_, dir},
         {},
         {"the drawing thread: cancelled", "it ran on past the drawing: no",
          "the cancelled drawing within its bound: yes", "page 2 again: -12", "at once: yes", "page 1: 1",
          "children left: 0"},
         nullptr},
        // Under a load budget of 500 ms, walking 300,000 pages takes its
        // worker seconds: a new worker has them to walk again.
        {"300,000 pages in object streams over a PNG predictor",
         {DOCRENDER_HOST, "scene", "dense", dense, dir},
         {budget(kLoadBudget, 500)},
         {"pages: 300000 in", "its last page within its bound: yes",
          "its last page: 599 x 400, its red square", "its last page as its worker is found gone: -14",
          "its last page in a new worker within its bound: yes",
          "its last page in a new worker: 599 x 400, its red square", "children left: 0"},
         nullptr},
        // Stopped, the host cannot end its worker at its budget: the
        // worker's own CPU limit does, a little past it.
        {"a worker out of CPU while its host is stopped",
         {DOCRENDER_HOST, "scene", "stopped", pdf_, dir},
         {budget(kDrawBudget, 1000)},
         {"the drawing while the host was stopped: -12", "the drawing again: -12", "at once: yes",
          "children left: 0"},
         [](host_run& host) {
             const std::optional<std::string> pid = host.line_starting("worker ");
             ASSERT_TRUE(pid) << host.output();
             ASSERT_TRUE(host.line_starting("drawing")) << host.output();
             const seen_process worker(std::atoi(pid->c_str()));
             // Drawing: its CPU time grows.
             const long before = worker.cpu_ticks();
             ASSERT_TRUE(eventually([&] { return worker.cpu_ticks() > before + 5; }, milliseconds(30000)));
             ASSERT_EQ(kill(host.pid(), SIGSTOP), 0);
             // Its CPU limit ends it; it waits then, a zombie, for its host.
             EXPECT_TRUE(eventually([&] { return worker.state() == "Z"; },
                                    milliseconds(60000) * quenz::test::slowdown()))
                 << "worker " << worker.pid << " in state " << worker.state()
                 << " (gone: the host ended it before it was stopped)";
             kill(host.pid(), SIGCONT);
         }},
        {"the worker's dumpable flag",
         {DOCRENDER_HOST, "scene", "dumpable", pages, dir},
         {},
         {"its worker can be dumped: no", "page 2: bar 2", "children left: 0"},
         nullptr},
        {"unloading the library with documents loaded",
         {DOCRENDER_UNLOAD_HOST, DOCRENDER_LIBRARY, pdf_, dir},
         {},
         {"children while loaded: 2", "threads of the library after unloading: 0",
          "descriptors the library left: none", "children left: 0"},
         nullptr},
        {"a limit of 10 descriptors",
         {DOCRENDER_HOST, "scene", "few-descriptors", pages, dir},
         {},
         {"page 1 under a limit of 10: bar 1", "page 3 under a limit of 10: bar 3",
          "the load once the descriptors ran out: 0", "a load once a document is freed: 1",
          "children left: 0"},
         nullptr},

        // Hosts that drop privileges, live in PID namespaces, filter
        // close_range, cancel asynchronously or load from two threads.
        // Their workers started as root, the daemon signals them in vain:
        // closed, their channel ends them (the idle one at once, the
        // drawing one once its page is drawn).
        {"a root daemon that drops to nobody after loading",
         {DOCRENDER_HOST, "scene", "uid-drop", pages, late, dir},
         late_budget,
         {"page 1 as root: 1", "uid after the drop: 65534", "page 2, which runs out, as nobody: -12",
          "its drawing within its bound: yes", "FreeDoc of a document loaded as root within its bound: yes",
          "FreeDoc of a stopped worker within its bound: yes", "page 3 in a new worker: 1",
          "workers started as root still there: 0", "children left: 0"},
         nullptr},
        // Its /proc numbers the workers otherwise than its own namespace.
        {"pid 1 of a PID namespace under its parent's /proc, pidfd_send_signal refused",
         {DOCRENDER_HOST, "scene", "pid-namespace", late, dir},
         {late_budget[0], without_leak_check()},
         {"pidfd_send_signal refused", "page 2, which runs out: -12", "its drawing within its bound: yes",
          "page 3 in a new worker: 1", "FreeDoc within its bound: yes", "children left: 0",
          "signalled by pid: its workers only"},
         nullptr},
        // Told apart by their pids, both pid 1, the child would take its
        // parent's worker and spawn thread for its own.
        {"pid 1 of a PID namespace whose child is pid 1 of its own",
         {DOCRENDER_HOST, "scene", "pid-1-child", pages, dir},
         {without_leak_check()},
         {"drew pages 2 and 5 in a worker of its own: yes", "the parent's worker: the same",
          "the parent's image: unchanged", "the parent's page 3 after: bar 3", "children left: 0"},
         nullptr},
        // ENOSYS, EPERM, and ENOSYS with no /proc mounted, each in a child
        // of the host.
        {"close_range refused by a seccomp filter",
         {DOCRENDER_HOST, "scene", "close-range", pages, dir},
         {},
         {"ENOSYS: close_range refused: ENOSYS", "ENOSYS: the worker's descriptors: 0 1 2 3\n",
          "ENOSYS: page 2: bar 2", "ENOSYS: children left: 0", "EPERM: close_range refused: EPERM",
          "EPERM: the worker's descriptors: 0 1 2 3\n", "EPERM: page 2: bar 2", "EPERM: children left: 0",
          "ENOSYS-without-proc: close_range refused: ENOSYS",
          "ENOSYS-without-proc: the worker's descriptors: 0 1 2 3\n", "ENOSYS-without-proc: page 2: bar 2",
          "ENOSYS-without-proc: children left: 0"},
         nullptr},
        // Of either type, the thread ends as the call returns, not at a
        // later call.
        {"drawing threads cancelled inside the call",
         {DOCRENDER_HOST, "scene", "cancel-within", pages, dir},
         {},
         {"deferred: the drawing thread: cancelled", "deferred: it ran on past the call: no",
          "deferred: page 2 after: bar 2", "asynchronous: the drawing thread: cancelled",
          "asynchronous: it ran on past the call: no", "asynchronous: page 2 after: bar 2",
          "its worker: the same", "children left: 0"},
         nullptr},
        {"two threads loading one document at once",
         {DOCRENDER_HOST, "scene", "racing-loads", pages, dir},
         {},
         {"rounds where one load won, the other got 0, one worker ran: 100 of 100",
          "page 2 of the last: bar 2", "children left: 0"},
         nullptr},
        // The child's workers are numbered on from its parent's: a page
        // opened in the parent's first worker is opened again in the
        // child's, not taken for the child's page of the same id.
        {"a child drawing pages its parent opened and ran out on",
         {DOCRENDER_HOST, "scene", "child-inherits-pages", hostile8, dir},
         {},
         {"page 2 in the parent: -12", "the child's page 3, opened in the parent: bar 3",
          "the child's page 2, which ran out in the parent: -12", "at once in the child: yes",
          "the child's children left: 0", "the child ended: yes", "the parent's page 3 after: bar 3",
          "children left: 0"},
         nullptr},
        // A runtime that recovers from its own faults: the renderer's crash
        // handler gives it the signal and returns with it, every time.
        {"a host that recovers from SIGSEGV in its guard pages",
         {DOCRENDER_HOST, "scene", "recovering-segv", pages, dir},
         {},
         {"the host after its fault 1: goes on", "the host after its fault 2: goes on",
          "faults the host recovered from: 2", "page 2 after the faults: bar 2", "children left: 0",
          "SIGSEGV's action after EnvUnInit: the host's", "fatal lines in the renderer's log: 0"},
         nullptr},
        // Where the host left the default, a fault still ends it, logged.
        {"a host whose SIGSEGV takes the default",
         {DOCRENDER_HOST, "scene", "default-segv", pages, dir},
         {},
         {"the child ended by signal 11", "its log's fatal line: yes", "children left: 0"},
         nullptr},
        // The daemon's files take the numbers of the library's: the
        // document's memory file was on 3, where OTHER is now.
        {"forked children that make themselves daemons",
         {DOCRENDER_HOST, "scene", "daemon-child", pages, other_eight, dir},
         {},
         {"the document's file on 3: yes",
          "the daemon that draws: the renderer's log number is its own file's: yes",
          "the daemon that frees: the renderer's log number is its own file's: yes",
          "the daemon that draws: its inherited page drawn: -15",
          "the daemon that draws: page 2 of its inherited document: -15",
          "the daemon that draws: its inherited image: unchanged",
          "the daemon that draws: its files after FreeDoc: open and unchanged",
          "the daemon that draws: workers it started: 0",
          "the daemon that frees: its inherited image: unchanged",
          "the daemon that frees: its files after FreeDoc: open and unchanged",
          "daemons that ended well: 2 of 2", "the parent's worker: the same", "the parent's image: unchanged",
          "the parent's page 3 after: bar 3", "children left: 0"},
         nullptr},
        // The freed image's file would have gone to the parent's pool and
        // been drawn into again under the child's copy.
        {"a parent that frees an image and draws again after a fork",
         {DOCRENDER_HOST, "scene", "parent-redraws", pages, dir},
         {},
         {"the parent's page 2 at the same size: bar 2",
          "the child's image after the parent drew again: unchanged", "children left: 0"},
         nullptr},
        // The log's file would have been on 2, which the host takes back.
        {"standard error closed, then a log of the host's put on 2",
         {DOCRENDER_HOST, "scene", "stderr-closed", pages, dir},
         {},
         {"2 with the renderer started: free", "page 2 after the host's log went to 2: bar 2",
          "children left: 0", "the host's log: unchanged",
          "the renderer's log after the host took 2: written"},
         nullptr},
        // Images held at unloading: their pixels are not left mapped.
        {"unloading the library with images held, four times over",
         {DOCRENDER_UNLOAD_HOST, DOCRENDER_LIBRARY, pdf_, dir, "images"},
         {},
         {"pixel mappings while loaded: 3", "pixel mappings after 4 unloads: 0", "children left: 0"},
         nullptr},
        // Numbers the library freed, taken by the host before the unload.
        {"unloading the library after the host took numbers it freed",
         {DOCRENDER_UNLOAD_HOST, DOCRENDER_LIBRARY, pdf_, dir, "host-files"},
         {},
         {"numbers the library freed: all", "the host's files after unloading: open and unchanged",
          "children left: 0"},
         nullptr},
    };
    for (const scene& row : scenes) {
        SCOPED_TRACE(row.what);
        std::vector<std::string> budgets = small_budgets();
        for (const std::string& budget : row.budgets) {
            const std::string name = budget.substr(0, budget.find('=') + 1);
            bool replaced = false;
            for (std::string& small : budgets)
                if (small.compare(0, name.size(), name) == 0) small = budget, replaced = true;
            if (!replaced) budgets.push_back(budget);
        }
        host_run host(row.args, budgets);
        ASSERT_GT(host.pid(), 0);
        if (row.during) row.during(host);
        EXPECT_EQ(host.finish(), 0) << host.output();
        // A scene this system or user cannot play says why.
        if (host.output().compare(0, 6, "SKIP: ") == 0) {
            std::printf("%s: %s", row.what, host.output().c_str() + 6);
            continue;
        }
        for (const std::string& line : row.expected)
            EXPECT_NE(host.output().find(line), std::string::npos) << "expected \"" << line << "\"\n"
                                                                   << host.output();
    }
}

// A host that unloads the library after a drawing: the thread that
// started the worker ends with the library, whose code it ran, and the
// host runs on.
TEST_F(Hosts, ThatUnloadTheLibraryKeepNoThreadOfIt) {
    host_run host({DOCRENDER_UNLOAD_HOST, DOCRENDER_LIBRARY, pdf_}, small_budgets());
    ASSERT_GT(host.pid(), 0);
    EXPECT_EQ(host.finish(), 0) << host.output();
    EXPECT_NE(host.output().find("threads of the library while loaded: 1\n"), std::string::npos)
        << host.output();
    EXPECT_NE(host.output().find("threads of the library after unloading: 0\n"), std::string::npos)
        << host.output();
}

}  // namespace
}  // namespace docrender_test
