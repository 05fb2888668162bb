#include "qv/base/display_probe.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <sstream>
#include <vector>

namespace qv::base {

namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::vector<std::string> platform_names(const std::string& setting) {
    std::vector<std::string> names;
    std::istringstream list(setting);
    std::string entry;
    while (std::getline(list, entry, ';')) {
        const std::string name = entry.substr(0, entry.find(':'));
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

}  // namespace

// Connects to the X display of DISPLAY (xcb reads it, and the authority
// file, as Qt's xcb platform will) and keeps the connection.
bool display_probe::x_display_accepts() {
    if (connection_ != nullptr) return true;
    if (environment("DISPLAY").empty()) return false;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        // Also a connection in error is handed out to be freed.
        xcb_disconnect(connection);
        return false;
    }
    connection_ = connection;
    return true;
}

display_probe::display_probe() {
    const std::string x_display = environment("DISPLAY");
    const std::string wayland_display = environment("WAYLAND_DISPLAY");
    const std::vector<std::string> named = platform_names(environment("QT_QPA_PLATFORM"));

    if (named.empty()) {
        usable_ = x_display_accepts() || !wayland_display.empty();
        if (!usable_)
            why_not_ = x_display.empty() ? "no display: neither DISPLAY nor WAYLAND_DISPLAY is set"
                                         : "cannot connect to the X display \"" + x_display + "\"";
        return;
    }
    for (const std::string& name : named) {
        if (name == "xcb") {
            usable_ = x_display_accepts();
        } else if (name.compare(0, 7, "wayland") == 0) {
            usable_ = !wayland_display.empty();
        } else {
            // "offscreen" and "minimal" need no display; other platforms are
            // not ours to probe.
            usable_ = true;
        }
        if (usable_) return;
    }
    why_not_ = "no display for the platform \"" + environment("QT_QPA_PLATFORM") + "\"";
    if (!x_display.empty()) why_not_ += " (cannot connect to the X display \"" + x_display + "\")";
}

display_probe::~display_probe() {
    release();
}

void display_probe::release() {
    if (connection_ != nullptr) xcb_disconnect(connection_);
    connection_ = nullptr;
}

}  // namespace qv::base
