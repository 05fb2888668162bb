// What the renderer makes of a page call that did not answer: the result
// code of the exported interface, and the log line naming the page.
#ifndef QUENZ_APP_DOCRENDER_PAGE_FAILURES_H
#define QUENZ_APP_DOCRENDER_PAGE_FAILURES_H

#include "../client/worker_call.h"

namespace quenz_app_docrender {

// The code of the page call `result` (not answered) for the 0-based page
// `index`, after its ERROR line: "page 2 takes too long to load (...)",
// "page 1 takes too long to draw (...)", "page 1 needs more memory than
// the renderer allows (...)", "page 1: the renderer's worker ended
// (...)". `drawing`: the call was the page's drawing.
int page_failure_code(int index, const call_result& result, bool drawing);

}  // namespace quenz_app_docrender

#endif
