// The Qt application the windows run in: the host's when it has one, else
// one the library makes on first need and keeps for the process (the
// mobile key service has none).
#ifndef QUENZ_MOBILEKEY_UI_QT_APPLICATION_H
#define QUENZ_MOBILEKEY_UI_QT_APPLICATION_H

#include <string>

class QApplication;

namespace quenz::mobilekey_ui {

class qt_application {
public:
    qt_application() = delete;

    // The process's QApplication when windows can be made from the calling
    // thread. Without one, it makes a QApplication over an argument count of
    // 0 in the calling thread, when a Qt platform can start here. NULL, with
    // the reason in `why`, when no platform can start (Qt would end the
    // process), the host's application is no QApplication, or the caller is
    // not in the application's thread.
    static QApplication* get(std::string& why);
};

}  // namespace quenz::mobilekey_ui

#endif
