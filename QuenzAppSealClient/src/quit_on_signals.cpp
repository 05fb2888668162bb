/*
 * Turns a termination signal into a normal event loop quit: the handler writes the signal number
 * to a pipe, the socket notifier wakes the event loop, and on_signal drains the pipe and quits.
 * The pipe is file-wide because a signal handler gets no object pointer.
 */
#include "quit_on_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

#include "qvlog.h"

namespace {

int g_pipe[2] = {-1, -1};

void on_termination_signal(int signal_number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal_number);
    // A full pipe already holds a wake-up: nothing is lost.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

quit_on_signals::quit_on_signals(QObject* parent) : QObject(parent) {
    // Non-blocking, so the handler cannot stall on a full pipe and the draining loop in on_signal
    // ends once the pipe is empty.
    if (g_pipe[0] >= 0 || ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        QVLOG_ERROR("Cannot watch for termination signals.");
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &quit_on_signals::on_signal);

    struct sigaction action {};
    action.sa_handler = on_termination_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_installed = ::sigaction(SIGTERM, &action, &m_previous_term) == 0 &&
                  ::sigaction(SIGINT, &action, &m_previous_int) == 0;
}

quit_on_signals::~quit_on_signals() {
    if (m_notifier == nullptr) return;  // the pipe is not this instance's
    ::sigaction(SIGTERM, &m_previous_term, nullptr);
    ::sigaction(SIGINT, &m_previous_int, nullptr);
    // The previous handlers are back by now, so no signal writes to a closed pipe; the notifier
    // goes before its descriptor is closed.
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void quit_on_signals::on_signal() {
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1) {
    }
    QVLOG_INFO("Signal %d: quitting.", static_cast<int>(byte));
    QCoreApplication::quit();
}
