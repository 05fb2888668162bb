// The store's crash handler for SIGILL, SIGSEGV and SIGABRT: the
// foundation's handler (qvlog_fatal_signal) with the store's own line, the
// FATAL trace line "Segment fault, signal: N." of the function
// "segment_fault_signal_handler", written to standard output with write(2).
// The lines are made before the handler is installed, so the handler
// neither formats nor allocates. After its line the signal goes on to the
// action that was in place before, or ends the process by the signal.
#ifndef QUENZ_APP_STAMP_CRASH_HANDLER_H
#define QUENZ_APP_STAMP_CRASH_HANDLER_H

namespace quenz::app::stamp {

// Installs the handler; a second call leaves it as it is (no stacking).
void install_crash_handler() noexcept;
// Puts the earlier actions back (at unload).
void uninstall_crash_handler() noexcept;

}  // namespace quenz::app::stamp

#endif
