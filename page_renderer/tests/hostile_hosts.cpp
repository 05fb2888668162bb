#include "hostile_hosts.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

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

// pidfd_send_signal and waitid(P_PIDFD, ...) answered EPERM, as a
// container's profile that lists neither answers them.
void refuse_pidfd_calls() {
#if defined(__x86_64__)
    constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
#error "no seccomp architecture for the test"
#endif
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
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        fail(std::string("no seccomp filter: ") + std::strerror(errno));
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
    if (status == 2) {
        std::fprintf(stderr, "docrender_host scene: no scene %s of %zu arguments\n", name.c_str(),
                     args.size());
        return 2;
    }
    say("OK");
    return status;
}
