// An event a thread waits on until another sets it, carrying the value of
// the Notify that set it. A data request waits on its user's event; the
// broker's threads set it with the phone's answer (0) or with -1 when the
// phone goes away.
//
// The deadline of Wait is counted on the steady clock in 64-bit seconds
// and nanoseconds: a step of the wall clock neither shortens nor stretches
// it, and no time-out wraps.
#ifndef MOBILEKEY_COMMON_EVENT_H
#define MOBILEKEY_COMMON_EVENT_H

#include <pthread.h>
#include <stdint.h>

class Event {
public:
    // A manual-reset event stays set until Reset and wakes every waiter;
    // an auto-reset one wakes one waiter and clears itself. When the lock
    // or the condition cannot be made, the event has no state: Wait
    // answers -1, Notify EINVAL.
    Event(bool manualReset, bool initialState);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // The value of the Notify that set the event; -2 when `timeoutSec`
    // seconds pass first (0: at once when not set); -1 when locking or
    // waiting fails.
    int Wait(uint32_t timeoutSec);
    // Stores `value`, sets the event and wakes a waiter (every waiter when
    // manual-reset). 0, or the error number of the first call that failed.
    int Notify(int32_t value);
    // Clears the set flag.
    void Reset();
    // Releases the state; the event is unusable afterwards.
    void Destroy();

private:
    struct State {
        bool set;
        bool manualReset;
        pthread_mutex_t mutex;
        pthread_cond_t condition;
    };

    State* m_state = nullptr;
    // Written and read under the state's lock.
    int32_t m_value = 0;
};

#endif
