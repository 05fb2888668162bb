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
// restore() and restore_type().
//
// Its type too: a thread cancelled asynchronously would act on a request
// the moment its cancellation is enabled again, inside restore(), which
// may not unwind (the process aborts: "terminate called without an active
// exception"). With the type deferred, a request waits for the next
// cancellation point, the one the edge makes as it returns.
class cancellation_held_off {
public:
    cancellation_held_off() noexcept {
        pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &previous_state_);
        pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &previous_type_);
    }
    // Where the call threw (the edge guard lets nothing through): both put
    // back.
    ~cancellation_held_off() {
        restore();
        if (!type_restored_) pthread_setcanceltype(previous_type_, nullptr);
    }
    cancellation_held_off(const cancellation_held_off&) = delete;
    cancellation_held_off& operator=(const cancellation_held_off&) = delete;

    // Puts the thread's cancel state back as it was; its type stays
    // deferred, so that nothing acts here.
    void restore() noexcept {
        if (restored_) return;
        restored_ = true;
        pthread_setcancelstate(previous_state_, nullptr);
    }
    // Puts its type back: where it is asynchronous, a request that came
    // since acts here, so this may unwind (not noexcept).
    void restore_type() {
        type_restored_ = true;
        pthread_setcanceltype(previous_type_, nullptr);
    }

private:
    int previous_state_ = PTHREAD_CANCEL_ENABLE;
    int previous_type_ = PTHREAD_CANCEL_DEFERRED;
    bool restored_ = false;
    bool type_restored_ = false;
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
    held.restore_type();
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
    held.restore_type();
    unwinding.made = nullptr;
    return made;
}

}  // namespace quenz_app_docrender

#endif
