// A document tried in a child process before it reaches PDFium in the
// renderer's process: the trial program (trial_main.cpp, found by
// trial_program.h) makes the renderer's calls on it (pdfium_trial.h) under
// the limits of trial_limits.h, and the renderer ends it when either its
// CPU budget or its wall-clock backstop runs out. The child is always
// reaped before the answer is given.
//
// A child process rather than a thread: PDFium cannot be stopped in the
// middle of a call, and a thread inside it would hold the process-wide
// lock every other rendering waits on. A program rather than a fork of the
// renderer's process: the child of a fork may only call what is safe after
// fork in a process with other threads (the desktop client and the
// JSON-RPC server have several), and the fork's cost grows with the
// host's memory, while starting the program costs the same every time.
#ifndef QUENZ_APP_DOCRENDER_TRIAL_CHILD_H
#define QUENZ_APP_DOCRENDER_TRIAL_CHILD_H

#include <cstdint>
#include <string>

#include "trial_limits.h"

namespace quenz_app_docrender {

enum class trial_verdict {
    // Every call returned: the document may be loaded as it is (PDFium may
    // still refuse it, as it did in the trial).
    finished,
    // Loading (the page count) did not return within the limits, or PDFium
    // failed on the way: the document is not loaded.
    pages_failed,
    // Loading returned, the form did not: the document is loaded without
    // its form environment.
    form_failed,
    // No trial could be made (no program, no process, no answer): the
    // document is not loaded. Never a pass.
    not_tried,
};

struct trial_result {
    trial_verdict verdict;
    std::string reason;  // for the log: what ran out or failed, and where
};

// Tries the document in `bytes` (opened with `password`, which may be
// null; never written anywhere but to the child's socket) in the program
// at `program`.
trial_result try_in_child(const unsigned char* bytes, std::uint64_t size, const char* password,
                          const trial_limits& limits, const std::string& program);

}  // namespace quenz_app_docrender

#endif
