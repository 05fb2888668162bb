// The back end with a display: a Qt dialog in the caller's thread, which
// must be the Qt application's.
#ifndef QUENZ_MOBILEKEY_UI_QT_BACKEND_H
#define QUENZ_MOBILEKEY_UI_QT_BACKEND_H

#include <string>

#include "show_request.h"

namespace quenz::mobilekey_ui {

// Whether Qt windows can be shown from this thread, making the Qt
// application when the process has none; the reason in `why` when not.
bool qt_ready(std::string& why);

// Shows the dialog and runs its loop until it ends: 1, -2 or -3; -1 when
// the loop ended without it.
int show_qt(const show_request& request);

// A modal message box; over the open QR-code window when `parent` is it.
int alert_qt(void* parent, const std::string& title, const std::string& text, int kind);

}  // namespace quenz::mobilekey_ui

#endif
