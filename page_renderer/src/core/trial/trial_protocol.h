// What the renderer and its trial program (trial_main.cpp) say to each
// other. The program is started with two descriptors and no arguments:
//
//   kChannelFd   a stream socket: the renderer writes one request and the
//                password's bytes; the program writes one byte per stage
//                it reaches, in order, and nothing else.
//   kDocumentFd  a memory file holding the document's bytes.
//
// The password never appears on a command line or in the environment, and
// the document is not copied through a pipe. Both sides are built from the
// same sources and installed together, so the request needs no more than a
// magic number to tell a stray program apart.
#ifndef QUENZ_APP_DOCRENDER_TRIAL_PROTOCOL_H
#define QUENZ_APP_DOCRENDER_TRIAL_PROTOCOL_H

#include <cstdint>

namespace quenz_app_docrender {
namespace trial_protocol {

constexpr int kChannelFd = 0;
constexpr int kDocumentFd = 3;

constexpr std::uint32_t kMagic = 0x51445431;  // "QDT1"

struct request {
    std::uint32_t magic = kMagic;
    // The limits the program sets on itself before it reads the document:
    // whole seconds of CPU time (the renderer's own finer budget ends it
    // first) and bytes of address space.
    std::uint32_t cpu_seconds = 0;
    std::uint64_t address_space = 0;
    // 0: PDFium is given no password (a null pointer); 1: the password's
    // bytes follow the request, `password_length` of them.
    std::uint32_t has_password = 0;
    std::uint32_t password_length = 0;
};

// The stages, each written once as the program reaches it.
enum stage : char {
    ready = 'R',   // PDFium started and the document mapped: the trial begins
    loaded = 'L',  // FPDF_LoadCustomDocument returned (counting the pages on its way), loaded or not
    formed = 'F',  // the form environment and the first page's widgets are loaded
    ended = 'E',   // everything closed again
};

// The longest password the renderer passes on (PDFium reads 127 bytes of
// it at most; the rest is room).
constexpr std::uint32_t kMaxPasswordLength = 4096;

}  // namespace trial_protocol
}  // namespace quenz_app_docrender

#endif
