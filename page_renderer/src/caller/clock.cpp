/*
 * Supplies local time from one atomic number holding either a fixed second or LLONG_MIN, which no
 * caller can set as a time and which selects the system clock.
 */
#include "clock.h"

#include <atomic>
#include <climits>

namespace quenz_app_docrender {
namespace {
std::atomic<long long> g_fixed_seconds{LLONG_MIN};
}

std::tm local_now() {
    long long fixed = g_fixed_seconds.load(std::memory_order_relaxed);
    std::time_t t = fixed == LLONG_MIN ? std::time(nullptr) : static_cast<std::time_t>(fixed);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

void set_clock_for_testing(long long seconds) {
    g_fixed_seconds.store(seconds < 0 ? LLONG_MIN : seconds, std::memory_order_relaxed);
}

}  // namespace quenz_app_docrender
