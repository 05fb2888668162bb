// SIGALRM raised again and again for a scope, to show that a wait goes on
// through signals that interrupt it.
#ifndef QUENZ_TEST_ALARM_STORM_H
#define QUENZ_TEST_ALARM_STORM_H

#include <signal.h>

namespace quenz::test {

// A SIGALRM every interval_ms from construction on, caught by a handler
// that counts it and installed without SA_RESTART (every blocking call it
// interrupts fails with EINTR). At the end of the scope the timer stops, a
// signal still pending is taken off, and only then does the old action (in
// a test, mostly the default that ends the process) come back.
class alarm_storm {
public:
    explicit alarm_storm(int interval_ms);
    ~alarm_storm();
    alarm_storm(const alarm_storm&) = delete;
    alarm_storm& operator=(const alarm_storm&) = delete;

    // The signals caught so far in this scope.
    int count() const;

private:
    struct sigaction old_ {};
};

}  // namespace quenz::test

#endif
