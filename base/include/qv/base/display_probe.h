// Whether a Qt GUI application can start in this process, asked before the
// QApplication is made: Qt aborts the whole process when its platform
// plugin finds no display, which a library must not do to its host and a
// program should report as a plain error.
//
// A platform can start when QT_QPA_PLATFORM names one that needs no
// display ("offscreen", "minimal"; options after ":" ignored), or the X
// display named by DISPLAY accepts a connection, or WAYLAND_DISPLAY is set.
// With QT_QPA_PLATFORM naming "xcb" only the X display counts; naming
// "wayland…" only WAYLAND_DISPLAY. A list ("wayland;xcb") is usable when one
// of its entries is. Another platform named there (vnc, linuxfb, eglfs…)
// cannot be probed and is left to Qt.
//
// Keep the probe until the QApplication is made: the X connection it opened
// stays open until then. An X server whose last client leaves resets itself
// and refuses new connections for a moment (Xvfb as xvfb-run starts it), so
// a probe that hung up at once could make Qt's own connection fail.
//
// No Qt here: the seal chooser library probes from a host that may have no
// Qt application yet.
//
//   qv::base::display_probe probe;
//   if (!probe.usable()) { report(probe.why_not()); return; }
//   QApplication app(argc, argv);
//   probe.release();
#ifndef QV_BASE_DISPLAY_PROBE_H
#define QV_BASE_DISPLAY_PROBE_H

#include <string>

struct xcb_connection_t;

namespace qv::base {

class display_probe {
public:
    // Probes at once.
    display_probe();
    ~display_probe();
    display_probe(const display_probe&) = delete;
    display_probe& operator=(const display_probe&) = delete;

    bool usable() const { return usable_; }
    // One line saying why no platform can start; empty when one can.
    const std::string& why_not() const { return why_not_; }

    // Closes the X connection of the probe (also done by the destructor).
    void release();

private:
    bool x_display_accepts();

    bool usable_ = false;
    std::string why_not_;
    xcb_connection_t* connection_ = nullptr;
};

}  // namespace qv::base

#endif
