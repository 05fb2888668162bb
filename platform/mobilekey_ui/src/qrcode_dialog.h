// The QR-code window: the code, a count-down when the window has a
// time-out, the auto-show choice and a close button. It ends once, with
// the outcome that came first.
#ifndef QUENZ_MOBILEKEY_UI_QRCODE_DIALOG_H
#define QUENZ_MOBILEKEY_UI_QRCODE_DIALOG_H

#include <QDeadlineTimer>
#include <QDialog>

#include "show_request.h"

class QCheckBox;
class QLabel;
class QTimer;

namespace quenz::mobilekey_ui {

class qrcode_dialog : public QDialog {
    Q_OBJECT

public:
    explicit qrcode_dialog(const show_request& request);

    // How the window ended (the results of Show: 1, -2, -3); 0 while it has
    // not.
    int outcome() const { return outcome_; }

    // Ends the window as closed by the caller (a Close call).
    void close_by_request() { end(QUENZ_MOBILEKEY_UI_CLOSED); }

signals:
    void ended(int outcome);

protected:
    // The close button, Escape and the window's own close: the user's.
    void reject() override;

private:
    void end(int outcome);
    void tick();
    void show_remaining();

    const show_request& request_;
    QLabel* countdown_ = nullptr;
    QCheckBox* auto_show_ = nullptr;
    QTimer* ticker_ = nullptr;
    QDeadlineTimer deadline_;
    int outcome_ = 0;
};

}  // namespace quenz::mobilekey_ui

#endif
