// One call to a document's worker: the request sent, the worker watched
// while it works (its CPU time against the call's budget, the wall clock
// against the backstop), and the reply or the worker's end. A worker that
// runs out is ended and reaped before the call returns. Only its CPU
// running out is the call's doing; the wall clock running out first is
// the worker's lot (stopped, starved).
#ifndef QUENZ_APP_DOCRENDER_WORKER_CALL_H
#define QUENZ_APP_DOCRENDER_WORKER_CALL_H

#include <chrono>
#include <cstddef>
#include <string>

#include "../../protocol/worker_protocol.h"
#include "worker_limits.h"
#include "worker_process.h"

namespace quenz_app_docrender {

enum class call_outcome {
    answered,       // the worker answered done
    refused,        // the worker answered failed (PDFium refused)
    out_of_time,    // the CPU budget ran out: the worker is ended
    out_of_memory,  // the worker died just after an allocation was refused
    worker_ended,   // the worker ended otherwise (a crash, a signal from outside)
    // The wall-clock backstop ran out while the worker's CPU time was still
    // below the budget: the worker is ended. It was stopped, or the machine
    // starved it; nothing says the page would not draw.
    stalled,
    // No worker could be started: the document's memory file is no longer
    // at its number (a forked child of the host closed it, and another
    // file may have taken the number). Nothing was closed or sent.
    files_closed,
};

struct call_result {
    call_outcome outcome = call_outcome::worker_ended;
    // answered and refused: the worker's reply.
    worker_protocol::reply reply;
    // The last stage a load told (0: none).
    std::uint32_t stage = 0;
    // A page call: whether what ran out (or failed) was the page's
    // loading, also where a drawing had to load its page again first.
    bool page_load = false;
    // worker_ended: the worker answered what cannot be true
    // (worker_answers.h), and was ended for it.
    bool implausible = false;
    // For the log: what ran out or how the worker ended, after how long
    // and how much CPU.
    std::string detail;
    // The worker's CPU time the call counted.
    std::chrono::milliseconds cpu{0};
};

// Sends `request` (followed by `tail_size` bytes of `tail`, and with `fd`
// beside it unless -1) to `worker` and waits for its answer within
// `limits`. A load's budget counts from its `ready` stage, any other
// call's from the request. Unless the worker answered what can be true,
// it is ended and reaped here.
call_result call_worker(worker_process& worker, const worker_protocol::request& request, const void* tail,
                        std::size_t tail_size, int fd, const call_limits& limits);

}  // namespace quenz_app_docrender

#endif
