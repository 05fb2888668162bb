/*
 * Turns the outcome of a page call into one result code, writing an ERROR line first for every
 * outcome but answered. Refusals and timeouts are worded by whether the page was being loaded or
 * drawn; the other failures make no such distinction.
 */
#include "page_failures.h"

#include "../log.h"
#include "QUENZ_APP_DOCRENDER.h"

namespace quenz_app_docrender {

int page_failure_code(int index, const call_result& result, bool drawing) {
    const int number = index + 1;
    const char* detail = result.detail.c_str();
    // A drawing call can also fail while loading its page; page_load then selects the load wording
    // and, for a timeout, the load code.
    const bool loading = !drawing || result.page_load;
    switch (result.outcome) {
        case call_outcome::answered:
            return QUENZ_APP_DOCRENDER_OK;
        case call_outcome::refused:
            if (loading) {
                DOCRENDER_ERROR("FPDF_LoadPage fail, error code = %lu",
                                static_cast<unsigned long>(result.reply.pdfium_error));
            } else {
                DOCRENDER_ERROR("page %d could not be drawn, error code = %lu", number,
                                static_cast<unsigned long>(result.reply.pdfium_error));
            }
            return QUENZ_APP_DOCRENDER_FAIL;
        case call_outcome::out_of_time:
            if (loading) {
                DOCRENDER_ERROR("page %d takes too long to load (%s)", number, detail);
                return QUENZ_APP_DOCRENDER_ERR_PAGE_LOAD_TIME;
            }
            DOCRENDER_ERROR("page %d takes too long to draw (%s)", number, detail);
            return QUENZ_APP_DOCRENDER_ERR_PAGE_DRAW_TIME;
        case call_outcome::out_of_memory:
            DOCRENDER_ERROR("page %d needs more memory than the renderer allows (%s)", number, detail);
            return QUENZ_APP_DOCRENDER_ERR_PAGE_MEMORY;
        case call_outcome::files_closed:
            DOCRENDER_ERROR("page %d: %s", number, detail);
            return QUENZ_APP_DOCRENDER_ERR_FILES_CLOSED;
        // Both leave the switch for the shared line and code below, so a stalled worker is
        // reported as ended.
        case call_outcome::worker_ended:
        case call_outcome::stalled:
            break;
    }
    DOCRENDER_ERROR("page %d: the renderer's worker ended (%s)", number, detail);
    return QUENZ_APP_DOCRENDER_ERR_WORKER_ENDED;
}

}  // namespace quenz_app_docrender
