/*
 * Counts lines per window under one mutex, so the decision and the counters change together.
 */
#include "Common/RateLimit.h"

#include <time.h>

RateLimit::RateLimit(uint32_t burst, int64_t window) : m_burst(burst), m_window(window) {}

RateLimit::Decision RateLimit::Admit(int64_t now) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Decision decision{false, 0};
    // The first call opens a window, and a later one starts at the call that finds it expired, not
    // at a multiple of m_window. The old count is handed over before its reset.
    if (!m_started || now - m_windowStart >= m_window) {
        decision.left_out = m_leftOut;
        m_started = true;
        m_windowStart = now;
        m_admitted = 0;
        m_leftOut = 0;
    }
    if (m_admitted < m_burst) {
        ++m_admitted;
        decision.admitted = true;
    } else {
        ++m_leftOut;
    }
    return decision;
}

RateLimit::Decision RateLimit::Admit() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return Admit(static_cast<int64_t>(ts.tv_sec));
}
