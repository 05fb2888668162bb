/*
 * Each call opens its own X connection and closes it again, so nothing is shared between calls;
 * without a display they give false or an empty vector.
 */
#include "x_cursor.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace x_cursor {

bool warp_pointer(int x, int y) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
    // Waits until the server has handled the warp, so the pointer has moved on return.
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

std::vector<unsigned long> on_screen() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return {};
    std::vector<unsigned long> pixels;
    if (XFixesCursorImage* image = XFixesGetCursorImage(display)) {
        // A 24x24 cursor gives 576 pixels plus two sizes, 578 values.
        pixels.assign(image->pixels, image->pixels + image->width * image->height);
        pixels.push_back(image->width);
        pixels.push_back(image->height);
        XFree(image);
    }
    XCloseDisplay(display);
    return pixels;
}

}  // namespace x_cursor
