/*
 * Keeps the taken flag, the close request and the waker under one mutex. A claim comes first, then
 * the showing thread attaches a waker or waits on the condition; a close serves both. Release
 * clears all three.
 */
#include "window_slot.h"

#include <utility>

namespace quenz::mobilekey_ui {

window_slot& window_slot::instance() {
    static window_slot* const slot = new window_slot;
    return *slot;
}

bool window_slot::claim() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (taken_) return false;
    taken_ = true;
    close_requested_ = false;
    return true;
}

void window_slot::release() {
    std::lock_guard<std::mutex> lock(mutex_);
    taken_ = false;
    close_requested_ = false;
    waker_ = nullptr;
}

bool window_slot::taken() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return taken_;
}

bool window_slot::request_close() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!taken_) return false;
    close_requested_ = true;
    // Run under the lock, so detach cannot return, and the window cannot go, in the middle of a
    // wake.
    if (waker_) waker_();
    closing_.notify_all();
    return true;
}

bool window_slot::attach(std::function<void()> waker) {
    std::lock_guard<std::mutex> lock(mutex_);
    waker_ = std::move(waker);
    return close_requested_;
}

void window_slot::detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    waker_ = nullptr;
}

bool window_slot::wait_for_close(std::chrono::milliseconds period) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate sees a close made before the wait and ignores spurious wake-ups.
    return closing_.wait_for(lock, period, [this] { return close_requested_; });
}

}  // namespace quenz::mobilekey_ui
