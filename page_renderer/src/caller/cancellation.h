// A host thread cancelled (pthread_cancel) while it is inside the
// renderer. Cancellation acts at a cancellation point, and the renderer
// makes many (the poll and recvmsg of a call to its worker, the write of a
// log line): there it would unwind the thread through the exported
// function's edge guard, which catches everything (the process aborts:
// "exception not rethrown"), through destructors, which may not throw, and
// out of a call whose worker is half-asked. So every exported function
// runs with the thread's cancellation held off, and acts on a request
// that came meanwhile as it returns, as a cancellation point of its own:
// the call completes, then the thread ends. A call that made a handle
// frees it first, the thread that was to hold it being gone.
#ifndef QUENZ_APP_DOCRENDER_CANCELLATION_H
#define QUENZ_APP_DOCRENDER_CANCELLATION_H

#include <pthread.h>

namespace quenz_app_docrender {

// Holds the calling thread's cancellation off for its lifetime, or until
// restore().
class cancellation_held_off {
public:
    cancellation_held_off() noexcept { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous_); }
    ~cancellation_held_off() { restore(); }
    cancellation_held_off(const cancellation_held_off&) = delete;
    cancellation_held_off& operator=(const cancellation_held_off&) = delete;

    // Puts the thread's cancellability back as it was.
    void restore() noexcept {
        if (restored_) return;
        restored_ = true;
        pthread_setcancelstate(previous_, nullptr);
    }

private:
    int previous_ = PTHREAD_CANCEL_ENABLE;
    bool restored_ = false;
};

// Runs `call` (an exported function's whole body) with cancellation held
// off, then acts on a request that came meanwhile (unless the host had
// held it off itself): what `call` answers, or the thread ends.
template <class Call>
auto with_cancellation_deferred(Call&& call) -> decltype(call()) {
    cancellation_held_off held;
    auto answer = call();
    held.restore();
    pthread_testcancel();
    return answer;
}

// The same for a call that answers a new handle, which `release` frees
// should the thread end as the call returns.
template <class Handle, class Call>
Handle* with_cancellation_deferred(Call&& call, int (*release)(Handle*)) {
    cancellation_held_off held;
    Handle* made = call();
    held.restore();
    // Runs its destructor as the thread unwinds, or never.
    struct release_on_unwind {
        Handle* made;
        int (*release)(Handle*);
        ~release_on_unwind() {
            if (made != nullptr) release(made);
        }
    } unwinding{made, release};
    pthread_testcancel();
    unwinding.made = nullptr;
    return made;
}

}  // namespace quenz_app_docrender

#endif
