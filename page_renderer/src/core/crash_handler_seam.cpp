// SEAM: the renderer's crash handler, until the library log start-up pieces
// (which carry the suite's shared handler) are merged into this branch;
// then this file goes and log.h names that handler.
#include <csignal>

#include "log.h"

namespace quenz_app_docrender {

void segment_fault_signal_handler(int signal) {
  // Async-signal-safe: one write(2) of the fatal line, then the signal's
  // default action ends the process as it would have without us.
  qvlog_write_segment_fault_line(signal);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace quenz_app_docrender
