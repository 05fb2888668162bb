#include "Application.h"

#include <QApplication>

#include "qv/base/display_probe.h"
#include "qv/base/qt_translations.h"
#include "qvlog.h"

namespace quenz::app::select_seal {

namespace {

QApplication* g_App = nullptr;
bool g_QtAppCall = true;
// A QApplication keeps a reference to its argument count: both live as long
// as the process.
int g_argc = 0;
char** g_argv = nullptr;

}  // namespace

QApplication** Application::getApplication() {
    if (QCoreApplication* current = QCoreApplication::instance()) {
        g_App = qobject_cast<QApplication*>(current);
        if (g_App == nullptr)
            QVLOG_ERROR("The process's Qt application is no QApplication: it cannot show a dialog");
        return &g_App;
    }
    // Qt ends the whole process when its platform finds no display: a host
    // without one gets a refusal instead. The probe's X connection stays
    // open until Qt has its own (see display_probe.h).
    qv::base::display_probe display;
    if (!display.usable()) {
        g_App = nullptr;
        QVLOG_ERROR("No Qt application can start: %s", display.why_not().c_str());
        return &g_App;
    }
    g_QtAppCall = false;
    g_App = new QApplication(g_argc, g_argv);
    display.release();
    // A host's own application brings its own translations; ours gets Qt's
    // texts in the user's language.
    qv::base::install_qt_translations(g_App);
    return &g_App;
}

bool Application::isQtAppCall() {
    return g_QtAppCall;
}

}  // namespace quenz::app::select_seal
