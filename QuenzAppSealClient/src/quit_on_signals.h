// SIGTERM and SIGINT end the Qt event loop the normal way (quit), so the
// program's end runs as after a close: the main window and the document's
// copies go, the environments are released. The handler only writes a byte
// to a pipe; the GUI thread reads it and quits.
//
// One instance at a time; it restores the previous handlers when destroyed.
#ifndef QUENZ_APP_SEAL_CLIENT_QUIT_ON_SIGNALS_H
#define QUENZ_APP_SEAL_CLIENT_QUIT_ON_SIGNALS_H

#include <signal.h>

#include <QObject>

class QSocketNotifier;

class quit_on_signals : public QObject {
    Q_OBJECT
public:
    explicit quit_on_signals(QObject* parent = nullptr);
    ~quit_on_signals() override;

    // false when the pipe or a handler could not be set up (the signals then
    // keep their previous effect).
    bool installed() const { return m_installed; }

private:
    void on_signal();

    bool m_installed = false;
    QSocketNotifier* m_notifier = nullptr;
    struct sigaction m_previous_term {};
    struct sigaction m_previous_int {};
};

#endif
