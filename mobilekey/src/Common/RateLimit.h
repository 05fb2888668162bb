// A limit on how often one kind of log line is written: the first `burst`
// lines of each window of `window` seconds go out, the others are only
// counted, and the count is handed to the caller with the first line of a
// later window, so that it can say how many were left out. Thread-safe.
#ifndef MOBILEKEY_COMMON_RATE_LIMIT_H
#define MOBILEKEY_COMMON_RATE_LIMIT_H

#include <stdint.h>

#include <mutex>

class RateLimit {
public:
    RateLimit(uint32_t burst, int64_t window);
    RateLimit(const RateLimit&) = delete;
    RateLimit& operator=(const RateLimit&) = delete;

    struct Decision {
        bool admitted;      // write this line
        uint64_t left_out;  // lines left out before this window, to tell now
    };
    // One more line at `now` (seconds on a clock that does not go back).
    Decision Admit(int64_t now);
    // The same on the monotonic clock.
    Decision Admit();

private:
    const uint32_t m_burst;
    const int64_t m_window;
    std::mutex m_mutex;  // the four below
    bool m_started = false;
    int64_t m_windowStart = 0;
    uint32_t m_admitted = 0;
    uint64_t m_leftOut = 0;
};

#endif
