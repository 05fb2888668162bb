// The pointer and its cursor on the X server, for the x11 tests (Xlib and
// XFixes kept out of the files that include Qt: their macros clash).
#ifndef QUENZ_APP_SEAL_CLIENT_TESTS_X_CURSOR_H
#define QUENZ_APP_SEAL_CLIENT_TESTS_X_CURSOR_H

#include <vector>

namespace x_cursor {

// Moves the pointer to a point of the screen.
bool warp_pointer(int x, int y);
// The cursor the X server shows now: its pixels, then width and height;
// empty when it cannot be read.
std::vector<unsigned long> on_screen();

}  // namespace x_cursor

#endif
