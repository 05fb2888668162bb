// Which process the calling code runs in, as the renderer tells its
// processes apart: a forked child from the parent whose memory it copied.
//
// The pid alone cannot tell them apart. A host that is pid 1 of a PID
// namespace (a container's first process) and forks a child into a PID
// namespace of its own has a child that is pid 1 too: by its pid, the
// child would take its parent's state for its own, talk to its parent's
// workers and wait for a spawn thread that runs only in the parent. So a
// fork handler counts the generations: every child of a fork through the
// C library is one generation past its parent, and so past every process
// whose state its memory holds. The pid stays beside it for children made
// without the C library's fork handlers (a raw clone).
#ifndef QUENZ_APP_DOCRENDER_PROCESS_IDENTITY_H
#define QUENZ_APP_DOCRENDER_PROCESS_IDENTITY_H

#include <cstdint>

namespace quenz_app_docrender {

// The calling process, never 0, never the value of a process it was forked
// from.
std::uint64_t this_process() noexcept;

}  // namespace quenz_app_docrender

#endif
