/*
 * Builds a waitable event from a mutex, a condition variable and a flag. Notify stores its value
 * and sets the flag under the lock, and Wait sleeps until it sees the flag or its deadline passes.
 * A failed construction leaves m_state null, which the methods check first. That check is made
 * without the lock, so Destroy must run only when no other thread is using the event.
 */
#include "Common/Event.h"

#include <errno.h>
#include <time.h>

#include <new>

namespace {

constexpr int kWaitFailed = -1;
constexpr int kTimedOut = -2;

}  // namespace

Event::Event(bool manualReset, bool initialState) {
    State* state = new (std::nothrow) State;
    if (state == nullptr) return;
    state->set = initialState;
    state->manualReset = manualReset;
    if (pthread_mutex_init(&state->mutex, nullptr) != 0) {
        delete state;
        return;
    }
    pthread_condattr_t attributes;
    bool made = pthread_condattr_init(&attributes) == 0;
    if (made) {
        // The condition must count on the same clock Wait reads for its deadline; the default is
        // the wall clock.
        made = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC) == 0 &&
               pthread_cond_init(&state->condition, &attributes) == 0;
        pthread_condattr_destroy(&attributes);
    }
    if (!made) {
        pthread_mutex_destroy(&state->mutex);
        delete state;
        return;
    }
    m_state = state;
}

Event::~Event() {
    Destroy();
}

int Event::Wait(uint32_t timeoutSec) {
    if (m_state == nullptr) return kWaitFailed;
    // The steady clock's now plus whole seconds, in 64-bit seconds: no
    // time-out wraps, and none ends early by a rounded fraction.
    struct timespec until {};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(timeoutSec);

    if (pthread_mutex_lock(&m_state->mutex) != 0) return kWaitFailed;
    int error = 0;
    // Wakeups can be spurious, or another waiter may have taken an auto-reset event first, so the
    // flag is tested again. The deadline is absolute, so repeated waits do not extend it.
    while (!m_state->set && error == 0)
        error = pthread_cond_timedwait(&m_state->condition, &m_state->mutex, &until);
    // A Notify that came with the time-out still counts.
    int result;
    if (m_state->set) {
        // Cleared under the lock, so one Notify releases a single waiter. Two Notify calls before
        // a Wait count as one, with the later value.
        if (!m_state->manualReset) m_state->set = false;
        result = m_value;
    } else {
        result = error == ETIMEDOUT ? kTimedOut : kWaitFailed;
    }
    if (pthread_mutex_unlock(&m_state->mutex) != 0) return kWaitFailed;
    return result;
}

int Event::Notify(int32_t value) {
    if (m_state == nullptr) return EINVAL;
    int error = pthread_mutex_lock(&m_state->mutex);
    if (error != 0) return error;
    m_value = value;
    m_state->set = true;
    error = m_state->manualReset ? pthread_cond_broadcast(&m_state->condition)
                                 : pthread_cond_signal(&m_state->condition);
    const int unlocked = pthread_mutex_unlock(&m_state->mutex);
    return error != 0 ? error : unlocked;
}

void Event::Reset() {
    if (m_state == nullptr) return;
    if (pthread_mutex_lock(&m_state->mutex) != 0) return;
    // m_value stays as it was; the next Notify overwrites it.
    m_state->set = false;
    pthread_mutex_unlock(&m_state->mutex);
}

void Event::Destroy() {
    if (m_state == nullptr) return;
    pthread_cond_destroy(&m_state->condition);
    pthread_mutex_destroy(&m_state->mutex);
    delete m_state;
    // Makes the destructor's call harmless after an explicit Destroy.
    m_state = nullptr;
}
