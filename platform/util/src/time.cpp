// Time values on the stand-ins' clock (QUENZ_STUB_NOW / QuenzStubSetNow).
#include <time.h>

#include "stub_clock.h"
#include "util_internal.h"

using quenz::util::edge;

namespace {

// gmtime_r writes into the caller's struct, not a static one, so threads do not disturb each
// other. It fails when the year does not fit an int.
bool fields_of(const QUENZ_TIME* t, struct tm* out) {
    if (t == nullptr) return false;
    time_t seconds = static_cast<time_t>(t->seconds);
    return gmtime_r(&seconds, out) != nullptr;
}

// The calendar getters share this body: it splits the seconds into UTC fields, lets pick choose
// one, and returns -1 for a null time or a failed split. For 86400 seconds the getters give 1970,
// 1 and 2 as year, month and day.
template <class F>
int field(const QUENZ_TIME* t, F pick) {
    struct tm tm {};
    return fields_of(t, &tm) ? pick(tm) : -1;
}

}  // namespace

extern "C" {

QUENZ_TIME* quenz_time_nowutctime(void) {
    return edge<QUENZ_TIME*>(__func__, nullptr, [] {
        // One clock reading supplies both parts, so seconds and nanoseconds belong to the same
        // instant.
        quenz::platform::stub_time now = quenz::platform::stub_now();
        return new QUENZ_Time_st{now.seconds, now.nanoseconds};
    });
}

int quenz_time_getyear(const QUENZ_TIME* t) {
    // tm_year counts from 1900, so 70 stands for 1970.
    return field(t, [](const struct tm& tm) { return tm.tm_year + 1900; });
}
int quenz_time_getmonth(const QUENZ_TIME* t) {
    // tm_mon runs from 0 to 11.
    return field(t, [](const struct tm& tm) { return tm.tm_mon + 1; });
}
int quenz_time_getday(const QUENZ_TIME* t) {
    return field(t, [](const struct tm& tm) { return tm.tm_mday; });
}
int quenz_time_gethour(const QUENZ_TIME* t) {
    return field(t, [](const struct tm& tm) { return tm.tm_hour; });
}
int quenz_time_getminute(const QUENZ_TIME* t) {
    return field(t, [](const struct tm& tm) { return tm.tm_min; });
}
int quenz_time_getsecond(const QUENZ_TIME* t) {
    return field(t, [](const struct tm& tm) { return tm.tm_sec; });
}
// Read straight from the value, because struct tm has no field below seconds.
int quenz_time_getns(const QUENZ_TIME* t) {
    return t != nullptr ? t->nanoseconds : -1;
}

QUENZ_TIME* quenz_time_dup(const QUENZ_TIME* t) {
    return edge<QUENZ_TIME*>(__func__, nullptr,
                             [&]() -> QUENZ_TIME* { return t ? new QUENZ_Time_st(*t) : nullptr; });
}

void quenz_time_free(QUENZ_TIME* t) {
    delete t;
}

}  // extern "C"
