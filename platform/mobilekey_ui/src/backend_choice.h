// Which back end serves a Show or an alert, chosen at each call from
// QUENZ_MOBILEKEY_UI: "qt", "headless", or unset (or empty): Qt when a Qt
// platform can start here, else headless.
#ifndef QUENZ_MOBILEKEY_UI_BACKEND_CHOICE_H
#define QUENZ_MOBILEKEY_UI_BACKEND_CHOICE_H

#include <string>

namespace quenz::mobilekey_ui {

enum class backend_kind {
    qt,
    headless,
    // Qt was asked for and cannot be used: the reason is in `why`.
    none,
};

// Choosing Qt makes the Qt application when the process has none.
backend_kind choose_backend(std::string& why);

}  // namespace quenz::mobilekey_ui

#endif
