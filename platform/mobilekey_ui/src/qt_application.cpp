#include "qt_application.h"

#include <QApplication>
#include <QThread>
#include <mutex>

#include "qv/base/display_probe.h"

namespace quenz::mobilekey_ui {

namespace {

// A QApplication keeps a reference to its argument count: it lives as long
// as the process.
int g_argc = 0;

}  // namespace

QApplication* qt_application::get(std::string& why) {
    // An alert in one thread and a Show in another must not both make one.
    static std::mutex making;
    std::lock_guard<std::mutex> lock(making);
    if (QCoreApplication* current = QCoreApplication::instance()) {
        auto* app = qobject_cast<QApplication*>(current);
        if (app == nullptr) {
            why = "the process's Qt application is no QApplication: it cannot show a window";
            return nullptr;
        }
        // Widgets belong to the application's thread.
        if (QThread::currentThread() != app->thread()) {
            why = "called outside the Qt application's thread";
            return nullptr;
        }
        return app;
    }
    // Qt ends the whole process when its platform finds no display: the
    // host gets a refusal instead. The probe's X connection stays open until
    // Qt has its own (see display_probe.h).
    qv::base::display_probe display;
    if (!display.usable()) {
        why = "no Qt platform can start: " + display.why_not();
        return nullptr;
    }
    auto* app = new QApplication(g_argc, nullptr);
    display.release();
    // Nobody runs this application's own loop, only the windows' loops: a
    // quit (the last window closing) would make every later loop return at
    // once.
    app->setQuitOnLastWindowClosed(false);
    return app;
}

}  // namespace quenz::mobilekey_ui
