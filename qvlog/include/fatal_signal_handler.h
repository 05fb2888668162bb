// The crash handler a library installs for SIGILL, SIGSEGV and SIGABRT.
//
// segment_fault_signal_handler hands the signal on to the action the host
// had installed before:
//   - a handler of the host's runs as the kernel would have run it (its
//     mask, SA_NODEFER, SA_SIGINFO, and SA_RESETHAND: the next signal then
//     takes the default), and when it returns, so does this handler. A
//     runtime that recovers from the signal (a garbage collector's guard
//     page made writable, a virtual machine's null check) goes on, and
//     takes its next one the same way; nothing is logged, the host's
//     handler decides and reports.
//   - the default: one fatal line is written through the installed writer
//     (by default the logger's "Segment fault, signal: %d." line, written
//     without locking or allocating), the default action is put back and
//     the signal raised again, so the process really ends by the signal.
//   - ignored: the fatal line, and the host's action is put back (a fault
//     comes back at once, and the kernel ends the process).
// The handler is not one-shot; the signal stays blocked while it runs, so
// a fault inside it ends the process.
//
// Each library keeps its own copy of this state. Typical use in a
// library's load-time constructor and unload-time destructor:
//
//   __attribute__((constructor)) static void so_load() {
//       qvlog::install_fatal_signal_handlers();
//       qv::log_startup::start_library_log("quenz_app_seal");
//   }
//   __attribute__((destructor)) static void so_unload() {
//       qvlog::uninstall_fatal_signal_handlers();
//       qv::log_startup::stop_library_log();  // qvlog_deinit, release the reader
//   }
#ifndef QVLOG_FATAL_SIGNAL_HANDLER_H
#define QVLOG_FATAL_SIGNAL_HANDLER_H

#include <signal.h>

#include "qvlog.h"

namespace qvlog {

// Writes the fatal line for a signal; must be async-signal-safe.
using fatal_line_writer_t = void (*)(int signal);

// Installs the handler for SIGILL, SIGSEGV and SIGABRT (in that order),
// remembering the actions in place. Calling it again while installed only
// replaces the writer (the remembered actions stay the host's). false when
// sigaction refuses a signal (the others stay installed).
bool install_fatal_signal_handlers(fatal_line_writer_t writer = qvlog_write_segment_fault_line);

// Puts the remembered actions back for each signal whose action is still
// ours. A signal whose action someone else replaced after us is left alone:
// that handler may chain to ours, so ours stays in its place.
void uninstall_fatal_signal_handlers();

// The handler itself (SA_SIGINFO form).
void segment_fault_signal_handler(int signal, siginfo_t* info, void* context);

}  // namespace qvlog

#endif
