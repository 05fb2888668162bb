// The back end without a display (servers, CI): the window is a set of
// files in the private directory, and a file "command" is the user.
#ifndef QUENZ_MOBILEKEY_UI_HEADLESS_BACKEND_H
#define QUENZ_MOBILEKEY_UI_HEADLESS_BACKEND_H

#include <string>

#include "show_request.h"

namespace quenz::mobilekey_ui {

// Writes "qrcode.txt", "qrcode.pbm" and "state" ("open"), then reads
// "command" every 100 ms until a close request (1), "close" (-3) or the
// time-out (-2); -1 when the directory or a file cannot be used. Removes
// the text and the picture and writes "state" "closed" whatever the end.
int show_headless(const show_request& request);

// An alert as one line "kind<TAB>title<TAB>text" (tabs and line breaks of
// title and text turned into spaces), without the line break.
std::string alert_line(const std::string& title, const std::string& text, int kind);

// alert_line on standard error and in
// "alerts.log": 1 when written there, 0 when the directory cannot be used.
int alert_headless(const std::string& title, const std::string& text, int kind);

}  // namespace quenz::mobilekey_ui

#endif
