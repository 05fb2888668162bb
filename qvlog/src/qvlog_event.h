// The auto-reset event that hands a full buffer of the asynchronous mode to
// the writer thread: a signalled flag and a payload under a mutex, and a
// condition variable to wake the waiter.
#ifndef QVLOG_EVENT_H
#define QVLOG_EVENT_H

#include <pthread.h>

namespace qvlog::detail {

struct pthread_event_t {
    bool signalled;
    bool initialised;   // mutex and condition were created
    bool manual_reset;  // always false here: a wait that ends clears the flag
    pthread_mutex_t mutex;
    pthread_cond_t condition;
    void* payload;
};

// A new event, not signalled; null (with a line on standard error) when its
// mutex or condition cannot be created.
pthread_event_t* qvlog_event_create();

// Waits until the event is signalled: without limit when timeout_ms is
// negative, else at most timeout_ms milliseconds. 1 when signalled (the
// payload is handed out), -1 when the time ran out, 0 on failure or for a
// null event.
int qvlog_event_wait(pthread_event_t* event, void** payload, int timeout_ms);

// Stores the payload and signals the event. Nothing for a null event.
void qvlog_event_notify(pthread_event_t* event, void* payload);

void qvlog_event_destroy(pthread_event_t* event);

}  // namespace qvlog::detail

#endif
