/*
 * Writes a test host's report, reads its processes out of /proc, and makes the renderer's calls
 * with their results checked. A broken expectation goes through fail(), which reports over say()
 * and ends the host, so callers need no error paths; load_bytes(), draw(), drawn() and bar_of()
 * hand a renderer failure back instead, for tests that expect one. worker() rests on children(),
 * which asks state_of() for the parent of each process. The report's descriptor and the record of
 * noted signals are shared by the whole process, and the time limits come from the environment's
 * budgets.
 */
#include "host_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "proc_text.h"

namespace docrender_host {
namespace {

int g_report = STDOUT_FILENO;

// The pids the renderer signalled, as kill() noted them: room for many
// more than a test makes, written from any thread.
constexpr int kMostKills = 64;
// Slots fill in the order of g_kill_count, which goes on counting past the array's end so that
// kills() can tell that some did not fit.
std::atomic<pid_t> g_killed[kMostKills];
std::atomic<int> g_kill_count{0};

// A budget of the environment (the tests set them), else its default.
std::chrono::milliseconds budget(const char* variable, std::chrono::milliseconds otherwise) {
    const char* text = std::getenv(variable);
    return text == nullptr ? otherwise : std::chrono::milliseconds(std::atol(text));
}

}  // namespace

void say(const std::string& line) {
    const std::string text = line + "\n";
    // A failed or short write cannot go through fail(), which itself calls say() and would
    // recurse; status 3 sets it apart from a failed step.
    if (write(g_report, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::_Exit(3);
}

void fail(const std::string& what) {
    say("FAIL: " + what);
    // Ends at once without running destructors or exit handlers, so documents still held are not
    // freed on this path.
    std::_Exit(1);
}

void report_elsewhere() {
    // Takes the lowest free descriptor from 100 up, clear of the low numbers a host may close or
    // reuse. The old descriptor stays open.
    const int moved = fcntl(g_report, F_DUPFD_CLOEXEC, 100);
    if (moved < 0) fail("no descriptor for the report");
    g_report = moved;
}

void send_signal(pid_t pid, int number) {
    syscall(SYS_kill, pid, number);
}

void note_kill(pid_t pid) {
    // The atomic increment gives each calling thread a slot of its own: the 64th call writes slot
    // 63, the 65th only raises the count.
    const int at = g_kill_count.fetch_add(1);
    if (at < kMostKills) g_killed[at].store(pid);
}

std::vector<pid_t> kills() {
    std::vector<pid_t> found;
    const int count = std::min(g_kill_count.load(), kMostKills);
    for (int i = 0; i < count; ++i) found.push_back(g_killed[i].load());
    // A trailing -1, which is no single process's pid, marks that more signals were noted than
    // kept.
    if (g_kill_count.load() > kMostKills) found.push_back(-1);
    return found;
}

std::string read_text(const std::string& path) {
    return docrender_proc::text_of(path);
}

process_state state_of(pid_t pid) {
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    // The command name stands in parentheses and may itself hold spaces or ')', so fields are
    // counted from the last one: "42 (a) b) S 7" gives state S and parent 7.
    const size_t end = stat.rfind(')');
    process_state found;
    if (end == std::string::npos) return found;
    std::istringstream fields(stat.substr(end + 1));
    std::string state;
    fields >> state >> found.parent;
    found.state = state.empty() ? 0 : state[0];
    return found;
}

std::vector<pid_t> children(const std::vector<pid_t>& except) {
    std::vector<pid_t> found;
    // This process as /proc numbers it, which is not getpid() for a host
    // in a PID namespace of its own under its parent's /proc.
    char self_path[32] = {};
    // readlink() adds no terminator; the zeroed buffer and the byte held back supply it for
    // atoi().
    if (readlink("/proc/self", self_path, sizeof self_path - 1) <= 0) fail("/proc/self cannot be read");
    const pid_t self = std::atoi(self_path);
    DIR* proc = opendir("/proc");
    if (proc == nullptr) fail("/proc cannot be read");
    while (const dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
        const pid_t pid = std::atoi(entry->d_name);
        bool excepted = false;
        for (const pid_t other : except) excepted = excepted || other == pid;
        // A process that ended since the listing reads as parent 0, which never equals self, and
        // so drops out.
        if (!excepted && state_of(pid).parent == self) found.push_back(pid);
    }
    closedir(proc);
    return found;
}

pid_t worker(const std::vector<pid_t>& bystanders) {
    const std::vector<pid_t> found = children(bystanders);
    // A zombie counts as a child too, so a dead worker not yet reaped beside its successor makes
    // two and fails here.
    if (found.size() != 1) fail(std::to_string(found.size()) + " children where the worker should be");
    return found[0];
}

QUENZ_APP_DOCRENDER_ENV_st* start_renderer(const std::string& directory, int level) {
    QUENZ_APP_DOCRENDER_ENV_CONFIG_st config{level, static_cast<int32_t>(directory.size()),
                                             const_cast<char*>(directory.c_str())};
    return QuenzAppDocRenderEnvInit(&config);
}

doc_ptr load(const std::string& path) {
    const std::string bytes = read_text(path);
    // An empty file is treated like a missing one: status 2, a usage error, not the 1 of a failed
    // step.
    if (bytes.empty()) {
        std::fprintf(stderr, "docrender_host: no %s\n", path.c_str());
        std::_Exit(2);
    }
    doc_ptr doc = load_bytes(bytes);
    if (!doc) fail("the document did not load: " + std::to_string(QuenzAppDocRenderGetLastError()));
    return doc;
}

doc_ptr load_bytes(const std::string& bytes) {
    doc_ptr doc(QuenzAppDocRenderNewDoc(0));
    if (!doc || QuenzAppDocRenderLoadDoc(doc.get(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                         bytes.size(), nullptr) != 1)
        return nullptr;
    return doc;
}

page_ptr page_of(QUENZ_APP_DOCRENDER_DOC_st* doc, int index) {
    page_ptr page(QuenzAppDocRenderGetPage(doc, index));
    if (!page)
        fail("page " + std::to_string(index + 1) +
             " did not load: " + std::to_string(QuenzAppDocRenderGetLastError()));
    return page;
}

int draw(QUENZ_APP_DOCRENDER_PAGE_st* page) {
    bitmap_ptr bitmap(QuenzAppDocRenderGetBitMap(page, 0, 0, 100, 141, 0, 0xFFFFFFFF));
    // The renderer's code goes back to the caller, which may expect it; only an image that was
    // made but is wrong ends the host.
    if (!bitmap) return QuenzAppDocRenderGetLastError();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (QuenzAppDocRenderBitMapGetBuffer(bitmap.get(), 1, &buffer, &size) != 1) fail("no BMP");
    buffer_ptr owned(buffer);
    // Rows top down behind a 54-byte header, 4 bytes a pixel (B, G, R, A):
    // the red square covers (25, 25).
    const unsigned char* red = buffer + 54 + (25 * 100 + 25) * 4;
    // The size is tested first, so the pixel is read only from a whole image: 54 + 100 * 141 * 4 =
    // 56454 bytes, the pixel at 54 + 2525 * 4 = 10154. The margins of 8 allow for slight colour
    // differences.
    if (size < 54 + 100 * 141 * 4 || red[2] < 247 || red[1] > 8 || red[0] > 8) fail("no red square");
    return QUENZ_APP_DOCRENDER_OK;
}

constexpr int kPageWidth = 595, kPageHeight = 842;

bitmap_ptr drawn(QUENZ_APP_DOCRENDER_PAGE_st* page) {
    return bitmap_ptr(QuenzAppDocRenderGetBitMap(page, 0, 0, kPageWidth, kPageHeight, 0, 0xFFFFFFFF));
}

int bar_in(QUENZ_APP_DOCRENDER_BITMAP_st* bitmap) {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (QuenzAppDocRenderBitMapGetBuffer(bitmap, 1, &buffer, &size) != 1) fail("no BMP");
    buffer_ptr owned(buffer);
    if (size < 54 + kPageWidth * kPageHeight * 4) fail("a BMP cut short");
    // Page n's bar is 5n pixels long at row 15: its dark pixels from x 0.
    const unsigned char* row = buffer + 54 + 15 * kPageWidth * 4;
    int length = 0;
    while (length < kPageWidth && row[length * 4 + 2] < 128) ++length;
    // Rounds to the nearest multiple of 5, so a bar whose edge is blurred by a pixel or two still
    // gives its page: lengths 13 to 17 all give 3. No bar gives 0.
    return (length + 2) / 5;
}

int bar_of(QUENZ_APP_DOCRENDER_PAGE_st* page) {
    const bitmap_ptr bitmap = drawn(page);
    return bitmap ? bar_in(bitmap.get()) : -QuenzAppDocRenderGetLastError();
}

std::uint64_t hash_of(QUENZ_APP_DOCRENDER_BITMAP_st* bitmap) {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Returns 0 instead of ending the host, so two images without bytes compare equal; a caller
    // comparing hashes has to rule out 0 first.
    if (QuenzAppDocRenderBitMapGetBuffer(bitmap, 1, &buffer, &size) != 1) return 0;
    buffer_ptr owned(buffer);
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned long i = 0; i < size; ++i) hash = (hash ^ buffer[i]) * 1099511628211ull;
    return hash;
}

void expect_code(int code, int expected, const std::string& what) {
    if (code != expected)
        fail(what + ": " + std::to_string(code) + " where " + std::to_string(expected) + " was due");
    say(what + ": " + std::to_string(code));
}

std::chrono::milliseconds bound_of(std::initializer_list<step> steps) {
    using std::chrono::milliseconds;
    const milliseconds load = budget("QUENZ_APP_DOCRENDER_LOAD_CPU_MS", milliseconds(3000));
    const milliseconds drawing = budget("QUENZ_APP_DOCRENDER_DRAW_CPU_MS", milliseconds(10000));
    milliseconds bound{0};
    for (const step s : steps) {
        bound += std::chrono::seconds(11);
        if (s == step::end) continue;
        // With the default budgets a load adds 11 + 16 * 3 + 20 = 79 s, a page 11 + 16 * 30 + 20 =
        // 511 s and a drawing 11 + 16 * 10 + 20 = 191 s; `end` adds its 11 s alone.
        const milliseconds b = s == step::load ? load : s == step::page ? 10 * load : drawing;
        bound += 16 * b + std::chrono::seconds(20);
    }
    return bound;
}

bool at_once(std::chrono::steady_clock::duration took) {
    return took < budget("QUENZ_APP_DOCRENDER_DRAW_CPU_MS", std::chrono::milliseconds(10000));
}

void expect_within(std::chrono::steady_clock::duration took, std::initializer_list<step> steps,
                   const std::string& what) {
    // Drops the fraction of a millisecond, and a call that takes exactly its bound passes. The
    // time is printed only on failure, so the line of a passing step is the same in every run.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(took);
    if (ms > bound_of(steps))
        fail(what + " took " + std::to_string(ms.count()) + " ms, beyond its bound of " +
             std::to_string(bound_of(steps).count()) + " ms");
    say(what + " within its bound: yes");
}

}  // namespace docrender_host
