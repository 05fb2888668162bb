#include "sigpipe_guard.h"

#include <pthread.h>
#include <time.h>

#include <cerrno>

namespace quenz::url {

namespace {

sigset_t sigpipe_set() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
}

bool sigpipe_pending() {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace

sigpipe_guard::sigpipe_guard() noexcept {
    const sigset_t set = sigpipe_set();
    pending_before_ = sigpipe_pending();
    blocked_ = pthread_sigmask(SIG_BLOCK, &set, &old_mask_) == 0;
}

sigpipe_guard::~sigpipe_guard() {
    if (!blocked_) return;
    const int saved = errno;
    if (!pending_before_ && sigpipe_pending()) {
        // Ours: a write to a peer that has gone. Taken without waiting;
        // standard signals do not queue, so one take clears it.
        const sigset_t set = sigpipe_set();
        const timespec zero{0, 0};
        while (sigtimedwait(&set, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
    errno = saved;
}

}  // namespace quenz::url
