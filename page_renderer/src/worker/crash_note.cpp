/*
 * Lets a dying worker say which request it was serving and whether an allocation had been refused
 * during it. begin_call resets that state for a request, allocation_refused marks it, and the
 * handler that install sets up turns it into a died reply.
 */
#include "crash_note.h"

#include <signal.h>
#include <sys/socket.h>

#include <atomic>

#include "../protocol/worker_protocol.h"

namespace quenz_app_docrender {
namespace crash_note {
namespace {

volatile sig_atomic_t g_socket = -1;
std::atomic<bool> g_refused{false};
std::atomic<std::uint32_t> g_request{0};

void on_fatal_signal(int number) {
    worker_protocol::reply note;
    note.what = worker_protocol::answer::died;
    note.id = g_request.load(std::memory_order_relaxed);
    note.cause = g_refused.load(std::memory_order_relaxed) ? worker_protocol::death::allocation_refused
                                                           : worker_protocol::death::crashed;
    note.signal = number;
    // With MSG_DONTWAIT a full socket loses the note rather than hanging the dying process.
    if (g_socket >= 0) send(g_socket, &note, sizeof note, MSG_NOSIGNAL | MSG_DONTWAIT);
    // The handler was installed to run once (SA_RESETHAND): the signal,
    // raised again on return or here, ends the process as it would have.
    raise(number);
}

}  // namespace

void install(int socket) {
    // Stored before the handlers are in place, so they find the socket set.
    g_socket = socket;
    struct sigaction action {};
    action.sa_handler = &on_fatal_signal;
    sigemptyset(&action.sa_mask);
    // SA_NODEFER leaves the signal unblocked inside its handler, so raise there takes effect at
    // once.
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (const int number : worker_protocol::kNotedSignals) sigaction(number, &action, nullptr);
}

void begin_call(std::uint32_t request_id) {
    g_request.store(request_id, std::memory_order_relaxed);
    g_refused.store(false, std::memory_order_relaxed);
}

void allocation_refused() noexcept {
    g_refused.store(true, std::memory_order_relaxed);
}

bool was_allocation_refused() noexcept {
    return g_refused.load(std::memory_order_relaxed);
}

}  // namespace crash_note
}  // namespace quenz_app_docrender
