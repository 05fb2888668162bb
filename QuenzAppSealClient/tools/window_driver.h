// Drives the client's main window the way a user would, for the client's
// tests and client_e2e: wait for a verification to end, find a tool bar
// action by its text, answer the seal chooser with the mouse.
#ifndef QUENZ_APP_SEAL_CLIENT_TOOLS_WINDOW_DRIVER_H
#define QUENZ_APP_SEAL_CLIENT_TOOLS_WINDOW_DRIVER_H

#include <QString>

class QAction;
class QWidget;
class main_window;

namespace client_driver {

// Processes events until no verification runs (its thread has ended and
// its results are shown); false when that takes longer than `timeout_ms`.
bool wait_verification(int timeout_ms = 60000);

// The tool bar action of `window` whose button reads `text` (without "&");
// null when there is none.
QAction* tool_bar_action(main_window& window, const QString& text);

// Answers the seal chooser: a click on certificate row `row`, one on seal
// tile `tile`, then OK. When `widget` is no chooser or the row or the tile
// does not exist, the widget is closed as cancelled and the answer is
// false.
bool choose_seal(QWidget* widget, int row, int tile);

}  // namespace client_driver

#endif
