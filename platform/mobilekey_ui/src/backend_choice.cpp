/*
 * Turns the environment setting into a back end, probing Qt only when headless was not demanded.
 */
#include "backend_choice.h"

#include <cstdlib>

#include "diagnostics.h"
#if QUENZ_MOBILEKEY_UI_WITH_QT
#include "qt_backend.h"
#endif

namespace quenz::mobilekey_ui {

namespace {

bool qt_usable(std::string& why) {
#if QUENZ_MOBILEKEY_UI_WITH_QT
    return qt_ready(why);
#else
    why = "this library was built without Qt";
    return false;
#endif
}

}  // namespace

backend_kind choose_backend(std::string& why) {
    const char* value = std::getenv("QUENZ_MOBILEKEY_UI");
    const std::string setting = value != nullptr ? value : "";
    // Must precede the Qt probe, which can create an application in this process.
    if (setting == "headless") return backend_kind::headless;
    if (!setting.empty() && setting != "qt")
        report("QUENZ_MOBILEKEY_UI=\"" + setting +
               "\" is neither \"qt\" nor \"headless\": chosen as if unset");
    if (qt_usable(why)) return backend_kind::qt;
    // An explicit "qt" gets no headless fallback; why keeps the probe's reason.
    if (setting == "qt") return backend_kind::none;
    // Falling back is no failure, so the probe's reason is dropped.
    why.clear();
    return backend_kind::headless;
}

}  // namespace quenz::mobilekey_ui
