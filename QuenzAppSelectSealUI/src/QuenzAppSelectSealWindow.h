// The seal chooser dialog: one row per signing certificate of the key
// devices ("第一步"), the seals of the selected certificate's device as
// picture tiles ("第二步"), OK, cancel and a close button in a frameless
// title bar. The buttons set the dialog's code and close it; afterwards
// the getters read the current row and tile.
//
// Owns its form; the devices, certificates and seals are held in shared
// ownership while the dialog lives. Runs in the Qt application's thread;
// no lock of its own.
#ifndef QUENZ_SELECT_SEAL_WINDOW_H
#define QUENZ_SELECT_SEAL_WINDOW_H

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "quenz/crypto/certificate.h"
#include "quenz/crypto/device.h"
#include "quenz/crypto/stamp.h"

class Ui_QuenzAppSelectSealWindow;
class QCloseEvent;

namespace quenz::app::select_seal {

class QuenzAppSelectSealWindow : public QDialog {
    Q_OBJECT

public:
    // Builds the form and lists every key device's signing certificates and
    // the first certificate's seals. A failure of the wrappers ends the
    // listing (logged at ERROR); the dialog is usable with what was listed.
    explicit QuenzAppSelectSealWindow(QWidget* parent);
    ~QuenzAppSelectSealWindow() override;

    // 1 at construction and after OK on a valid certificate; -8 cancelled;
    // -9 OK without a certificate row; -10 OK on a certificate outside its
    // validity period.
    int get_code() const { return code_; }
    void set_code(int code) { code_ = code; }

    // The certificate of the current row; empty (and an ERROR line) when
    // the current row is not a certificate's.
    std::shared_ptr<quenz::crypto::certificate> get_selected_cert() const;
    // The seal of the current tile, on the device of the current row's
    // certificate; empty (and an ERROR line) when there is none.
    std::shared_ptr<quenz::crypto::stamp> get_selected_stamp() const;

    // Appends one row per signing certificate of `device`, then makes row 0
    // current.
    void render_cert_list_widget(std::shared_ptr<quenz::crypto::device> device);
    // Refills the tiles with the seals of the current row's device and
    // makes the first tile current.
    void render_icon_list_widget();

    // Closes the dialog without changing its code, and ends the library's
    // own application's event loop when the library made the application.
    void doClose();

    // Escape: a cancel.
    void reject() override;

protected:
    // A close that does not come from doClose (the window manager's): a
    // cancel.
    void closeEvent(QCloseEvent* event) override;

private:
    void on_ok();
    void on_cancel();
    // render_icon_list_widget for a signal: no exception leaves a slot.
    void refill_tiles() noexcept;
    // The current row when it is a certificate's, else -1 (with the ERROR
    // line).
    int selected_cert_row() const;
    // The listed device that holds the very certificate object `cert`.
    std::shared_ptr<quenz::crypto::device> device_of(const quenz::crypto::certificate* cert) const;

    Ui_QuenzAppSelectSealWindow* ui = nullptr;
    std::vector<std::shared_ptr<quenz::crypto::device>> devices_;
    std::vector<std::shared_ptr<quenz::crypto::certificate>> certificates_;
    int code_ = 1;
    bool closing_ = false;  // inside doClose: the close is not a cancel
};

// A new tile of exactly width x height holding the picture (any format Qt
// decodes) scaled to fit, centred; an empty tile for bytes that do not
// decode. The caller owns it.
QWidget* _get_icon_widget(const std::string& picture, int width, int height);

}  // namespace quenz::app::select_seal

#endif
