// A loaded document's side of its worker: the document's sealed memory
// file and password, the worker that holds it in PDFium (started again on
// the same bytes whenever the last one was ended), and the calls the
// document's pages make, which take turns. What a worker ran out on is
// remembered: a page whose loading or drawing ran out of CPU or memory
// fails at once from then on, instead of costing its budget again, and a
// form that ran out is left out of every later worker. A worker that got
// too little CPU to run out of it (stopped, starved) says nothing of the
// page: nothing is remembered, and the next call tries again.
//
// The document's bytes, password and page count are set by its load, once
// and for good. The rest, its worker among it, is the state of a process
// (process_local.h): a child of the host that forked inherits the loaded
// document, and its first call starts a worker of its own on the same
// bytes, never touching the parent's.
#ifndef QUENZ_APP_DOCRENDER_WORKER_CLIENT_H
#define QUENZ_APP_DOCRENDER_WORKER_CLIENT_H

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "../process_local.h"
#include "descriptor.h"
#include "worker_call.h"
#include "worker_limits.h"
#include "worker_process.h"

namespace quenz_app_docrender {

// What a document's load came to.
enum class load_verdict {
    loaded,        // with its form, or without one where it has none
    form_dropped,  // loaded, its form left out: the form ran out of its budget
    refused,       // PDFium refused the bytes or the password
    failed,        // the loading ran out, or its worker ended, or none could be started
};

struct load_result {
    load_verdict verdict = load_verdict::failed;
    int page_count = 0;
    // For the log: why it failed or why the form was dropped.
    std::string reason;
    unsigned long pdfium_error = 0;
    // The worker's CPU time its loading took.
    std::chrono::milliseconds cpu{0};
};

// A page as the worker holds it: its id in the worker that opened it.
struct worker_page_ref {
    std::uint32_t id = 0;
    // The worker's number, never another worker's, nor after a fork the
    // number of a worker that the child starts; 0: not open in any.
    std::uint64_t worker = 0;
};

// What a page is: its size and rotation, as PDFium gives them.
struct page_facts {
    double width = 0;
    double height = 0;
    int rotation = 0;
};

// Why a page fails at once.
enum class page_failure { none, load_time, load_memory, draw_time, draw_memory };

class worker_client {
public:
    // The worker program at `program`, with `limits`.
    worker_client(std::string program, const worker_limits& limits);
    // Ends the worker.
    ~worker_client();
    worker_client(const worker_client&) = delete;
    worker_client& operator=(const worker_client&) = delete;

    // Puts the bytes into a sealed memory file and loads them in a new
    // worker, with the form; where only the form runs out, in another
    // without it. Called once.
    load_result load(const unsigned char* bytes, std::uint64_t size, const char* password);

    // Opens page `index` in the worker (started again if none runs) as
    // `page`. A page that ran out before fails at once, with the failure
    // it had.
    call_result open_page(int index, worker_page_ref& page, page_facts& facts);
    // Draws `page` (opened again first, should its worker have been
    // ended since) into the memory file `pixels_fd`.
    call_result draw(int index, worker_page_ref& page, const worker_protocol::request& geometry,
                     int pixels_fd);
    // Lets the worker close `page`, if it is still the one that opened it.
    void close_page(const worker_page_ref& page);
    // Ends the worker for good: every later call fails.
    void shut_down();

    // Why page `index` fails at once (none: it does not).
    page_failure failure_of(int index);

private:
    // What one process knows of the document's workers: its own worker,
    // and the pages that ran out.
    struct session : of_process {
        // A forked child's: the pages that ran out, where the parent's copy
        // was whole; no worker.
        static std::unique_ptr<session> for_child(session& inherited);

        std::mutex mutex;
        bool shut_down = false;
        std::unique_ptr<worker_process> worker;
        std::uint64_t worker_number = 0;
        // The pages the running worker has walked past in the page list: it
        // finds them without walking again.
        std::int64_t pages_walked = 0;
        std::map<int, page_failure> failures;
    };

    // A worker holding the loaded document, started (and loaded) when
    // none runs; null, with `result` saying why, when none can be had.
    worker_process* running_worker(session& s, call_result& result);
    // Starts a worker and loads the document in it.
    call_result start_worker(session& s, bool with_form);
    static void remember(session& s, int index, call_outcome outcome, bool drawing);
    // Whether page `index` ran out before in a way that fails this call
    // (its loading, or for a `drawing` its drawing too); `result` then
    // says so.
    static bool failed_before(const session& s, int index, bool drawing, call_result& result);
    // Opens page `index` in the session's worker as `page`.
    call_result open_in(session& s, int index, worker_page_ref& page, page_facts& facts);

    const std::string program_;
    const worker_limits limits_;
    // Set by load(), before the document is shared, and never changed.
    descriptor document_;
    std::uint64_t document_size_ = 0;
    std::string password_;
    bool has_password_ = false;
    bool with_form_ = true;
    bool loaded_ = false;
    int page_count_ = 0;
    process_local<session> sessions_;
};

}  // namespace quenz_app_docrender

#endif
