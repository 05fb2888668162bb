#include "modal_driver.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace client_driver {

modal_driver::modal_driver() {
    connect(&m_timer, &QTimer::timeout, this, &modal_driver::poll);
    m_timer.start(10);
}

modal_driver::~modal_driver() = default;

namespace {

// "保存(&S)" reads "保存(S)", "&Save" reads "Save".
QString shown_text(QString text) {
    return text.remove(QLatin1Char('&'));
}

}  // namespace

void modal_driver::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return;
    if (qobject_cast<QMessageBox*>(modal) != nullptr || qobject_cast<QFileDialog*>(modal) != nullptr) {
        for (const QAbstractButton* button : modal->findChildren<QAbstractButton*>())
            if (button->isVisible() && !button->text().isEmpty()) button_texts << shown_text(button->text());
    }
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
            questions << box->text();
            yes->click();
            return;
        }
        messages << box->text();
        titles << box->windowTitle();
        message_buttons += box->buttons().size();
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        if (ok != nullptr)
            ok->click();
        else
            box->reject();
    } else if (auto* files = qobject_cast<QFileDialog*>(modal)) {
        // One dialog may need several polls: count it once.
        if (m_file_dialog != files) {
            m_file_dialog = files;
            ++file_dialogs;
        }
        if (m_file_answer.isEmpty()) {
            files->reject();
            return;
        }
        // selectFile() leaves the name field alone once that field has the
        // focus, and a dialog with nothing selected ignores accept(): the
        // path goes into the field itself, as a user would type it.
        files->selectFile(m_file_answer);
        if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(m_file_answer);
        if (files->selectedFiles().isEmpty()) return;  // not loaded yet: the next poll
        QMetaObject::invokeMethod(files, "accept");    // its own checks, as OK runs them
    } else if (m_other_answer) {
        ++others;
        m_other_answer(modal);
    } else {
        ++unexpected;
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
    }
}

}  // namespace client_driver
