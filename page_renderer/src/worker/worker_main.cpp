// The renderer's worker program: installed beside the renderer's library
// and started by it (caller/client/worker_process.h) for every loaded
// document. It reads its load request (protocol/worker_protocol.h), maps
// the document, loads it in PDFium and answers the renderer's page calls
// until the renderer closes the channel or ends it. The renderer ends it
// when a call's CPU budget or wall-clock backstop runs out; the limits set
// here only back that up. It ends with the renderer's process: its
// parent-death signal was set before the program ran.
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "../pdfium/pdfium_api.h"
#include "../protocol/channel.h"
#include "../protocol/worker_protocol.h"
#include "crash_note.h"
#include "worker_server.h"

namespace {

using namespace quenz_app_docrender;

// Exit codes (the renderer reads the replies, not these).
constexpr int kBadRequest = 2;
constexpr int kNoDocument = 3;
constexpr int kNotLoaded = 4;

// The renderer starts the program with every signal blocked
// (caller/client/worker_spawn.h), and the host may have ignored some: every
// signal takes its default action here (SIGXCPU, SIGTERM and SIGPIPE end
// the worker), and none is blocked.
void default_signals() {
    struct sigaction by_default {};
    by_default.sa_handler = SIG_DFL;
    sigemptyset(&by_default.sa_mask);
    for (int number = 1; number < NSIG; ++number) sigaction(number, &by_default, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

int main() {
    // Its memory will hold the document and the password: before it reads
    // either, the worker leaves no core, not even to a core handler that
    // the system pipes cores to whatever their size limit, and no process
    // of the same user may read its memory or trace it.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    default_signals();
    crash_note::install(worker_protocol::kChannelFd);

    alignas(worker_protocol::request) unsigned char packet[worker_protocol::kMaxPacket];
    const channel::received got = channel::receive_packet(worker_protocol::kChannelFd, packet, sizeof packet);
    if (got.fd >= 0) close(got.fd);
    worker_protocol::request request;
    if (got.size < static_cast<long>(sizeof request)) return kBadRequest;
    std::memcpy(&request, packet, sizeof request);
    if (request.magic != worker_protocol::kMagic || request.what != worker_protocol::call::load ||
        request.password_length > worker_protocol::kMaxPasswordLength ||
        static_cast<std::size_t>(got.size) != sizeof request + request.password_length)
        return kBadRequest;
    const std::string password(reinterpret_cast<const char*>(packet) + sizeof request,
                               request.password_length);
    // The packet's copy is not needed past here.
    explicit_bzero(packet, sizeof packet);

    struct stat file {};
    if (fstat(worker_protocol::kDocumentFd, &file) != 0 || file.st_size <= 0) return kNoDocument;
    const auto size = static_cast<std::size_t>(file.st_size);
    void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, worker_protocol::kDocumentFd, 0);
    if (bytes == MAP_FAILED) return kNoDocument;

    FPDF_InitLibrary();
    worker_server server(worker_protocol::kChannelFd, static_cast<const unsigned char*>(bytes), size);
    if (!server.load(request, request.has_password != 0 ? password.c_str() : nullptr)) return kNotLoaded;
    server.serve();
    return 0;
}
