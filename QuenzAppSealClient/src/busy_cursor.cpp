#include "busy_cursor.h"

#include <xcb/xcb.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QWidget>

namespace {

// The watch glyph of the X cursor font and its mask (X11/cursorfont.h).
constexpr uint16_t kWatchGlyph = 150;

// The innermost step being watched; GUI thread only.
busy_cursor* g_current = nullptr;

}  // namespace

busy_cursor::busy_cursor(std::chrono::milliseconds delay) : outer_(g_current) {
    g_current = this;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && widget->internalWinId() != 0)
            windows_.push_back(static_cast<unsigned long>(widget->internalWinId()));
    if (windows_.empty()) return;
    display_ = qEnvironmentVariable("DISPLAY").toStdString();
    watcher_ = std::thread(&busy_cursor::watch, this, delay);
}

busy_cursor::~busy_cursor() {
    end();
    // Steps end in the reverse order of their start.
    if (g_current == this) g_current = outer_;
}

void busy_cursor::end_all() {
    for (busy_cursor* step = g_current; step != nullptr; step = step->outer_) step->end();
}

void busy_cursor::end() {
    if (!watcher_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    ended_.notify_all();
    watcher_.join();
    if (!shown_) return;
    // A step this one ran inside still shows the busy cursor.
    for (const busy_cursor* outer = outer_; outer != nullptr; outer = outer->outer_)
        if (outer->shown()) return;
    // Qt applies the cursor of each window again when the last override
    // cursor goes: the windows' own cursors replace the busy one.
    QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    QGuiApplication::restoreOverrideCursor();
}

bool busy_cursor::shown() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
}

void busy_cursor::watch(std::chrono::milliseconds delay) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (ended_.wait_for(lock, delay, [this] { return done_; })) return;
    lock.unlock();
    xcb_connection_t* connection = xcb_connect(display_.empty() ? nullptr : display_.c_str(), nullptr);
    if (xcb_connection_has_error(connection) == 0) {
        const xcb_font_t font = xcb_generate_id(connection);
        const char kFontName[] = "cursor";
        xcb_open_font(connection, font, sizeof kFontName - 1, kFontName);
        const xcb_cursor_t cursor = xcb_generate_id(connection);
        xcb_create_glyph_cursor(connection, cursor, font, font, kWatchGlyph, kWatchGlyph + 1, 0, 0, 0, 0xFFFF,
                                0xFFFF, 0xFFFF);
        for (unsigned long window : windows_) {
            const uint32_t value = cursor;
            xcb_change_window_attributes(connection, static_cast<xcb_window_t>(window), XCB_CW_CURSOR,
                                         &value);
        }
        // The windows keep the cursor after our names for it go.
        xcb_free_cursor(connection, cursor);
        xcb_close_font(connection, font);
        // Round trip: the cursor is on the windows before "shown" is true.
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        lock.lock();
        shown_ = true;
        lock.unlock();
    }
    xcb_disconnect(connection);
}
