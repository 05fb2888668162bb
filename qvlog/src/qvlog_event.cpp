/*
 * Passes a payload pointer from a notifying thread to a waiting one, using a mutex, a condition
 * variable and a flag. Notify stores the payload and raises the flag under the mutex; wait sleeps
 * until the flag is up, then takes the payload. Only the latest payload is kept, so a second
 * notify before the wait replaces the first.
 */
#include "qvlog_event.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <new>

namespace qvlog::detail {
namespace {

void report(const char* what, int error) {
    char text[256];
    // This form of strerror_r returns the message and may leave the array untouched, so the
    // returned pointer is printed.
    const char* message = strerror_r(error, text, sizeof text);
    fprintf(stderr, "Unable to init %s, because: %s.\n", what, message != nullptr ? message : text);
}

// Timed waits run on the monotonic clock, so that setting the system time
// neither shortens nor stretches them.
struct timespec deadline_after(int timeout_ms) {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The sum can pass one second and is carried over below: 1500 ms from 5 s 800000000 ns gives
    // 1300000000 ns, so the deadline is 7 s 300000000 ns.
    long long nanoseconds = now.tv_nsec + static_cast<long long>(timeout_ms % 1000) * 1000000;
    struct timespec deadline {};
    deadline.tv_sec = now.tv_sec + timeout_ms / 1000 + static_cast<time_t>(nanoseconds / 1000000000);
    deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    return deadline;
}

}  // namespace

pthread_event_t* qvlog_event_create() {
    pthread_event_t* event = new (std::nothrow) pthread_event_t{};
    if (event == nullptr) return nullptr;
    int rc = pthread_mutex_init(&event->mutex, nullptr);
    if (rc != 0) {
        report("mutex", rc);
        delete event;
        return nullptr;
    }
    pthread_condattr_t attributes;
    rc = pthread_condattr_init(&attributes);
    if (rc == 0) {
        // Must be the clock that deadline_after reads, or deadlines would be measured against a
        // different time.
        pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
        rc = pthread_cond_init(&event->condition, &attributes);
        pthread_condattr_destroy(&attributes);
    }
    if (rc != 0) {
        report("condition variable", rc);
        pthread_mutex_destroy(&event->mutex);
        delete event;
        return nullptr;
    }
    event->initialised = true;
    return event;
}

// Returns 1 when signalled, -1 on a time-out and 0 on failure; a negative timeout waits without
// limit.
int qvlog_event_wait(pthread_event_t* event, void** payload, int timeout_ms) {
    if (event == nullptr || !event->initialised) return 0;
    if (pthread_mutex_lock(&event->mutex) != 0) return 0;
    int result = 1;
    if (timeout_ms < 0) {
        // The flag is tested in a loop because a wait can wake without a notify; a notify that
        // came earlier is seen at once.
        while (!event->signalled) {
            if (pthread_cond_wait(&event->condition, &event->mutex) != 0) {
                result = 0;
                break;
            }
        }
    } else {
        struct timespec deadline = deadline_after(timeout_ms);
        while (!event->signalled) {
            int rc = pthread_cond_timedwait(&event->condition, &event->mutex, &deadline);
            if (rc == ETIMEDOUT) {
                // A notify can arrive just as the time runs out; the mutex is held again here, so
                // the flag decides.
                result = event->signalled ? 1 : -1;
                break;
            }
            if (rc != 0) {
                result = 0;
                break;
            }
        }
    }
    if (result == 1) {
        if (payload != nullptr) *payload = event->payload;
        // Without manual reset, one notify satisfies one wait.
        if (!event->manual_reset) event->signalled = false;
    }
    pthread_mutex_unlock(&event->mutex);
    return result;
}

void qvlog_event_notify(pthread_event_t* event, void* payload) {
    if (event == nullptr || !event->initialised) return;
    if (pthread_mutex_lock(&event->mutex) != 0) return;
    event->payload = payload;
    event->signalled = true;
    int rc = event->manual_reset ? pthread_cond_broadcast(&event->condition)
                                 : pthread_cond_signal(&event->condition);
    if (rc != 0) event->payload = nullptr;
    pthread_mutex_unlock(&event->mutex);
}

// No thread may still be waiting on the event; async_mode_off joins the writer first.
void qvlog_event_destroy(pthread_event_t* event) {
    if (event == nullptr) return;
    if (event->initialised) {
        pthread_cond_destroy(&event->condition);
        pthread_mutex_destroy(&event->mutex);
    }
    delete event;
}

}  // namespace qvlog::detail
