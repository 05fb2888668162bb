// The Qt application the dialogs run in: the host's when it has one,
// else one the library makes on first need and keeps for the process.
#ifndef QUENZ_SELECT_SEAL_APPLICATION_H
#define QUENZ_SELECT_SEAL_APPLICATION_H

class QApplication;

namespace quenz::app::select_seal {

class Application {
public:
    Application() = delete;

    // Stores the process's Qt application in the library's pointer and
    // answers the pointer's address. Without one, it makes a QApplication
    // over an argument count of 0 and a null argument vector (both kept for
    // the process) and marks the library as its owner; when no Qt platform
    // can start here (no display), or the host's application is not a
    // QApplication, the pointer is left NULL and the reason is logged at
    // ERROR instead of letting Qt end the process.
    static QApplication** getApplication();

    // true while the process's Qt application is the host's; false once the
    // library has made its own (the dialog then runs and quits that
    // application's event loop).
    static bool isQtAppCall();
};

}  // namespace quenz::app::select_seal

#endif
