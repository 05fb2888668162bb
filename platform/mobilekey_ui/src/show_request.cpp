/*
 * Hands a flipped auto-show choice to the caller's callback as 1 or 0, and turns an exception into
 * a report.
 */
#include "show_request.h"

#include "diagnostics.h"

namespace quenz::mobilekey_ui {

void notify_auto_show(const show_request& request, void* window, bool state) {
    if (request.on_auto_show_changed == nullptr) return;
    try {
        request.on_auto_show_changed(window, request.user, state ? 1 : 0);
    } catch (...) {
        report("the auto-show callback failed with an exception");
    }
}

}  // namespace quenz::mobilekey_ui
