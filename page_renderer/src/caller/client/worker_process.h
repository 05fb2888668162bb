// A document's worker process: the worker program (worker/worker_main.cpp,
// found by worker_program.h) started over the document's memory file
// (worker_spawn.h), with its end of the channel, its CPU clock, and its
// end: ended and reaped by the renderer, never left behind, and ended by
// the kernel when the host ends. The renderer holds it by a pidfd and
// signals and reaps it through that, not by its pid, which another process
// may have by then; only where those calls are refused is the pid used,
// while it is surely the worker's (worker_spawn.h).
//
// A process rather than a thread: PDFium cannot be stopped in the middle
// of a call, and keeps process-wide state that two threads must not share.
// A program rather than a fork of the renderer's process: the child of a
// fork may only call what is safe after fork in a process with other
// threads (the desktop client and the JSON-RPC library's hosts have
// several), and the fork's cost grows with the host's memory, while
// starting the program costs the same every time.
#ifndef QUENZ_APP_DOCRENDER_WORKER_PROCESS_H
#define QUENZ_APP_DOCRENDER_WORKER_PROCESS_H

#include <sys/types.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "descriptor.h"

namespace quenz_app_docrender {

// Frees the list of workers let go unended, when the library is unloaded:
// their descriptors are closed as the list goes.
void free_let_go_workers_at_unload();

class worker_process {
public:
    // Starts `program` with the memory file `document_fd` as its document.
    // When it cannot, running() is false and error() says why.
    worker_process(const std::string& program, int document_fd);
    // Ends and reaps the worker if it still runs.
    ~worker_process();
    worker_process(const worker_process&) = delete;
    worker_process& operator=(const worker_process&) = delete;

    bool running() const { return pidfd_.get() >= 0; }
    const std::string& error() const { return error_; }
    // For the log and the tests: never signalled.
    pid_t pid() const { return pid_; }
    // The renderer's end of the channel.
    int channel() const { return channel_.get(); }
    // The id of the next request sent to it: its answers carry it back.
    std::uint32_t next_request_id() { return ++requests_; }
    // The CPU time the worker has used so far; none once it has ended.
    std::optional<std::chrono::milliseconds> cpu_time() const;

    // Ends the worker unless it has ended itself (its channel closed),
    // reaps it, and says how it ended ("ended by signal 9", "exit status
    // 0"). Nothing to do when it is not running. Whatever the host does
    // with its children, no signal reaches any process but the worker.
    // Its channel is shut down before it is waited for, so that it ends
    // by itself where no signal can reach it (the host has dropped its
    // privileges, or its signals and the pid's are refused); one that has
    // not ended 11 s on is let go, with a line in the log (its CPU limit
    // ends it, or its parent-death signal), and reaped once it has ended,
    // when a worker is next started or ended.
    std::string end(bool ended_itself);
    // The signal that ended the worker, as its reaping told (0: none, or
    // its end is unknown).
    int end_signal() const { return end_signal_; }
    // Lets go of the worker without ending it: closes this process's
    // descriptors of it. For the copy a fork gave a child of the host,
    // where the worker is its parent's.
    void forget();

private:
    // Whether the worker has ended (reaped or not), waiting up to `wait`.
    bool ended_within(std::chrono::milliseconds wait) const;
    void send_kill() const;

    // The process that started it.
    const std::uint64_t starter_;
    pid_t pid_ = -1;
    descriptor pidfd_;
    descriptor channel_;
    clockid_t clock_{};
    bool have_clock_ = false;
    int end_signal_ = 0;
    std::uint32_t requests_ = 0;
    std::string error_;
};

}  // namespace quenz_app_docrender

#endif
