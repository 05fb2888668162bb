// A TLS connection writes through OpenSSL's socket BIO, which uses write()
// and so raises SIGPIPE when the peer has gone. The library never changes
// the host's signal dispositions; instead, while a guard lives, SIGPIPE is
// blocked in the calling thread, and one that the guarded calls raised is
// taken off the thread's pending set before the old mask comes back. A
// SIGPIPE that was already pending before stays for the host.
#ifndef QUENZ_URL_SIGPIPE_GUARD_H
#define QUENZ_URL_SIGPIPE_GUARD_H

#include <signal.h>

namespace quenz::url {

class sigpipe_guard {
public:
    sigpipe_guard() noexcept;
    // Keeps errno as the guarded call left it.
    ~sigpipe_guard();
    sigpipe_guard(const sigpipe_guard&) = delete;
    sigpipe_guard& operator=(const sigpipe_guard&) = delete;

private:
    sigset_t old_mask_;
    bool blocked_ = false;
    bool pending_before_ = false;
};

}  // namespace quenz::url

#endif
