// Answers the modal dialogs a window provokes, from a timer, as a user
// would: message boxes get OK (their title and text are recorded), a
// question with a Yes button (a file dialog's "replace it?") gets Yes, file
// dialogs get the file set beforehand (or are cancelled), and any other
// modal widget is handed to a function of the caller, which must close it.
//
// The timer runs while a dialog's own event loop runs, so a caller simply
// calls the operation that shows the dialog. For the client's tests and
// client_e2e.
#ifndef QUENZ_APP_SEAL_CLIENT_TOOLS_MODAL_DRIVER_H
#define QUENZ_APP_SEAL_CLIENT_TOOLS_MODAL_DRIVER_H

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

class QFileDialog;
class QWidget;

namespace client_driver {

class modal_driver : public QObject {
public:
    modal_driver();
    ~modal_driver() override;

    // The answer to the next file dialogs: the path to choose, or an empty
    // text to cancel.
    void answer_file_dialogs(const QString& path) { m_file_answer = path; }
    // Called with every other modal widget (the caller's own checks); it
    // must close the widget. Without one such a widget is rejected and
    // counted as unexpected.
    void answer_others(std::function<void(QWidget*)> answer) { m_other_answer = std::move(answer); }

    // The texts of the message boxes answered with OK so far, in order, and
    // their titles; the questions answered with Yes; how many file dialogs
    // were answered; how many other widgets.
    QStringList messages;
    QStringList titles;
    QStringList questions;
    int file_dialogs = 0;
    int others = 0;
    int unexpected = 0;
    // How many buttons the OK message boxes had in all (one each).
    int message_buttons = 0;
    // The texts of the buttons of every message box and file dialog
    // answered, in order, without their "&" shortcut marks: what a user
    // reads on them.
    QStringList button_texts;

private:
    void poll();

    QTimer m_timer;
    QString m_file_answer;
    QPointer<QFileDialog> m_file_dialog;  // the file dialog last counted
    std::function<void(QWidget*)> m_other_answer;
};

}  // namespace client_driver

#endif
