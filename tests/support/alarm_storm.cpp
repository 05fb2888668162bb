#include "alarm_storm.h"

#include <sys/time.h>
#include <time.h>

#include <atomic>

namespace quenz::test {

namespace {

std::atomic<int> g_alarms{0};

void count_alarm(int) {
    ++g_alarms;
}

}  // namespace

alarm_storm::alarm_storm(int interval_ms) {
    g_alarms = 0;
    struct sigaction action {};
    action.sa_handler = count_alarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGALRM, &action, &old_);
    const timeval every{interval_ms / 1000, (interval_ms % 1000) * 1000};
    const itimerval timer{every, every};
    setitimer(ITIMER_REAL, &timer, nullptr);
}

// A signal raised just before the timer stops may still be pending when it
// does: the kernel's delivery waits for the thread's next return to user
// space, valgrind's for its own moments. Blocked and taken off, it can no
// longer reach the old action.
alarm_storm::~alarm_storm() {
    sigset_t alarm_set;
    sigset_t mask;
    sigemptyset(&alarm_set);
    sigaddset(&alarm_set, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm_set, &mask);
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    const timespec now{};
    while (sigtimedwait(&alarm_set, nullptr, &now) == SIGALRM) {
    }
    sigaction(SIGALRM, &old_, nullptr);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
}

int alarm_storm::count() const {
    return g_alarms.load();
}

}  // namespace quenz::test
