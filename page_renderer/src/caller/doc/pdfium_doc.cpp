/*
 * Loads a document through a worker client and opens its pages as pdfium_page objects. state_
 * moves from empty to loading to ready, and back to empty when a load fails; the client and page
 * count are published only on success. get_page needs a loaded document, asks the client to open
 * the page, then fills the new object with the size and rotation reported.
 */
#include "pdfium_doc.h"

#include <exception>
#include <new>

#include "../client/worker_limits.h"
#include "../client/worker_program.h"
#include "../log.h"
#include "QUENZ_APP_DOCRENDER.h"
#include "page_failures.h"
#include "pdfium_page.h"

namespace quenz_app_docrender {
namespace {

// Whole points, truncated towards zero. A MediaBox may hold any number, so
// values outside int (or not a number) are clamped rather than converted.
int truncate_points(double points) {
    // Only NaN differs from itself. Of the rest, 612.9 gives 612, -0.5 gives 0 and 1e12 gives
    // 2147483647.
    if (!(points == points)) return 0;
    if (points >= 2147483647.0) return 2147483647;
    if (points <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(points);
}

}  // namespace

pdfium_doc::pdfium_doc() = default;

pdfium_doc::~pdfium_doc() {
    // client_ is set only by a load that succeeds, so a document without one has nothing to shut
    // down.
    if (is_loaded()) client_->shut_down();
}

bool pdfium_doc::load(const unsigned char* bytes, unsigned long size, const char* password) {
    call_stack_tracer tracer("load");
    load_state was = empty;
    // Only one caller can move the state from empty to loading; on failure the exchange puts the
    // state it found in `was`, which picks the message.
    if (!state_.compare_exchange_strong(was, loading, std::memory_order_acquire)) {
        DOCRENDER_ERROR(was == ready ? "document already loaded" : "document being loaded by another call");
        return false;
    }
    // A load that fails leaves the document empty, to be loaded again.
    struct unless_loaded {
        std::atomic<load_state>& state;
        // Runs on each way out, exceptions included. After a successful load the state is ready,
        // so the exchange finds no match and changes nothing.
        ~unless_loaded() {
            load_state now = loading;
            state.compare_exchange_strong(now, empty, std::memory_order_release);
        }
    } empty_again{state_};
    try {
        auto client =
            std::make_shared<worker_client>(worker_program_path(), worker_limits_from_environment());
        const load_result loaded = client->load(bytes, size, password);
        switch (loaded.verdict) {
            case load_verdict::refused:
                DOCRENDER_ERROR("FPDF_LoadCustomDocument fail, error code = %lu", loaded.pdfium_error);
                return false;
            case load_verdict::failed:
                DOCRENDER_ERROR("document not loaded (%s)", loaded.reason.c_str());
                return false;
            // Still a successful load: only the form fields are lost, and the document is
            // published below.
            case load_verdict::form_dropped:
                DOCRENDER_WARN(
                    "form fields not loaded (%s): pages are drawn without their form fields' appearances",
                    loaded.reason.c_str());
                break;
            case load_verdict::loaded:
                break;
        }
        DOCRENDER_VERBOSE("document of %d pages loaded in %lld ms of the worker's CPU", loaded.page_count,
                          static_cast<long long>(loaded.cpu.count()));
        client_ = std::move(client);
        set_page_count(loaded.page_count);
        // Stored last, with release order, so that a thread that acquires ready also sees client_
        // and the page count.
        state_.store(ready, std::memory_order_release);
        return true;
    } catch (const std::exception& e) {
        DOCRENDER_ERROR("occur exception, %s", e.what());
        return false;
    }
}

page* pdfium_doc::get_page(int index, int* code) {
    call_stack_tracer tracer("get_page");
    *code = QUENZ_APP_DOCRENDER_FAIL;
    // Refused with the general failure code before the worker is asked; a document of 3 pages
    // accepts 0 to 2.
    if (!is_loaded() || index < 0 || index >= get_page_count()) return nullptr;

    worker_page_ref opened;
    page_facts facts;
    const call_result result = client_->open_page(index, opened, facts);
    if (result.outcome != call_outcome::answered) {
        *code = page_failure_code(index, result, false);
        return nullptr;
    }
    DOCRENDER_VERBOSE("page %d loaded in %lld ms of the worker's CPU", index + 1,
                      static_cast<long long>(result.cpu.count()));
    auto* made = new (std::nothrow) pdfium_page(client_, pixels_, opened);
    if (made == nullptr) {
        // The worker already has the page open and no page object exists to look after it, so it
        // is closed here.
        client_->close_page(opened);
        *code = QUENZ_APP_DOCRENDER_ERR_MEMORY;
        return nullptr;
    }
    // Points as displayed, truncated towards zero like the callers' layout.
    made->set_width(truncate_points(facts.width));
    made->set_height(truncate_points(facts.height));
    made->set_index(index);
    made->set_rotation(facts.rotation);
    *code = QUENZ_APP_DOCRENDER_OK;
    return made;
}

}  // namespace quenz_app_docrender
