// The one QR-code window a process may have: whether it is taken, the
// close request that ends it, and how a close reaches the thread that
// shows it. Shared by every thread; made once and never destroyed, since a
// host may still call Close from a thread while the process exits.
#ifndef QUENZ_MOBILEKEY_UI_WINDOW_SLOT_H
#define QUENZ_MOBILEKEY_UI_WINDOW_SLOT_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

namespace quenz::mobilekey_ui {

class window_slot {
public:
    static window_slot& instance();

    // Takes the slot for a new window and forgets an earlier close request;
    // false when a window is open or being built.
    bool claim();
    // Frees the slot; the window and its waker are gone.
    void release();
    bool taken() const;

    // A close from any thread: false when no window is open. Otherwise the
    // request is kept (a window still being built ends as soon as it is
    // attached) and the attached waker runs.
    bool request_close();

    // How a close reaches the thread of the window being shown (run under
    // the slot's lock, so it must only post; NULL when the thread waits in
    // wait_for_close). Answers true when a close already came: the window
    // must end at once.
    bool attach(std::function<void()> waker);
    // Before the window is destroyed.
    void detach();

    // Waits up to `period` for a close request; true when there is one.
    bool wait_for_close(std::chrono::milliseconds period);

private:
    window_slot() = default;

    mutable std::mutex mutex_;
    std::condition_variable closing_;
    bool taken_ = false;
    bool close_requested_ = false;
    std::function<void()> waker_;
};

// Attaches a waker for as long as it lives; the window it wakes must
// outlive it.
class attached_waker {
public:
    explicit attached_waker(std::function<void()> waker)
        : closed_already_(window_slot::instance().attach(std::move(waker))) {}
    ~attached_waker() { window_slot::instance().detach(); }
    attached_waker(const attached_waker&) = delete;
    attached_waker& operator=(const attached_waker&) = delete;

    // A close came before the window was attached: it must end at once.
    bool closed_already() const { return closed_already_; }

private:
    bool closed_already_;
};

}  // namespace quenz::mobilekey_ui

#endif
