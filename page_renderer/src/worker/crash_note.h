// What a worker tells the renderer as it dies. PDFium ends the process
// when an allocation it cannot do without is refused (an abort or a trap),
// as it does on a fault of its own: the signal alone cannot tell the two
// apart. The worker's allocation functions (allocation_watch.cpp) note
// every refused allocation, and the fatal-signal handler sends the
// renderer a `died` packet saying whether one was refused during the call
// before the process ends by the signal as it would have.
#ifndef QUENZ_APP_DOCRENDER_CRASH_NOTE_H
#define QUENZ_APP_DOCRENDER_CRASH_NOTE_H

#include <cstdint>

namespace quenz_app_docrender {
namespace crash_note {

// Installs the handler for the fatal signals (SIGSEGV, SIGBUS, SIGILL,
// SIGTRAP, SIGABRT and SIGFPE: worker_protocol::kNotedSignals), writing
// to `socket`.
void install(int socket);

// The request `request_id` begins: allocations refused before it are not
// its own, and a note sent during it answers it.
void begin_call(std::uint32_t request_id);

// An allocation was refused (async-signal-safe; called by the allocation
// functions).
void allocation_refused() noexcept;
bool was_allocation_refused() noexcept;

}  // namespace crash_note
}  // namespace quenz_app_docrender

#endif
