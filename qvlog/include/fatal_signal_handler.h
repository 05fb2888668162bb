// The crash handler a library installs for SIGILL, SIGSEGV and SIGABRT.
//
// segment_fault_signal_handler writes one fatal line through the installed
// writer (by default the logger's "Segment fault, signal: %d." line,
// written without locking or allocating), then hands the signal on: to the
// action the host had installed before, or, when that was the default, it
// restores the default action and raises the signal again, so the process
// really ends by the signal. The handler is installed with SA_RESETHAND, so
// a fault inside it ends the process too.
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
