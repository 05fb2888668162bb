// SIGTERM and SIGINT end the event loop the normal way.
#include "quit_on_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>

namespace {

TEST(QuitOnSignals, TerminationSignalsEndTheEventLoop) {
    for (int signal_number : {SIGTERM, SIGINT}) {
        struct sigaction before {};
        ::sigaction(signal_number, nullptr, &before);
        {
            quit_on_signals watcher;
            ASSERT_TRUE(watcher.installed());
            // Runs on the first turn of exec(), so the signal arrives while the loop is running.
            QTimer::singleShot(0, [signal_number] { ::kill(::getpid(), signal_number); });
            QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });  // a safety net
            // A signal that goes unnoticed gives 99 after ten seconds, a failed check instead of a
            // hang.
            EXPECT_EQ(QApplication::exec(), 0) << "signal " << signal_number;
        }
        // Read after the inner block closes, because the watcher's destructor has to run first.
        struct sigaction after {};
        ::sigaction(signal_number, nullptr, &after);
        EXPECT_EQ(after.sa_handler, before.sa_handler) << "the previous handler is back";
    }
}

TEST(QuitOnSignals, OneWatcherAtATime) {
    quit_on_signals first;
    ASSERT_TRUE(first.installed());
    {
        // Its destructor must leave the first watcher's handlers in place: under SIGTERM's default
        // action the kill below would end the whole test program.
        quit_on_signals second;
        EXPECT_FALSE(second.installed());
    }
    // The first still works after the second has gone.
    QTimer::singleShot(0, [] { ::kill(::getpid(), SIGTERM); });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
}

}  // namespace
