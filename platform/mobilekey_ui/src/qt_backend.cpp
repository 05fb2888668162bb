#include "qt_backend.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPointer>

#include "diagnostics.h"
#include "qrcode_dialog.h"
#include "qt_application.h"
#include "window_slot.h"

namespace quenz::mobilekey_ui {

namespace {

// The dialog being shown, for the alerts of its callback; used in the Qt
// application's thread only.
QPointer<qrcode_dialog>& current_dialog() {
    static auto* const dialog = new QPointer<qrcode_dialog>;
    return *dialog;
}

QMessageBox::Icon icon_of(int kind) {
    switch (kind) {
        case QUENZ_MOBILEKEY_UI_ALERT_INFORMATION:
            return QMessageBox::Information;
        case QUENZ_MOBILEKEY_UI_ALERT_ERROR:
            return QMessageBox::Critical;
        default:
            return QMessageBox::Warning;
    }
}

}  // namespace

bool qt_ready(std::string& why) {
    return qt_application::get(why) != nullptr;
}

int show_qt(const show_request& request) {
    qrcode_dialog dialog(request);
    QEventLoop loop;
    QObject::connect(&dialog, &qrcode_dialog::ended, &loop, &QEventLoop::exit);

    // A close from another thread is queued to this one. The waker is
    // dropped before the dialog goes, and Qt drops a queued call whose
    // object went.
    const attached_waker attached([target = &dialog] {
        QMetaObject::invokeMethod(
            target, [target] { target->close_by_request(); }, Qt::QueuedConnection);
    });
    if (attached.closed_already()) return QUENZ_MOBILEKEY_UI_CLOSED;

    // Where the alerts of the callback find their parent.
    struct current_scope {
        explicit current_scope(qrcode_dialog* dialog) : outer(current_dialog()) { current_dialog() = dialog; }
        ~current_scope() { current_dialog() = outer; }
        QPointer<qrcode_dialog> outer;
    } current(&dialog);

    dialog.show();
    dialog.raise();
    dialog.activateWindow();
    loop.exec();
    if (dialog.outcome() == 0) {
        report("the Qt event loop ended before the QR-code window");
        return QUENZ_MOBILEKEY_UI_NOT_SHOWN;
    }
    return dialog.outcome();
}

int alert_qt(void* parent, const std::string& title, const std::string& text, int kind) {
    QWidget* over = nullptr;
    const QPointer<qrcode_dialog>& dialog = current_dialog();
    if (parent != nullptr && !dialog.isNull() && parent == static_cast<QWidget*>(dialog.data()))
        over = dialog.data();
    QMessageBox box(icon_of(kind), QString::fromUtf8(title.data(), static_cast<int>(title.size())),
                    QString::fromUtf8(text.data(), static_cast<int>(text.size())), QMessageBox::Ok, over);
    box.setObjectName(QStringLiteral("QuenzMobileKeyAlert"));
    // Messages carry system error texts: never read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setAttribute(Qt::WA_QuitOnClose, false);
    box.exec();
    return 1;
}

}  // namespace quenz::mobilekey_ui
