// A worker program that lies, for the tests of what the renderer believes
// of its workers (lying_worker_test.cpp). It speaks the worker's protocol
// with the worker's own records and channel code, and reads no PDF: its
// "document" is a text of words key=value that say what to answer.
//
//   pages=N            the load's page count (1)
//   later_pages=N      the page count of every worker after the first
//                      (the first marks state=DIR/started)
//   stages=XYZ         the load's stages, as their letters (R, L, then F
//                      where the form was asked for)
//   width=X height=Y   an opened page's size in points (595, 842), read by
//                      strtod: "nan" and "inf" too
//   rotation=N         its quarter turns (0)
//   page_id=N          its id (counted from 1)
//   open_packet=WHAT   a page's loading answers instead: "short" (a packet
//                      of 12 bytes), "magic" (a wrong one), "kind" (an
//                      unknown kind), "fd" (a descriptor beside the
//                      answer), "stage" (a ready stage before it)
//   draw_stage=X       a drawing sends stage X before its answer
//   die=CAUSE:SIGNAL:END
//                      a drawing sends a note of its death of CAUSE
//                      (worker_protocol::death) by SIGNAL, then ENDs:
//                      "raise" (by that signal), "kill" (by SIGKILL),
//                      "exit" (status 0) or "answer" (answers the drawing
//                      all the same)
//   form_spin_ms=N     with the form asked for, spins N ms of CPU after
//                      its stages, before it answers
//   first_draw_crashes=1
//                      the first worker (state=DIR) dies of SIGSEGV as it
//                      draws, as the real worker would
//   open_id=N          a page's loading is answered as request N (every
//                      other packet carries the id of the request it
//                      answers)
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>
#include <string>

#include "protocol/channel.h"
#include "protocol/worker_protocol.h"

namespace {

using namespace quenz_app_docrender;

std::map<std::string, std::string> g_words;
// The id of the request under way, which every packet carries.
std::uint32_t g_request = 0;

std::string word(const std::string& key, const std::string& otherwise = "") {
    const auto found = g_words.find(key);
    return found == g_words.end() ? otherwise : found->second;
}

long long number(const std::string& key, long long otherwise) {
    const std::string text = word(key);
    return text.empty() ? otherwise : std::strtoll(text.c_str(), nullptr, 10);
}

void send(worker_protocol::reply reply, int fd = -1) {
    reply.id = g_request;
    channel::send_packet(worker_protocol::kChannelFd, &reply, sizeof reply, fd);
}

void send_stage(char stage) {
    worker_protocol::reply reply;
    reply.what = worker_protocol::answer::stage;
    reply.stage = static_cast<unsigned char>(stage);
    send(reply);
}

// Whether an earlier worker of the document ran: the first marks the
// state directory.
bool is_later_worker() {
    const std::string state = word("state");
    if (state.empty()) return false;
    const int mark = open((state + "/started").c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (mark >= 0) close(mark);
    return mark < 0 && errno == EEXIST;
}

void open_page(std::uint32_t& next_id) {
    worker_protocol::reply reply;
    reply.page_id = static_cast<std::uint32_t>(number("page_id", next_id++));
    reply.width = std::strtod(word("width", "595").c_str(), nullptr);
    reply.height = std::strtod(word("height", "842").c_str(), nullptr);
    reply.rotation = static_cast<std::int32_t>(number("rotation", 0));
    const std::string packet = word("open_packet");
    const long long id = number("open_id", -1);
    if (id >= 0) g_request = static_cast<std::uint32_t>(id);
    if (packet == "short") {
        channel::send_packet(worker_protocol::kChannelFd, &reply, 12);
    } else if (packet == "magic") {
        reply.magic = 0x51445731;
        send(reply);
    } else if (packet == "kind") {
        reply.what = static_cast<worker_protocol::answer>(99);
        send(reply);
    } else if (packet == "fd") {
        send(reply, worker_protocol::kDocumentFd);
    } else if (packet == "stage") {
        send_stage(worker_protocol::ready);
        send(reply);
    } else {
        send(reply);
    }
}

// Ends the process by `signal_number`, whatever handler a sanitizer put
// in its place.
void die_by(int signal_number) {
    signal(signal_number, SIG_DFL);
    raise(signal_number);
}

// Uses `ms` of CPU time.
void spin(long long ms) {
    timespec began{}, now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &began);
    do {
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    } while ((now.tv_sec - began.tv_sec) * 1000LL + (now.tv_nsec - began.tv_nsec) / 1000000 < ms);
}

void draw(bool first_worker) {
    if (first_worker && number("first_draw_crashes", 0) != 0) die_by(SIGSEGV);
    const std::string stage = word("draw_stage");
    if (!stage.empty()) send_stage(stage[0]);
    const std::string die = word("die");
    if (!die.empty()) {
        worker_protocol::reply note;
        note.what = worker_protocol::answer::died;
        int cause = 0, signal_number = 0;
        char end[16] = {};
        if (std::sscanf(die.c_str(), "%d:%d:%15s", &cause, &signal_number, end) != 3) _exit(5);
        note.cause = static_cast<worker_protocol::death>(cause);
        note.signal = signal_number;
        send(note);
        if (std::strcmp(end, "raise") == 0) die_by(signal_number);
        if (std::strcmp(end, "kill") == 0) die_by(SIGKILL);
        if (std::strcmp(end, "exit") == 0) _exit(0);
    }
    send(worker_protocol::reply{});
}

}  // namespace

int main() {
    // Started as the real worker is, with every signal blocked.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    alignas(worker_protocol::request) unsigned char packet[worker_protocol::kMaxPacket];
    channel::received got = channel::receive_packet(worker_protocol::kChannelFd, packet, sizeof packet);
    worker_protocol::request request;
    if (got.size < static_cast<long>(sizeof request)) return 2;
    std::memcpy(&request, packet, sizeof request);
    g_request = request.id;

    struct stat file {};
    if (fstat(worker_protocol::kDocumentFd, &file) != 0) return 3;
    std::string text(static_cast<std::size_t>(file.st_size), '\0');
    if (pread(worker_protocol::kDocumentFd, &text[0], text.size(), 0) != static_cast<ssize_t>(text.size()))
        return 3;
    std::istringstream words(text);
    for (std::string pair; words >> pair;) {
        const std::size_t equals = pair.find('=');
        if (equals != std::string::npos) g_words[pair.substr(0, equals)] = pair.substr(equals + 1);
    }

    const bool later = is_later_worker();
    for (const char stage : word("stages", request.with_form != 0 ? "RLF" : "RL")) send_stage(stage);
    if (request.with_form != 0) spin(number("form_spin_ms", 0));
    worker_protocol::reply loaded;
    loaded.page_count =
        static_cast<std::int32_t>(later ? number("later_pages", number("pages", 1)) : number("pages", 1));
    send(loaded);

    std::uint32_t next_id = 1;
    for (;;) {
        got = channel::receive_packet(worker_protocol::kChannelFd, packet, sizeof packet);
        if (got.fd >= 0) close(got.fd);
        if (got.size <= 0) return 0;
        std::memcpy(&request, packet, sizeof request);
        g_request = request.id;
        if (request.what == worker_protocol::call::open_page) {
            open_page(next_id);
        } else if (request.what == worker_protocol::call::draw) {
            draw(!later);
        } else {
            send(worker_protocol::reply{});
        }
    }
}
