// What the renderer (its caller's side) and a document's worker say to
// each other. The worker program (worker/worker_main.cpp) is started with
// two descriptors and no arguments:
//
//   kChannelFd   a sequenced-packet socket: one packet a request, one
//                packet a reply, descriptors passed beside a packet;
//   kDocumentFd  a sealed memory file holding the document's bytes.
//
// The conversation:
//
//   renderer                         worker
//   load (limits, password)   ->
//                             <-     stage ready    PDFium started, the
//                                                   call's budget counts
//                             <-     stage loaded   the document read and
//                                                   its pages counted
//                             <-     stage formed   the form and its field
//                                                   tree loaded (with_form)
//                             <-     done (page count) / failed
//   open_page (index)         ->
//                             <-     done (page id, size, rotation) / failed
//   draw (page id, geometry)  ->     + the memory file the pixels go to
//                             <-     done / failed
//   close_page (page id)      ->
//                             <-     done
//
// and so on until the renderer closes the socket or ends the worker. A
// worker that dies of a fatal signal first sends a `died` packet saying
// whether an allocation had just been refused (worker/crash_note.h).
// Every packet of the worker carries the id of the request it answers: an
// answer is taken for no other request.
//
// Both sides are built from these sources and installed together: the
// records are read as they are, with a magic number to tell a stray
// program apart. The password travels only in the load packet, never on
// a command line or in the environment; the document and the pixels are
// shared memory, never copied through the socket.
#ifndef QUENZ_APP_DOCRENDER_WORKER_PROTOCOL_H
#define QUENZ_APP_DOCRENDER_WORKER_PROTOCOL_H

#include <signal.h>

#include <cstddef>
#include <cstdint>

namespace quenz_app_docrender {
namespace worker_protocol {

constexpr int kChannelFd = 0;
constexpr int kDocumentFd = 3;

constexpr std::uint32_t kMagic = 0x51445733;  // "QDW3"

enum class call : std::uint32_t {
    load = 1,
    open_page = 2,
    draw = 3,
    close_page = 4,
};

struct request {
    std::uint32_t magic = kMagic;
    call what = call::load;
    // The renderer's number of the request, different for each request to
    // one worker.
    std::uint32_t id = 0;
    // The worker's own CPU limit for this call, in whole seconds beyond
    // what it has used so far: it ends itself should the renderer be gone
    // (the renderer's finer budget ends it first).
    std::uint32_t cpu_backstop_seconds = 0;
    // load: the address space the worker may use (set once, before it
    // reads the document), whether it starts the form environment, and the
    // password (0: PDFium is given none; 1: `password_length` bytes of it
    // follow the record in the packet).
    std::uint64_t address_space = 0;
    std::uint32_t with_form = 0;
    std::uint32_t has_password = 0;
    std::uint32_t password_length = 0;
    // open_page: the 0-based page; draw and close_page: the worker's id.
    std::int32_t page_index = 0;
    std::uint32_t page_id = 0;
    // draw: the page scaled to width x height at (x, y) of an image of
    // width x height pixels filled with `color` (0xAARRGGBB), 32-bit rows
    // of `stride` bytes, with alpha unless `alpha` is 0.
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;
    std::int32_t alpha = 0;
    std::uint32_t color = 0;
};

enum class answer : std::uint32_t {
    stage = 1,   // load only: `stage` reached, more follows
    done = 2,    // the call's result
    failed = 3,  // PDFium refused (its error code), or the request was bad
    died = 4,    // sent by the worker's fatal-signal handler, then it ends
};

enum stage : std::uint32_t {
    ready = 'R',
    loaded = 'L',
    formed = 'F',
};

// Why a worker died, as its handler tells it.
enum class death : std::uint32_t {
    crashed = 1,             // a fatal signal
    allocation_refused = 2,  // a fatal signal just after an allocation failed
};

struct reply {
    std::uint32_t magic = kMagic;
    answer what = answer::done;
    // The id of the request it answers (stages and a death note too).
    std::uint32_t id = 0;
    std::uint32_t stage = 0;
    // failed: PDFium's FPDF_GetLastError where it has one.
    std::uint32_t pdfium_error = 0;
    // died: why, and the signal.
    death cause = death::crashed;
    std::int32_t signal = 0;
    // load: the page count.
    std::int32_t page_count = 0;
    // open_page: the worker's id of the page, its size in points as
    // displayed and its rotation in quarter turns.
    std::uint32_t page_id = 0;
    double width = 0;
    double height = 0;
    std::int32_t rotation = 0;
};

// What an answer may hold, the same on both sides: the worker refuses a
// page whose size PDFium measures beyond it, and the renderer takes an
// answer beyond it for the word of a worker that hostile content has
// taken over, and ends that worker.
//
// A page's side in points: PDF's largest page is 14,400 units of user
// space, a unit being at most 75,000 points (UserUnit), some 15,000,000
// inches. PDFium measures in units, so only a box no PDF may have comes
// out larger (or as infinity, or as no number).
constexpr double kMaxPageSide = 14400.0 * 75000.0;
inline bool is_page_side(double points) {
    return points >= 0 && points <= kMaxPageSide;  // false for NaN
}
// A page's rotation: clockwise quarter turns.
inline bool is_rotation(std::int32_t quarter_turns) {
    return quarter_turns >= 0 && quarter_turns <= 3;
}
// The signals whose handler sends a `died` note before the process ends
// by the same signal.
constexpr int kNotedSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGTRAP, SIGABRT, SIGFPE};

// The longest password passed on (PDFium reads 127 bytes of it at most;
// the rest is room).
constexpr std::uint32_t kMaxPasswordLength = 4096;
// The drawings' memory files a document keeps for its next drawings, and
// the worker its mappings of: the same bound on both sides, so that a file
// the renderer draws into again is one the worker still has mapped.
constexpr std::size_t kKeptDrawings = 2;
constexpr std::uint64_t kKeptDrawingBytes = std::uint64_t{64} << 20;
// The largest packet: a request and its password.
constexpr std::uint32_t kMaxPacket = sizeof(request) + kMaxPasswordLength;

}  // namespace worker_protocol
}  // namespace quenz_app_docrender

#endif
