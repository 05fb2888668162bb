// The trial program: installed beside the renderer's library, started by
// it (trial_child.h) for every document before the document reaches
// PDFium in the renderer's process. It limits itself, reads its request
// (trial_protocol.h), maps the document and makes the renderer's calls on
// it (pdfium_trial.h), reporting each stage. The renderer ends it when its
// CPU budget or wall-clock backstop runs out; the limits set here only
// back that up, should the renderer be gone.
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "../../pdfium/pdfium_api.h"
#include "pdfium_trial.h"
#include "trial_protocol.h"

namespace {

using namespace quenz_app_docrender;

// Exit codes (the renderer reads the stages, not these).
constexpr int kBadRequest = 2;
constexpr int kNoDocument = 3;

bool read_exactly(void* out, std::size_t size) {
    auto* to = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t got = read(trial_protocol::kChannelFd, to, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        to += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

void report(trial_protocol::stage reached) {
    const char byte = reached;
    // The renderer reads until the socket ends; a stage it cannot be told
    // leaves it to judge by what it was told.
    while (write(trial_protocol::kChannelFd, &byte, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace

int main() {
    // Ended with the renderer's thread that started it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    trial_protocol::request request;
    if (!read_exactly(&request, sizeof request) || request.magic != trial_protocol::kMagic ||
        request.password_length > trial_protocol::kMaxPasswordLength)
        return kBadRequest;
    // CPU past the soft limit ends the program by SIGXCPU, past the hard
    // one by SIGKILL.
    const rlimit cpu{request.cpu_seconds, request.cpu_seconds + 1};
    setrlimit(RLIMIT_CPU, &cpu);
#if !defined(QUENZ_SANITIZER_BUILD) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A sanitizer's shadow memory is address space it reserves at start and
    // maps as it goes: sanitizer builds (the build's own definition; GCC's
    // where the program is built otherwise) run without this limit.
    const rlimit address_space{request.address_space, request.address_space};
    setrlimit(RLIMIT_AS, &address_space);
#endif
    std::string password(request.password_length, '\0');
    if (!read_exactly(&password[0], password.size())) return kBadRequest;

    struct stat file {};
    if (fstat(trial_protocol::kDocumentFd, &file) != 0 || file.st_size <= 0) return kNoDocument;
    const auto size = static_cast<std::size_t>(file.st_size);
    void* bytes = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, trial_protocol::kDocumentFd, 0);
    if (bytes == MAP_FAILED) return kNoDocument;

    FPDF_InitLibrary();
    report(trial_protocol::ready);
    run_pdfium_trial(static_cast<const unsigned char*>(bytes), size,
                     request.has_password != 0 ? password.c_str() : nullptr, &report);
    FPDF_DestroyLibrary();
    munmap(bytes, size);
    report(trial_protocol::ended);
    return 0;
}
