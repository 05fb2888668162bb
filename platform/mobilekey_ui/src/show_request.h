// What a Show asks of a back end: the encoded text and the window's
// options, read once at the edge.
#ifndef QUENZ_MOBILEKEY_UI_SHOW_REQUEST_H
#define QUENZ_MOBILEKEY_UI_SHOW_REQUEST_H

#include <string>

#include "qr_symbol.h"
#include "quenz_mobilekey_ui.h"

namespace quenz::mobilekey_ui {

struct show_request {
    const std::string& text;
    const qr_symbol& symbol;
    // Seconds; 0 or less: none.
    int timeout;
    bool auto_show;
    bool allow_change;
    void* user;
    QUENZ_MOBILEKEY_UI_AUTO_SHOW_CALLBACK on_auto_show_changed;
};

// The user flipped the auto-show choice of `window` to `state`: tells the
// caller's callback, if any. Nothing the callback throws passes back into
// the window.
void notify_auto_show(const show_request& request, void* window, bool state);

}  // namespace quenz::mobilekey_ui

#endif
