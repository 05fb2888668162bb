#include "hostile_hosts.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "guard_pages.h"
#include "host_support.h"

extern char** environ;

namespace {

using namespace docrender_host;
using steady = std::chrono::steady_clock;

constexpr int kPages = 8;

// The device and inode of descriptor `fd` (0s when it is closed).
struct file_id {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const file_id& other) const { return device == other.device && inode == other.inode; }
};
file_id id_of(int fd) {
    struct stat file {};
    if (fstat(fd, &file) != 0) return {};
    return {file.st_dev, file.st_ino};
}

void expect_children_left(std::size_t expected = 0) {
    const std::size_t left = children().size();
    if (left != expected) fail(std::to_string(left) + " children left");
    say("children left: " + std::to_string(left));
}

void expect_bar(QUENZ_APP_DOCRENDER_PAGE_st* page, int number, const std::string& what) {
    const int bar = bar_of(page);
    if (bar != number)
        fail(what + ": bar " + std::to_string(bar) + " where " + std::to_string(number) + " was due");
    say(what + ": bar " + std::to_string(bar));
}

// What the scenes start from: the renderer started (its log in
// `directory`, at `level`), `pages` loaded, its first page drawn whole and
// the image kept.
struct held_document {
    QUENZ_APP_DOCRENDER_ENV_st* env;
    doc_ptr doc;
    page_ptr first;
    bitmap_ptr kept;
    std::uint64_t image = 0;

    held_document(const std::string& pages, const std::string& directory, int level = 2)
        : env(start_renderer(directory, level)), doc(load(pages)), first(page_of(doc.get(), 0)) {
        kept = drawn(first.get());
        if (!kept || bar_in(kept.get()) != 1) fail("page 1 is not drawn");
        image = hash_of(kept.get());
    }
    // Frees the image, the page and the document, as a host does before it
    // ends (a forked child its copies of them).
    void free() {
        kept.reset();
        first.reset();
        doc.reset();
    }
    // Frees them and releases the renderer: no child is left.
    void end() {
        free();
        QuenzAppDocRenderEnvUnInit(env);
        expect_children_left();
    }
    std::string image_state() const { return hash_of(kept.get()) == image ? "unchanged" : "changed"; }
};

// Waits for `child` for up to `wait`: its exit status, -1 when it is still
// running then (it is killed) or ended otherwise.
int wait_for(pid_t child, std::chrono::milliseconds wait) {
    const auto deadline = steady::now() + wait;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (done < 0 || steady::now() > deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    send_signal(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    return -1;
}

// What a program the host starts gets of its descriptors beyond 0 to 2.
std::string descriptors_of_a_program() {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) fail("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    char self[] = "/proc/self/exe";
    char scene[] = "scene";
    char program[] = "program";
    char* argv[] = {self, scene, program, nullptr};
    pid_t child = -1;
    if (posix_spawn(&child, self, &actions, nullptr, argv, environ) != 0) fail("no program");
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string said;
    char chunk[256];
    for (ssize_t got; (got = read(out[0], chunk, sizeof chunk)) > 0;)
        said.append(chunk, static_cast<std::size_t>(got));
    close(out[0]);
    wait_for(child, std::chrono::seconds(30));
    const std::size_t at = said.find("descriptors: ");
    return at == std::string::npos ? "?" : said.substr(at + 13, said.find('\n', at) - at - 13);
}

int program() {
    std::string found;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return 2;
    while (const dirent* entry = readdir(fds)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd > 2 && fd != dirfd(fds)) found += (found.empty() ? "" : " ") + std::string(entry->d_name);
    }
    closedir(fds);
    std::printf("descriptors: %s\n", found.empty() ? "none" : found.c_str());
    return 0;
}

// A file of `records` lines of 46 bytes, a log a host keeps.
std::string records(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "%-45s\n", ("record " + std::to_string(i) + " of the host").c_str());
        text += line;
    }
    return text;
}

int streams(const std::string& how, const std::string& pages, const std::string& other,
            const std::string& directory) {
    report_elsewhere();
    close(0);
    close(1);
    close(2);
    // What a program the host starts gets of what the host had already.
    const std::string before_renderer = descriptors_of_a_program();
    // The renderer's files take the lowest numbers free: for the log on 2,
    // the log's own (its first line, at the most verbose level, opens it)
    // and then the document's, its worker's and the drawing's; else, as
    // where the log is not written, the document's first.
    held_document held(pages, directory, how == "dup2-error" ? 0 : 2);
    QUENZ_APP_DOCRENDER_DOC_st* const doc = held.doc.get();
    const bool unused = fcntl(0, F_GETFD) < 0 && fcntl(1, F_GETFD) < 0 && fcntl(2, F_GETFD) < 0;
    say(std::string("0 to 2 with the renderer started: ") + (unused ? "free" : "taken"));
    if (how == "dup2-error") {
        const std::string log = directory + "/host.log";
        const std::string written = records(600);
        const int opened = open(log.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (opened < 0 ||
            write(opened, written.data(), written.size()) != static_cast<ssize_t>(written.size()))
            fail("no log");
        if (dup2(opened, 2) != 2) fail("no dup2");
        if (opened != 2) close(opened);
        const file_id host_log = id_of(2);
        expect_bar(page_of(doc, 1).get(), 2, "page 2 after the host's log went to 2");
        const std::string got = descriptors_of_a_program();
        say("a program the host starts gets of the renderer's descriptors: " +
            (got == before_renderer ? std::string("none") : got + " where it got " + before_renderer));
        held.free();
        say(std::string("descriptor 2 after FreeDoc: ") +
            (id_of(2) == host_log ? "the host's log" : "another"));
        QuenzAppDocRenderEnvUnInit(held.env);
        say(std::string("the host's log: ") + (read_text(log) == written ? "unchanged" : "changed"));
    } else if (how == "dup2-input") {
        const int opened = open(other.c_str(), O_RDONLY);
        if (opened < 0 || dup2(opened, 0) != 0) fail("no dup2");
        if (opened != 0) close(opened);
        const file_id host_file = id_of(0);
        const pid_t killed = worker();
        send_signal(killed, SIGKILL);
        if (!eventually([&] { return state_of(killed).state == 'Z'; })) fail("the worker did not end");
        const page_ptr fifth(QuenzAppDocRenderGetPage(doc, 4));
        say("page 5 as its worker is found gone: " +
            std::to_string(fifth ? QUENZ_APP_DOCRENDER_OK : QuenzAppDocRenderGetLastError()));
        expect_bar(page_of(doc, 4).get(), 5, "page 5 in a new worker");
        held.free();
        say(std::string("descriptor 0 after FreeDoc: ") +
            (id_of(0) == host_file ? "the host's file" : "another"));
        QuenzAppDocRenderEnvUnInit(held.env);
    } else if (how == "freopen-output") {
        const std::string output = directory + "/stdout.txt";
        if (std::freopen(output.c_str(), "w", stdout) == nullptr) fail("no freopen");
        expect_bar(page_of(doc, 1).get(), 2, "page 2 after stdout was reopened");
        held.free();
        QuenzAppDocRenderEnvUnInit(held.env);
        const bool written = std::printf("the host's line\n") > 0 && std::fflush(stdout) == 0;
        say(std::string("stdout after FreeDoc: ") + (written ? "writes" : std::strerror(errno)));
        say(std::string("its file: ") +
            (read_text(output) == "the host's line\n" ? "the host's line" : "other"));
    } else {
        fail("no such way: " + how);
    }
    expect_children_left();
    return 0;
}

int prefork(const std::string& pages, const std::string& directory) {
    held_document held(pages, directory);
    const pid_t parent_worker = worker();
    std::vector<pid_t> forked;
    for (int child = 0; child < 4; ++child) {
        const pid_t made = fork();
        if (made < 0) fail("no fork");
        if (made > 0) {
            forked.push_back(made);
            continue;
        }
        // Status 0: every page as asked; 1: not; 2: a worker left.
        int status = 0;
        for (int round = 0; round < 2; ++round) {
            for (int number = 1; number <= kPages; ++number) {
                page_ptr page(QuenzAppDocRenderGetPage(held.doc.get(), number - 1));
                int width = 0;
                if (!page || QuenzAppDocRenderPageGetWidth(page.get(), &width) != 1 || width != 595 ||
                    bar_of(page.get()) != number)
                    status = 1;
            }
        }
        held.free();
        if (status == 0 && !children().empty()) status = 2;
        std::_Exit(status);
    }
    // The parent draws meanwhile.
    for (int number = 3; number <= kPages; ++number)
        expect_bar(page_of(held.doc.get(), number - 1).get(), number,
                   "the parent's page " + std::to_string(number));
    int right = 0;
    for (const pid_t child : forked) right += wait_for(child, std::chrono::minutes(2)) == 0 ? 1 : 0;
    say("children that drew every page right: " + std::to_string(right) + " of 4");
    say(std::string("the parent's worker: ") + (worker() == parent_worker ? "the same" : "another"));
    say("the parent's image: " + held.image_state());
    expect_bar(page_of(held.doc.get(), 2).get(), 3, "the parent's page 3 after");
    held.end();
    return 0;
}

int child_frees_image(const std::string& pages, const std::string& directory) {
    held_document held(pages, directory);
    const pid_t child = fork();
    if (child < 0) fail("no fork");
    if (child == 0) {
        // Its copy of the image freed, a drawing of the same size.
        held.kept.reset();
        const int bar = bar_of(page_of(held.doc.get(), 1).get());
        held.free();
        std::_Exit(bar == 2 && children().empty() ? 0 : 1);
    }
    say(std::string("the child drew page 2: ") +
        (wait_for(child, std::chrono::minutes(1)) == 0 ? "yes" : "no"));
    say("the parent's image: " + held.image_state());
    expect_bar(page_of(held.doc.get(), 2).get(), 3, "the parent's page 3 after");
    held.end();
    return 0;
}

int fork_while_drawing(const std::string& pages, const std::string& directory) {
    held_document held(pages, directory, 0);
    std::vector<page_ptr> opened;
    for (int number = 1; number <= kPages; ++number) opened.push_back(page_of(held.doc.get(), number - 1));
    const pid_t parent_worker = worker();
    std::atomic<bool> stop{false};
    std::atomic<int> drawings{0}, wrong{0};
    std::thread drawer([&] {
        for (int number = 1; !stop.load(); number = number % kPages + 1) {
            if (bar_of(opened[static_cast<std::size_t>(number) - 1].get()) != number) wrong.fetch_add(1);
            drawings.fetch_add(1);
        }
    });
    int ended = 0;
    for (int child = 0; child < 20; ++child) {
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        const pid_t made = fork();
        if (made < 0) fail("no fork");
        if (made == 0) {
            opened.clear();
            held.free();
            std::_Exit(0);
        }
        ended += wait_for(made, std::chrono::seconds(20)) == 0 ? 1 : 0;
    }
    stop.store(true);
    drawer.join();
    say("children that freed what they inherited and ended: " + std::to_string(ended) + " of 20");
    say("the parent's drawings meanwhile: " +
        std::string(wrong.load() == 0 && drawings.load() > 0 ? "right" : "wrong"));
    say(std::string("the parent's worker: ") + (worker() == parent_worker ? "the same" : "another"));
    opened.clear();
    held.end();
    return 0;
}

// The architecture a seccomp filter checks before it reads a call's
// number.
#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
#error "no seccomp architecture for the test"
#endif

// Installs `filter`, this process's threads to come and its children
// bound by it.
void install_filter(sock_filter* filter, std::size_t length) {
    sock_fprog program{static_cast<unsigned short>(length), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        fail(std::string("no seccomp filter: ") + std::strerror(errno));
}

// pidfd_send_signal and waitid(P_PIDFD, ...) answered EPERM, as a
// container's profile that lists neither answers them.
void refuse_pidfd_calls() {
    constexpr std::uint32_t kRefused = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_send_signal, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kRefused),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_waitid, 0, 3),
        // waitid's idtype (the low half of its first argument): P_PIDFD.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kRefused),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    install_filter(filter, sizeof filter / sizeof filter[0]);
    errno = 0;
    const bool refused = syscall(SYS_pidfd_send_signal, -1, 0, nullptr, 0) == -1 && errno == EPERM;
    siginfo_t info{};
    errno = 0;
    const bool wait_refused =
        waitid(static_cast<idtype_t>(3), 0, &info, WEXITED | WNOHANG) == -1 && errno == EPERM;
    if (!refused || !wait_refused) fail("the filter does not refuse the pidfd calls");
    say("pidfd_send_signal and waitid(P_PIDFD) refused: EPERM");
}

int seccomp(const std::string& hostile, const std::string& directory) {
    refuse_pidfd_calls();
    QUENZ_APP_DOCRENDER_ENV_st* env = start_renderer(directory);
    doc_ptr doc = load(hostile);
    std::vector<pid_t> workers = {worker()};
    page_ptr first = page_of(doc.get(), 0);
    expect_code(draw(first.get()), QUENZ_APP_DOCRENDER_OK, "page 1");
    page_ptr second = page_of(doc.get(), 1);
    auto began = steady::now();
    expect_code(draw(second.get()), QUENZ_APP_DOCRENDER_ERR_PAGE_DRAW_TIME, "page 2, which runs out");
    expect_within(steady::now() - began, {step::draw}, "its drawing");
    if (!children().empty()) fail("the worker that ran out is left");
    page_ptr third = page_of(doc.get(), 2);
    workers.push_back(worker());
    expect_code(draw(third.get()), QUENZ_APP_DOCRENDER_OK, "page 3 in a new worker");
    third.reset();
    second.reset();
    first.reset();
    began = steady::now();
    doc.reset();
    expect_within(steady::now() - began, {step::end}, "FreeDoc");
    QuenzAppDocRenderEnvUnInit(env);
    expect_children_left();
    const std::vector<pid_t> signalled = kills();
    bool workers_only = !signalled.empty();
    for (const pid_t pid : signalled) workers_only = workers_only && (pid == workers[0] || pid == workers[1]);
    say(std::string("signalled by pid: ") + (workers_only ? "its workers only" : "others"));
    return 0;
}

std::atomic<bool> g_drawing{false};
std::atomic<bool> g_returned{false};

void* cancelled_drawing(void* page) {
    g_drawing.store(true);
    draw(static_cast<QUENZ_APP_DOCRENDER_PAGE_st*>(page));
    g_returned.store(true);
    return nullptr;
}

int cancel(const std::string& hostile, const std::string& directory) {
    QUENZ_APP_DOCRENDER_ENV_st* env = start_renderer(directory);
    doc_ptr doc = load(hostile);
    page_ptr second = page_of(doc.get(), 1);
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, &cancelled_drawing, second.get()) != 0) fail("no thread");
    if (!eventually([] { return g_drawing.load(); })) fail("the thread did not start");
    // Well inside the drawing, which takes its budget of CPU.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const auto cancelled = steady::now();
    pthread_cancel(thread);
    void* result = nullptr;
    pthread_join(thread, &result);
    say(std::string("the drawing thread: ") + (result == PTHREAD_CANCELED ? "cancelled" : "not cancelled"));
    say(std::string("it ran on past the drawing: ") + (g_returned.load() ? "yes" : "no"));
    expect_within(steady::now() - cancelled, {step::draw}, "the cancelled drawing");
    // The drawing ran to its end: its page ran out, and is known to.
    const auto began = steady::now();
    expect_code(draw(second.get()), QUENZ_APP_DOCRENDER_ERR_PAGE_DRAW_TIME, "page 2 again");
    say(std::string("at once: ") + (at_once(steady::now() - began) ? "yes" : "no"));
    expect_code(draw(page_of(doc.get(), 0).get()), QUENZ_APP_DOCRENDER_OK, "page 1");
    second.reset();
    doc.reset();
    QuenzAppDocRenderEnvUnInit(env);
    expect_children_left();
    return 0;
}

// The last page of dense_page_list_pdf's 300,000: its size and red square
// (x 10..60, y 10..60 of the page, drawn at one pixel a point).
void expect_last_page(QUENZ_APP_DOCRENDER_DOC_st* doc, const std::string& what,
                      std::initializer_list<step> steps) {
    const auto began = steady::now();
    const page_ptr page(QuenzAppDocRenderGetPage(doc, 299999));
    if (!page) fail(what + ": " + std::to_string(QuenzAppDocRenderGetLastError()));
    expect_within(steady::now() - began, steps, what);
    int width = 0, height = 0;
    QuenzAppDocRenderPageGetWidth(page.get(), &width);
    QuenzAppDocRenderPageGetHeight(page.get(), &height);
    const bitmap_ptr bitmap(QuenzAppDocRenderGetBitMap(page.get(), 0, 0, width, height, 0, 0xFFFFFFFF));
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (!bitmap || QuenzAppDocRenderBitMapGetBuffer(bitmap.get(), 1, &buffer, &size) != 1)
        fail(what + ": no drawing");
    buffer_ptr owned(buffer);
    const unsigned char* red = buffer + 54 + (static_cast<std::size_t>(height - 35) * width + 35) * 4;
    const bool square =
        size >= 54 + static_cast<unsigned long>(width) * height * 4 && red[2] > 247 && red[1] < 8;
    say(what + ": " + std::to_string(width) + " x " + std::to_string(height) +
        (square ? ", its red square" : ""));
}

int dense(const std::string& dense_pdf, const std::string& directory) {
    QUENZ_APP_DOCRENDER_ENV_st* env = start_renderer(directory);
    const auto began = steady::now();
    doc_ptr doc = load(dense_pdf);
    expect_within(steady::now() - began, {step::load}, "its load");
    int count = 0;
    QuenzAppDocRenderGetPageCount(doc.get(), &count);
    say("pages: " + std::to_string(count) + " in " + std::to_string(read_text(dense_pdf).size()) + " bytes");
    expect_last_page(doc.get(), "its last page", {step::page});
    const pid_t killed = worker();
    send_signal(killed, SIGKILL);
    if (!eventually([&] { return state_of(killed).state == 'Z'; })) fail("the worker did not end");
    const page_ptr gone(QuenzAppDocRenderGetPage(doc.get(), 299999));
    say("its last page as its worker is found gone: " +
        std::to_string(gone ? QUENZ_APP_DOCRENDER_OK : QuenzAppDocRenderGetLastError()));
    expect_last_page(doc.get(), "its last page in a new worker", {step::load, step::page});
    doc.reset();
    QuenzAppDocRenderEnvUnInit(env);
    expect_children_left();
    return 0;
}

int stopped(const std::string& hostile, const std::string& directory) {
    QUENZ_APP_DOCRENDER_ENV_st* env = start_renderer(directory);
    doc_ptr doc = load(hostile);
    page_ptr second = page_of(doc.get(), 1);
    say("worker " + std::to_string(worker()));
    say("drawing");
    expect_code(draw(second.get()), QUENZ_APP_DOCRENDER_ERR_PAGE_DRAW_TIME,
                "the drawing while the host was stopped");
    const auto began = steady::now();
    expect_code(draw(second.get()), QUENZ_APP_DOCRENDER_ERR_PAGE_DRAW_TIME, "the drawing again");
    say(std::string("at once: ") + (at_once(steady::now() - began) ? "yes" : "no"));
    second.reset();
    doc.reset();
    QuenzAppDocRenderEnvUnInit(env);
    expect_children_left();
    return 0;
}

int dumpable(const std::string& pages, const std::string& directory) {
    // A process that cannot be dumped has the files of its /proc entry
    // owned by root, which only shows where the process is not root's.
    const std::string bytes = read_text(pages);
    if (geteuid() == 0) {
        const gid_t nobody = 65534;
        if (setgroups(0, nullptr) != 0 || setgid(nobody) != 0 || setuid(nobody) != 0)
            fail(std::string("cannot become nobody: ") + std::strerror(errno));
    }
    QUENZ_APP_DOCRENDER_ENV_st* env = start_renderer(directory);
    doc_ptr doc = load_bytes(bytes);
    if (!doc) fail("no load: " + std::to_string(QuenzAppDocRenderGetLastError()));
    struct stat entry {};
    const std::string path = "/proc/" + std::to_string(worker()) + "/environ";
    if (stat(path.c_str(), &entry) != 0) fail("no " + path);
    say(std::string("its worker can be dumped: ") + (entry.st_uid == getuid() ? "yes" : "no"));
    expect_bar(page_of(doc.get(), 1).get(), 2, "page 2");
    doc.reset();
    QuenzAppDocRenderEnvUnInit(env);
    expect_children_left();
    return 0;
}

int few_descriptors(const std::string& pages, const std::string& directory) {
    const std::string bytes = read_text(pages);
    const rlimit ten{10, 10};
    if (setrlimit(RLIMIT_NOFILE, &ten) != 0) fail("no limit");
    // Its log open too.
    QUENZ_APP_DOCRENDER_ENV_st* env = start_renderer(directory, 0);
    doc_ptr doc = load_bytes(bytes);
    if (!doc) fail("no load under a limit of 10: " + std::to_string(QuenzAppDocRenderGetLastError()));
    for (int number = 1; number <= 3; ++number)
        expect_bar(page_of(doc.get(), number - 1).get(), number,
                   "page " + std::to_string(number) + " under a limit of 10");
    // More documents, until the descriptors run out.
    std::vector<doc_ptr> more;
    int code = QUENZ_APP_DOCRENDER_OK;
    while (code == QUENZ_APP_DOCRENDER_OK && more.size() < 10) {
        more.emplace_back(QuenzAppDocRenderNewDoc(0));
        code = QuenzAppDocRenderLoadDoc(
            more.back().get(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr);
    }
    say("the load once the descriptors ran out: " + std::to_string(code));
    more.pop_back();
    doc.reset();
    expect_code(load_bytes(bytes) ? QUENZ_APP_DOCRENDER_OK : QUENZ_APP_DOCRENDER_FAIL, QUENZ_APP_DOCRENDER_OK,
                "a load once a document is freed");
    more.clear();
    QuenzAppDocRenderEnvUnInit(env);
    expect_children_left();
    return 0;
}

// Ends the host with status 0 after "SKIP: why", for a scene that this
// system, or a host that is not root, cannot play.
[[noreturn]] void skip(const std::string& why) {
    say("SKIP: " + why);
    std::_Exit(0);
}

// The system call `number` answered `error`, as a container's profile
// answers what it does not list.
void refuse_call(long number, int error) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(number), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    install_filter(filter, sizeof filter / sizeof filter[0]);
}

// Plays the rest of the scene as pid 1 of a new PID namespace, under this
// process's /proc (as a container started without a /proc of its own
// has it): this process only waits for it, and ends with its status.
void become_pid_1() {
    if (unshare(CLONE_NEWPID) != 0) skip(std::string("no PID namespace: ") + std::strerror(errno));
    const pid_t child = fork();
    if (child < 0) fail("no fork");
    if (child > 0) {
        const int status = wait_for(child, std::chrono::minutes(5));
        std::_Exit(status < 0 ? 1 : status);
    }
    // Killed with this process, whose end the test waits for.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getpid() != 1) fail("not pid 1 of its namespace");
}

// The pid of the process that /proc numbers `pid`, in the PID namespace
// the process is in: the last number of its NSpid.
pid_t pid_in_own_namespace(pid_t pid) {
    const std::string status = read_text("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("\nNSpid:");
    if (at == std::string::npos) return pid;
    std::istringstream numbers(status.substr(at + 7, status.find('\n', at + 1) - at - 7));
    pid_t last = pid;
    for (pid_t number = 0; numbers >> number;) last = number;
    return last;
}

// Says which processes the renderer signalled by their pids: none, its
// `workers` only (as their own namespace numbers them), or others.
void say_signalled(const std::vector<pid_t>& workers) {
    const std::vector<pid_t> signalled = kills();
    bool workers_only = true;
    for (const pid_t pid : signalled) {
        bool found = false;
        for (const pid_t worker_pid : workers) found = found || pid == worker_pid;
        workers_only = workers_only && found;
    }
    say(std::string("signalled by pid: ") + (signalled.empty() ? "none"
                                             : workers_only    ? "its workers only"
                                                               : "others"));
}

// A root daemon that drops to nobody once it has loaded its documents:
// its workers, started as root, take no signal from it any more.
int uid_drop(const std::string& pages, const std::string& late, const std::string& directory) {
    if (geteuid() != 0) skip("only root can drop its uid");
    QUENZ_APP_DOCRENDER_ENV_st* env = start_renderer(directory);
    doc_ptr idle = load(pages);
    doc_ptr doc = load(late);
    const std::vector<pid_t> root_workers = children();
    // A third document, whose worker is stopped: a helper that stays root
    // lets it go on when the host asks.
    doc_ptr stuck = load(pages);
    const pid_t stopped_worker = worker(root_workers);
    send_signal(stopped_worker, SIGSTOP);
    int ask[2];
    if (pipe2(ask, O_CLOEXEC) != 0) fail("no pipe");
    const pid_t helper = fork();
    if (helper < 0) fail("no fork");
    if (helper == 0) {
        char byte = 0;
        const bool asked = read(ask[0], &byte, 1) == 1;
        if (asked) send_signal(stopped_worker, SIGCONT);
        std::_Exit(asked ? 0 : 1);
    }
    close(ask[0]);
    expect_code(draw(page_of(doc.get(), 0).get()), QUENZ_APP_DOCRENDER_OK, "page 1 as root");
    page_ptr second = page_of(doc.get(), 1);
    const uid_t nobody = 65534;
    if (setgroups(0, nullptr) != 0 || setresgid(nobody, nobody, nobody) != 0 ||
        setresuid(nobody, nobody, nobody) != 0)
        fail(std::string("cannot become nobody: ") + std::strerror(errno));
    say("uid after the drop: " + std::to_string(getuid()));
    auto began = steady::now();
    expect_code(draw(second.get()), QUENZ_APP_DOCRENDER_ERR_PAGE_DRAW_TIME,
                "page 2, which runs out, as nobody");
    expect_within(steady::now() - began, {step::draw}, "its drawing");
    began = steady::now();
    idle.reset();
    expect_within(steady::now() - began, {step::end}, "FreeDoc of a document loaded as root");
    // Its worker stopped, it cannot end: it is let go.
    began = steady::now();
    stuck.reset();
    expect_within(steady::now() - began, {step::end}, "FreeDoc of a stopped worker");
    if (write(ask[1], "c", 1) != 1 || wait_for(helper, std::chrono::seconds(30)) != 0)
        fail("the helper failed");
    close(ask[1]);
    // Let go on, the worker reads its channel's end.
    if (!eventually([&] { return state_of(stopped_worker).state == 'Z'; }))
        fail("the worker let go did not end");
    expect_code(draw(page_of(doc.get(), 2).get()), QUENZ_APP_DOCRENDER_OK, "page 3 in a new worker");
    int running = 0;
    for (const pid_t pid : root_workers) running += state_of(pid).state != 0 ? 1 : 0;
    running += state_of(stopped_worker).state != 0 ? 1 : 0;
    say("workers started as root still there: " + std::to_string(running));
    second.reset();
    doc.reset();
    QuenzAppDocRenderEnvUnInit(env);
    expect_children_left();
    return 0;
}

// pid 1 of a PID namespace of its own under its parent's /proc, whose
// filter refuses pidfd_send_signal: the renderer signals by the pid, as
// its own namespace numbers it.
int pid_namespace(const std::string& late, const std::string& directory) {
    if (geteuid() != 0) skip("only root makes a PID namespace here");
    become_pid_1();
    refuse_call(SYS_pidfd_send_signal, EPERM);
    say("pid 1 of its own namespace, under its parent's /proc, pidfd_send_signal refused");
    QUENZ_APP_DOCRENDER_ENV_st* env = start_renderer(directory);
    doc_ptr doc = load(late);
    std::vector<pid_t> workers = {pid_in_own_namespace(worker())};
    expect_code(draw(page_of(doc.get(), 0).get()), QUENZ_APP_DOCRENDER_OK, "page 1");
    page_ptr second = page_of(doc.get(), 1);
    auto began = steady::now();
    expect_code(draw(second.get()), QUENZ_APP_DOCRENDER_ERR_PAGE_DRAW_TIME, "page 2, which runs out");
    expect_within(steady::now() - began, {step::draw}, "its drawing");
    page_ptr third = page_of(doc.get(), 2);
    workers.push_back(pid_in_own_namespace(worker()));
    expect_code(draw(third.get()), QUENZ_APP_DOCRENDER_OK, "page 3 in a new worker");
    third.reset();
    second.reset();
    began = steady::now();
    doc.reset();
    expect_within(steady::now() - began, {step::end}, "FreeDoc");
    QuenzAppDocRenderEnvUnInit(env);
    expect_children_left();
    say_signalled(workers);
    return 0;
}

// pid 1 of a PID namespace forks a child into a PID namespace of its own:
// both are pid 1. The child draws the inherited document, twice, in a
// worker of its own.
int pid_1_child(const std::string& pages, const std::string& directory) {
    if (geteuid() != 0) skip("only root makes a PID namespace here");
    become_pid_1();
    held_document held(pages, directory);
    const pid_t parent_worker = worker();
    if (unshare(CLONE_NEWPID) != 0)
        fail(std::string("no PID namespace for the child: ") + std::strerror(errno));
    const pid_t child = fork();
    if (child < 0) fail("no fork");
    if (child == 0) {
        // Status 0: both pages as asked, in a worker of its own, none
        // left; 1: a page not; 2: no worker of its own; 3: a worker left.
        int status = getpid() == 1 ? 0 : 4;
        if (status == 0 && bar_of(page_of(held.doc.get(), 1).get()) != 2) status = 1;
        if (status == 0 && children().size() != 1) status = 2;
        if (status == 0 && bar_of(page_of(held.doc.get(), 4).get()) != 5) status = 1;
        held.free();
        if (status == 0 && !children().empty()) status = 3;
        std::_Exit(status);
    }
    const int status = wait_for(child, std::chrono::minutes(2));
    say("the child, pid 1 of its own namespace, drew pages 2 and 5 in a worker of its own: " +
        (status == 0 ? std::string("yes") : "no (status " + std::to_string(status) + ")"));
    say(std::string("the parent's worker: ") + (worker() == parent_worker ? "the same" : "another"));
    say("the parent's image: " + held.image_state());
    expect_bar(page_of(held.doc.get(), 2).get(), 3, "the parent's page 3 after");
    held.end();
    return 0;
}

// The numbers of the descriptors of process `pid`, in order.
std::string descriptors_of(pid_t pid) {
    std::vector<int> found;
    const std::string path = "/proc/" + std::to_string(pid) + "/fd";
    DIR* fds = opendir(path.c_str());
    if (fds == nullptr) fail("no " + path);
    while (const dirent* entry = readdir(fds))
        if (entry->d_name[0] != '.') found.push_back(std::atoi(entry->d_name));
    closedir(fds);
    std::sort(found.begin(), found.end());
    std::string text;
    for (const int fd : found) text += (text.empty() ? "" : " ") + std::to_string(fd);
    return text;
}

// A container's filter older than close_range answers it ENOSYS (or
// EPERM); "ENOSYS-without-proc": with no /proc mounted either while the
// worker starts. In a child of its own (a filter is for good), which says
// what it sees after "HOW: ".
void close_range_refused_as(const std::string& how, const std::string& pages, const std::string& directory) {
    const std::string as = how + ": ";
    const bool without_proc = how == "ENOSYS-without-proc";
    const int error = how == "EPERM" ? EPERM : ENOSYS;
    if (without_proc &&
        (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0))
        fail(as + "no mount namespace: " + std::strerror(errno));
    // The host's own descriptors, not closed on exec: the lowest free, the
    // first past the worker's four, and a high one.
    const std::string leaked = directory + "/leaked";
    const int opened = open(leaked.c_str(), O_RDWR | O_CREAT, 0600);
    if (opened < 0 || dup2(opened, 4) != 4 || dup2(opened, 40) != 40) fail("no descriptor of the host's");
    const std::string bytes = read_text(pages);
    refuse_call(SYS_close_range, error);
    errno = 0;
    const bool refused = syscall(SYS_close_range, 1000, 1000, 0) == -1 && errno == error;
    say(as + "close_range refused: " + (!refused ? "no" : error == EPERM ? "EPERM" : "ENOSYS"));
    QUENZ_APP_DOCRENDER_ENV_st* env = start_renderer(directory);
    if (without_proc && mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
        fail(as + "no tmpfs over /proc: " + std::strerror(errno));
    doc_ptr doc = load_bytes(bytes);
    if (without_proc && umount("/proc") != 0) fail(as + "/proc not back: " + std::strerror(errno));
    if (!doc) fail(as + "no load");
    say(as + "the worker's descriptors: " + descriptors_of(worker()));
    expect_bar(page_of(doc.get(), 1).get(), 2, as + "page 2");
    doc.reset();
    QuenzAppDocRenderEnvUnInit(env);
    say(as + "children left: " + std::to_string(children().size()));
}

int close_range_refused(const std::string& pages, const std::string& directory) {
    if (geteuid() != 0) skip("only root reads the descriptors of a worker that cannot be dumped");
    for (const char* how : {"ENOSYS", "EPERM", "ENOSYS-without-proc"}) {
        const pid_t child = fork();
        if (child < 0) fail("no fork");
        if (child == 0) {
            close_range_refused_as(how, pages, directory);
            std::_Exit(0);
        }
        if (wait_for(child, std::chrono::minutes(2)) != 0) say(std::string(how) + ": failed");
    }
    return 0;
}

// A drawing thread cancelled while its worker is stopped, so surely inside
// the call.
struct cancelled_call {
    QUENZ_APP_DOCRENDER_PAGE_st* page;
    int type;
    std::atomic<pid_t> thread{0};
    // 0: the thread ended as the call returned; 1: it ran on with the
    // image; 2: it ran on without.
    std::atomic<int> past{0};
};

void* drawing_cancelled_within(void* argument) {
    auto* call = static_cast<cancelled_call*>(argument);
    pthread_setcanceltype(call->type, nullptr);
    call->thread.store(static_cast<pid_t>(syscall(SYS_gettid)));
    QUENZ_APP_DOCRENDER_BITMAP_st* made =
        QuenzAppDocRenderGetBitMap(call->page, 0, 0, 595, 842, 0, 0xFFFFFFFF);
    // No cancellation point since the call: the thread ran on past it.
    call->past.store(made != nullptr ? 1 : 2);
    pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
    if (made != nullptr) QuenzAppDocRenderFreeBitMap(made);
    return nullptr;
}

// Whether thread `tid` of this process waits in poll (the renderer's wait
// for its worker).
bool in_poll(pid_t tid) {
    std::istringstream call(read_text("/proc/self/task/" + std::to_string(tid) + "/syscall"));
    long number = -1;
    call >> number;
#if defined(SYS_poll)
    if (number == SYS_poll) return true;
#endif
    return number == SYS_ppoll;
}

int cancel_within(const std::string& pages, const std::string& directory) {
    QUENZ_APP_DOCRENDER_ENV_st* env = start_renderer(directory);
    doc_ptr doc = load(pages);
    page_ptr second = page_of(doc.get(), 1);
    const pid_t stopped_worker = worker();
    for (const int type : {PTHREAD_CANCEL_DEFERRED, PTHREAD_CANCEL_ASYNCHRONOUS}) {
        const std::string as = type == PTHREAD_CANCEL_DEFERRED ? "deferred: " : "asynchronous: ";
        send_signal(stopped_worker, SIGSTOP);
        if (!eventually([&] { return state_of(stopped_worker).state == 'T'; }))
            fail("the worker did not stop");
        cancelled_call call{second.get(), type};
        pthread_t thread{};
        if (pthread_create(&thread, nullptr, &drawing_cancelled_within, &call) != 0) fail("no thread");
        if (!eventually([&] { return call.thread.load() != 0 && in_poll(call.thread.load()); }))
            fail(as + "the thread did not wait for its worker");
        pthread_cancel(thread);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        send_signal(stopped_worker, SIGCONT);
        void* result = nullptr;
        pthread_join(thread, &result);
        say(as + "the drawing thread: " + (result == PTHREAD_CANCELED ? "cancelled" : "not cancelled"));
        const int past = call.past.load();
        say(as + "it ran on past the call: " +
            (past == 0   ? "no"
             : past == 1 ? "yes, with the image"
                         : "yes, without an image"));
        expect_bar(page_of(doc.get(), 1).get(), 2, as + "page 2 after");
    }
    say(std::string("its worker: ") + (worker() == stopped_worker ? "the same" : "another"));
    second.reset();
    doc.reset();
    QuenzAppDocRenderEnvUnInit(env);
    expect_children_left();
    return 0;
}

// Two threads load one document at once, a hundred times over.
int racing_loads(const std::string& pages, const std::string& directory) {
    const std::string bytes = read_text(pages);
    QUENZ_APP_DOCRENDER_ENV_st* env = start_renderer(directory);
    constexpr int kRounds = 100;
    int one_won = 0;
    doc_ptr doc;
    for (int round = 0; round < kRounds; ++round) {
        doc.reset(QuenzAppDocRenderNewDoc(0));
        std::atomic<int> ready{0};
        int codes[2] = {-100, -100};
        auto loading = [&](int which) {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            codes[which] = QuenzAppDocRenderLoadDoc(
                doc.get(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr);
        };
        std::thread first(loading, 0), second(loading, 1);
        first.join();
        second.join();
        const bool one = (codes[0] == QUENZ_APP_DOCRENDER_OK && codes[1] == QUENZ_APP_DOCRENDER_FAIL) ||
                         (codes[1] == QUENZ_APP_DOCRENDER_OK && codes[0] == QUENZ_APP_DOCRENDER_FAIL);
        if (one && children().size() == 1) ++one_won;
    }
    say("rounds where one load won, the other got 0, one worker ran: " + std::to_string(one_won) + " of " +
        std::to_string(kRounds));
    expect_bar(page_of(doc.get(), 1).get(), 2, "page 2 of the last");
    doc.reset();
    QuenzAppDocRenderEnvUnInit(env);
    expect_children_left();
    return 0;
}

// A child that uses what its parent had opened and learned: a page the
// parent opened, drawn after the child's own worker opened others; a page
// that ran out in the parent.
int child_inherits_pages(const std::string& hostile, const std::string& directory) {
    QUENZ_APP_DOCRENDER_ENV_st* env = start_renderer(directory);
    doc_ptr doc = load(hostile);
    // Opened first in the parent's first worker.
    page_ptr third = page_of(doc.get(), 2);
    page_ptr second = page_of(doc.get(), 1);
    expect_code(draw(second.get()), QUENZ_APP_DOCRENDER_ERR_PAGE_DRAW_TIME, "page 2 in the parent");
    const pid_t child = fork();
    if (child < 0) fail("no fork");
    if (child == 0) {
        // Its first worker opens two pages before the inherited one is
        // drawn.
        const page_ptr fifth = page_of(doc.get(), 4);
        const page_ptr sixth = page_of(doc.get(), 5);
        expect_bar(third.get(), 3, "the child's page 3, opened in the parent");
        const auto began = steady::now();
        expect_code(draw(second.get()), QUENZ_APP_DOCRENDER_ERR_PAGE_DRAW_TIME,
                    "the child's page 2, which ran out in the parent");
        say(std::string("at once in the child: ") + (at_once(steady::now() - began) ? "yes" : "no"));
        third.reset();
        second.reset();
        doc.reset();
        say("the child's children left: " + std::to_string(children().size()));
        std::_Exit(0);
    }
    say(std::string("the child ended: ") + (wait_for(child, std::chrono::minutes(2)) == 0 ? "yes" : "no"));
    expect_bar(third.get(), 3, "the parent's page 3 after");
    third.reset();
    second.reset();
    doc.reset();
    QuenzAppDocRenderEnvUnInit(env);
    expect_children_left();
    return 0;
}

// The text of the renderer's log files of process `pid` in `directory`.
std::string log_of(const std::string& directory, pid_t pid) {
    std::string text;
    DIR* files = opendir(directory.c_str());
    if (files == nullptr) return text;
    const std::string mark = "_" + std::to_string(pid) + "(";
    while (const dirent* entry = readdir(files)) {
        const std::string name = entry->d_name;
        if (name.compare(0, 20, "QUENZ_APP_DOCRENDER_") == 0 && name.find(mark) != std::string::npos)
            text += read_text(directory + "/" + name);
    }
    closedir(files);
    return text;
}

int count_of(const std::string& text, const std::string& what) {
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

int recovering_segv(const std::string& pages, const std::string& directory) {
    if (!quenz::test::install_guard_page_handler()) fail("no guard pages or no handler");
    // Its log at the most verbose level: a fatal line would be in its file.
    held_document held(pages, directory, 0);
    for (int page = 0; page < quenz::test::kGuardPages; ++page) {
        *quenz::test::guard_page(page) = page + 1;
        say("the host after its fault " + std::to_string(page + 1) + ": goes on");
    }
    say("faults the host recovered from: " + std::to_string(quenz::test::guard_faults_recovered()));
    expect_bar(page_of(held.doc.get(), 1).get(), 2, "page 2 after the faults");
    held.end();
    struct sigaction current {};
    sigaction(SIGSEGV, nullptr, &current);
    say(std::string("SIGSEGV's action after EnvUnInit: ") +
        ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == quenz::test::guard_page_handler
             ? "the host's"
             : "another"));
    say("fatal lines in the renderer's log: " +
        std::to_string(count_of(log_of(directory, getpid()), "Segment fault")));
    return 0;
}

int default_segv(const std::string& pages, const std::string& directory) {
    const pid_t child = fork();
    if (child < 0) fail("no fork");
    if (child == 0) {
        signal(SIGSEGV, SIG_DFL);
        held_document held(pages, directory, 0);
        // A page no access may touch: a real fault, where a store through
        // a null pointer would be stopped first by a build that checks it.
        void* forbidden = mmap(nullptr, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), PROT_NONE,
                               MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (forbidden == MAP_FAILED) std::_Exit(3);
        *static_cast<volatile int*>(forbidden) = 1;
        std::_Exit(0);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) fail("no child");
    say(WIFSIGNALED(status) ? "the child ended by signal " + std::to_string(WTERMSIG(status))
                            : "the child exited with " + std::to_string(WEXITSTATUS(status)));
    const std::string log = log_of(directory, child);
    say(std::string("its log's fatal line: ") +
        (log.find("Segment fault, signal: 11.") != std::string::npos ? "yes" : "no"));
    expect_children_left();
    return 0;
}

// Closes every descriptor from 3 up, as a daemon does, but the report's
// (report_elsewhere() put it at 100 or above).
void close_from_three() {
    std::vector<int> open_ones;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) fail("/proc/self/fd cannot be read");
    while (const dirent* entry = readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        if (entry->d_name[0] != '.' && fd > 2 && fd != dirfd(fds)) open_ones.push_back(fd);
    }
    closedir(fds);
    for (const int fd : open_ones)
        if (fd < 100) close(fd);
}

std::string target_of(int fd) {
    char target[4096];
    const ssize_t length =
        readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    return length < 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

// A daemon made of a forked child: every descriptor from 3 up closed,
// OTHER opened (on 3) and `count` files of its own, each with a text of
// its own. Then `act`; then it frees what it inherited, and its files must
// be open and unchanged.
template <class Act>
int daemon_child(held_document& held, const std::string& other, const std::string& directory,
                 const std::string& name, Act act) {
    // The renderer's log file, which the parent's log opened.
    int log_fd = -1;
    for (int fd = 3; fd < 100; ++fd)
        if (target_of(fd).find("/QUENZ_APP_DOCRENDER_") != std::string::npos) log_fd = fd;
    close_from_three();
    const int other_fd = open(other.c_str(), O_RDONLY);
    if (other_fd != 3) fail(name + ": OTHER is not on 3 but on " + std::to_string(other_fd));
    struct own_file {
        std::string path, text;
        int fd;
        file_id id;
    };
    std::vector<own_file> files;
    files.push_back({other, read_text(other), other_fd, id_of(other_fd)});
    for (int i = 0; i < 16; ++i) {
        own_file file{directory + "/" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(i),
                      records(20 + i),
                      -1,
                      {}};
        file.fd = open(file.path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (file.fd < 0 ||
            write(file.fd, file.text.data(), file.text.size()) != static_cast<ssize_t>(file.text.size()))
            fail(name + ": no file of its own");
        file.id = id_of(file.fd);
        files.push_back(file);
    }
    bool log_taken = false;
    for (const own_file& file : files) log_taken = log_taken || file.fd == log_fd;
    say(name + ": the renderer's log number is its own file's: " + (log_taken ? "yes" : "no"));
    act();
    say(name + ": its inherited image: " + held.image_state());
    held.free();
    bool kept = true;
    for (const own_file& file : files)
        kept = kept && id_of(file.fd) == file.id && read_text(file.path) == file.text;
    say(name + ": its files after FreeDoc: " + (kept ? "open and unchanged" : "closed or changed"));
    say(name + ": workers it started: " + std::to_string(children().size()));
    return 0;
}

int daemon_children(const std::string& pages, const std::string& other, const std::string& directory) {
    report_elsewhere();
    close_from_three();
    held_document held(pages, directory);
    say(std::string("the document's file on 3: ") +
        (target_of(3) == "/memfd:quenz-docrender-document (deleted)" ? "yes" : "no: " + target_of(3)));
    // Its log restarted at the most verbose level: the log's file opens
    // above the document's, and the children log every call.
    QUENZ_APP_DOCRENDER_ENV_st* verbose = start_renderer(directory, 0);
    const pid_t parent_worker = worker();
    int ended = 0;
    for (const char* name : {"the daemon that draws", "the daemon that frees"}) {
        const pid_t child = fork();
        if (child < 0) fail("no fork");
        if (child == 0) {
            const bool draws = std::string(name) == "the daemon that draws";
            std::_Exit(daemon_child(held, other, directory, name, [&] {
                if (!draws) return;
                const bitmap_ptr drawing = drawn(held.first.get());
                say(std::string(name) + ": its inherited page drawn: " +
                    (drawing ? "bar " + std::to_string(bar_in(drawing.get()))
                             : std::to_string(QuenzAppDocRenderGetLastError())));
                const page_ptr second(QuenzAppDocRenderGetPage(held.doc.get(), 1));
                say(std::string(name) + ": page 2 of its inherited document: " +
                    (second ? "loaded" : std::to_string(QuenzAppDocRenderGetLastError())));
            }));
        }
        ended += wait_for(child, std::chrono::minutes(1)) == 0 ? 1 : 0;
    }
    say("daemons that ended well: " + std::to_string(ended) + " of 2");
    say(std::string("the parent's worker: ") + (worker() == parent_worker ? "the same" : "another"));
    say("the parent's image: " + held.image_state());
    expect_bar(page_of(held.doc.get(), 2).get(), 3, "the parent's page 3 after");
    QuenzAppDocRenderEnvUnInit(verbose);
    held.end();
    return 0;
}

int parent_redraws(const std::string& pages, const std::string& directory) {
    held_document held(pages, directory);
    // Drawn and not read before the fork: an image encodes its pixels once
    // read, and a copy made before the fork would hold that encoding.
    bitmap_ptr unread = drawn(held.first.get());
    if (!unread) fail("page 1 is not drawn again");
    int go[2];
    if (pipe(go) != 0) fail("no pipe");
    const pid_t child = fork();
    if (child < 0) fail("no fork");
    if (child == 0) {
        close(go[1]);
        char byte = 0;
        if (read(go[0], &byte, 1) != 1) std::_Exit(2);
        // Its copy of the image, read after the parent drew again.
        std::_Exit(hash_of(unread.get()) == held.image ? 0 : 1);
    }
    close(go[0]);
    unread.reset();
    const bitmap_ptr second = drawn(page_of(held.doc.get(), 1).get());
    if (!second) fail("page 2 is not drawn");
    say("the parent's page 2 at the same size: bar " + std::to_string(bar_in(second.get())));
    if (write(go[1], "g", 1) != 1) fail("no word to the child");
    close(go[1]);
    say(std::string("the child's image after the parent drew again: ") +
        (wait_for(child, std::chrono::minutes(1)) == 0 ? "unchanged" : "changed"));
    held.end();
    return 0;
}

int stderr_closed(const std::string& pages, const std::string& directory) {
    close(STDERR_FILENO);
    held_document held(pages, directory, 0);
    say(std::string("2 with the renderer started: ") +
        (fcntl(STDERR_FILENO, F_GETFD) < 0 ? "free" : "taken"));
    const std::string log = directory + "/host-" + std::to_string(getpid()) + ".log";
    const std::string written = records(300);
    const int opened = open(log.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (opened < 0 || write(opened, written.data(), written.size()) != static_cast<ssize_t>(written.size()))
        fail("no log");
    if (dup2(opened, STDERR_FILENO) != STDERR_FILENO) fail("no dup2");
    if (opened != STDERR_FILENO) close(opened);
    expect_bar(page_of(held.doc.get(), 1).get(), 2, "page 2 after the host's log went to 2");
    held.end();
    say(std::string("the host's log: ") + (read_text(log) == written ? "unchanged" : "changed"));
    const std::string own = log_of(directory, getpid());
    say(std::string("the renderer's log after the host took 2: ") +
        (own.find(">>>> QuenzAppDocRenderFreeDoc") != std::string::npos ? "written" : "not written"));
    return 0;
}

}  // namespace

int hostile_host(const std::string& name, const std::vector<std::string>& args) {
    int status = 2;
    if (name == "program" && args.empty()) return program();
    if (name == "streams" && args.size() == 4) status = streams(args[0], args[1], args[2], args[3]);
    if (name == "prefork" && args.size() == 2) status = prefork(args[0], args[1]);
    if (name == "child-frees-image" && args.size() == 2) status = child_frees_image(args[0], args[1]);
    if (name == "fork-while-drawing" && args.size() == 2) status = fork_while_drawing(args[0], args[1]);
    if (name == "seccomp" && args.size() == 2) status = seccomp(args[0], args[1]);
    if (name == "cancel" && args.size() == 2) status = cancel(args[0], args[1]);
    if (name == "dense" && args.size() == 2) status = dense(args[0], args[1]);
    if (name == "stopped" && args.size() == 2) status = stopped(args[0], args[1]);
    if (name == "dumpable" && args.size() == 2) status = dumpable(args[0], args[1]);
    if (name == "few-descriptors" && args.size() == 2) status = few_descriptors(args[0], args[1]);
    if (name == "uid-drop" && args.size() == 3) status = uid_drop(args[0], args[1], args[2]);
    if (name == "pid-namespace" && args.size() == 2) status = pid_namespace(args[0], args[1]);
    if (name == "pid-1-child" && args.size() == 2) status = pid_1_child(args[0], args[1]);
    if (name == "close-range" && args.size() == 2) status = close_range_refused(args[0], args[1]);
    if (name == "cancel-within" && args.size() == 2) status = cancel_within(args[0], args[1]);
    if (name == "racing-loads" && args.size() == 2) status = racing_loads(args[0], args[1]);
    if (name == "child-inherits-pages" && args.size() == 2) status = child_inherits_pages(args[0], args[1]);
    if (name == "recovering-segv" && args.size() == 2) status = recovering_segv(args[0], args[1]);
    if (name == "default-segv" && args.size() == 2) status = default_segv(args[0], args[1]);
    if (name == "daemon-child" && args.size() == 3) status = daemon_children(args[0], args[1], args[2]);
    if (name == "parent-redraws" && args.size() == 2) status = parent_redraws(args[0], args[1]);
    if (name == "stderr-closed" && args.size() == 2) status = stderr_closed(args[0], args[1]);
    if (status == 2) {
        std::fprintf(stderr, "docrender_host scene: no scene %s of %zu arguments\n", name.c_str(),
                     args.size());
        return 2;
    }
    say("OK");
    return status;
}
