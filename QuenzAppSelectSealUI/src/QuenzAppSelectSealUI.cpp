// The exported functions. Each body runs inside the edge guard: no
// exception reaches the host, and the call's code becomes the calling
// thread's last code. Handles are checked against the dialogs this library
// made and that still live, so a released handle, or one whose dialog went
// with its Qt parent, answers -1 instead of being used.
#include "QuenzAppSelectSealUI.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <climits>
#include <memory>
#include <string>

#include "Application.h"
#include "QuenzAppSelectSealWindow.h"
#include "edge.h"

using namespace quenz::app::select_seal;

namespace {

using qvlog::call_stack_tracer;

// The dialogs handed out and not yet destroyed. Never destroyed itself: a
// dialog owned by a host's widget may go after the library's statics.
qv::base::app_handle_registry& live_windows() {
    static auto* registry = new qv::base::app_handle_registry;
    return *registry;
}

QuenzAppSelectSealWindow* window_of(void* handle) {
    if (handle == nullptr || !live_windows().contains(handle)) return nullptr;
    return static_cast<QuenzAppSelectSealWindow*>(handle);
}

// Widgets belong to the Qt application's thread: a call from another
// thread is refused instead of corrupting Qt's state. Without an
// application yet, the calling thread will be its thread.
bool in_application_thread(const char* function) {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() == app->thread()) return true;
    if (qvlog_is_level_writable(QVLOG_LEVEL_ERROR))
        qvlog_write_log(QVLOG_LEVEL_ERROR, function, __FILE__, __LINE__,
                        "Called outside the Qt application's thread");
    return false;
}

// The Qt application, made when the host has none; false when none can be
// had here (logged by Application).
bool have_application() {
    return *Application::getApplication() != nullptr;
}

// A getter's copy for the caller: length + 1 bytes ending in a zero byte,
// or NULL and 0 for no bytes.
int hand_out(const std::string& bytes, unsigned char** data, int* length) {
    if (bytes.empty()) {
        *data = nullptr;
        *length = 0;
        return kOk;
    }
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return kErrMemory;
    unsigned char* copy = qv::base::new_caller_buffer(bytes.data(), bytes.size(), true);
    if (copy == nullptr) return kErrMemory;
    *data = copy;
    *length = static_cast<int>(bytes.size());
    return kOk;
}

// The common body of the getters: handle, outputs, thread, then `read`
// (answering a code) on the dialog.
template <class Read>
int getter(const char* function, void* handle, bool outputs_given, Read&& read) {
    call_stack_tracer tracer(function);
    return frame::guard(function, [&] {
        QuenzAppSelectSealWindow* window = window_of(handle);
        if (window == nullptr) return kErrHandle;
        if (!outputs_given) return kErrArgument;
        if (!in_application_thread(function)) return kFail;
        return read(*window);
    });
}

template <class Number>
int seal_number(const char* function, void* handle, int* output, Number&& number) {
    return getter(function, handle, output != nullptr, [&](const QuenzAppSelectSealWindow& window) {
        const std::shared_ptr<quenz::crypto::stamp> seal = window.get_selected_stamp();
        if (!seal) return kErrNoSeal;
        *output = number(*seal);
        return kOk;
    });
}

template <class Bytes>
int seal_bytes(const char* function, void* handle, unsigned char** data, int* length, Bytes&& bytes) {
    return getter(function, handle, data != nullptr && length != nullptr,
                  [&](const QuenzAppSelectSealWindow& window) {
                      const std::shared_ptr<quenz::crypto::stamp> seal = window.get_selected_stamp();
                      if (!seal) return kErrNoSeal;
                      return hand_out(bytes(*seal), data, length);
                  });
}

}  // namespace

extern "C" {

void* QuenzAppSelectSealUIGetWindowHandle(QWidget* parent) {
    const char* const function = __func__;
    void* handle = nullptr;
    const int code = frame::trap(function, [&] {
        if (!in_application_thread(function) || !have_application()) return kFail;
        if (parent == nullptr) parent = QApplication::activeWindow();
        auto window = std::make_unique<QuenzAppSelectSealWindow>(parent);
        void* const made = window.get();
        live_windows().add(made);
        // A dialog deleted with its Qt parent leaves a handle of no dialog.
        QObject::connect(window.get(), &QObject::destroyed, [made] { live_windows().remove(made); });
        handle = window.release();
        return kOk;
    });
    // A handle leaves the last error alone; a refusal records its reason.
    if (handle == nullptr) frame::record(code);
    return handle;
}

int QuenzAppSelectSealUIBindCert(void* handle, const unsigned char* data, int length) {
    return frame::record(kErrNotSupported);
}

int QuenzAppSelectSealUIBindDevice(void* handle, const unsigned char* data, int length) {
    return frame::record(kErrNotSupported);
}

int QuenzAppSelectSealUIShowWindow(void* handle) {
    const char* const function = __func__;
    call_stack_tracer tracer(function);
    return frame::guard(function, [&] {
        QuenzAppSelectSealWindow* window = window_of(handle);
        if (window == nullptr) return kErrHandle;
        if (!in_application_thread(function) || !have_application()) return kFail;

        // Centred on the desktop (all screens together).
        const QRect desktop = QGuiApplication::primaryScreen() != nullptr
                                  ? QGuiApplication::primaryScreen()->virtualGeometry()
                                  : QRect();
        const QRect own = window->geometry();
        window->move((desktop.width() - own.width()) / 2, (desktop.height() - own.height()) / 2);
        window->setModal(true);
        window->show();

        QPointer<QuenzAppSelectSealWindow> alive(window);
        // The library's own application has no loop of the host's to nest
        // in: the dialog runs the application's loop and quits it.
        const int loop = Application::isQtAppCall() ? window->exec() : QApplication::exec();
        QVLOG_INFO("window exit, code : %d", loop);
        // Destroyed while shown (its handle closed from inside the loop).
        if (alive.isNull()) return kErrHandle;
        return alive->get_code();
    });
}

int QuenzAppSelectSealUICloseWindowHandle(void* handle) {
    const char* const function = __func__;
    call_stack_tracer tracer(function);
    if (handle == nullptr) return kErrHandle;
    return frame::guard(function, [&] {
        QuenzAppSelectSealWindow* window = window_of(handle);
        if (window == nullptr) return kErrHandle;
        if (!in_application_thread(function)) return kFail;
        if (window->isVisible()) window->doClose();
        delete window;
        return kOk;
    });
}

const char* QuenzAppSelectSealUIGetErrorMessage(int code) {
    return frame::message(code);
}

int QuenzAppSelectSealUIGetLastError(void) {
    return frame::last_code();
}

int QuenzAppSelectSealUIFreeMemory(void* mem) {
    return frame::free_memory(__func__, mem);
}

int QuenzAppSelectSealUIGetType(void* handle, int* type) {
    return seal_number(__func__, handle, type,
                       [](const quenz::crypto::stamp& seal) { return seal.get_type(); });
}

int QuenzAppSelectSealUIGetWidth(void* handle, int* width) {
    return seal_number(__func__, handle, width,
                       [](const quenz::crypto::stamp& seal) { return seal.get_width(); });
}

int QuenzAppSelectSealUIGetHeight(void* handle, int* height) {
    return seal_number(__func__, handle, height,
                       [](const quenz::crypto::stamp& seal) { return seal.get_height(); });
}

int QuenzAppSelectSealUIGetStampEncode(void* handle, unsigned char** data, int* length) {
    return seal_bytes(__func__, handle, data, length,
                      [](const quenz::crypto::stamp& seal) { return seal.get_encode(); });
}

int QuenzAppSelectSealUIGetPictureEncode(void* handle, unsigned char** data, int* length) {
    return seal_bytes(__func__, handle, data, length,
                      [](const quenz::crypto::stamp& seal) { return seal.get_picture(); });
}

int QuenzAppSelectSealUIGetCertificate(void* handle, unsigned char** data, int* length) {
    return getter(__func__, handle, data != nullptr && length != nullptr,
                  [&](const QuenzAppSelectSealWindow& window) {
                      const std::shared_ptr<quenz::crypto::certificate> cert = window.get_selected_cert();
                      if (!cert) return kErrNoSeal;
                      return hand_out(cert->get_encode(quenz::crypto::certificate::base64), data, length);
                  });
}

}  // extern "C"
