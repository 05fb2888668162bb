/*
 * Answers "now" from the first source that has it: the override held in the two atomics, then
 * QUENZ_STUB_NOW, then the system clock. The environment is read again on each call that finds no
 * override, so nothing is cached between calls. The text parser serves the environment source and
 * is open to other callers.
 */
#include "stub_clock.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace quenz::platform {
namespace {

// Set by QuenzStubSetNow; INT64_MIN means "not set".
std::atomic<int64_t> g_override_seconds{INT64_MIN};
std::atomic<int32_t> g_override_nanoseconds{0};

bool read_digits(const char* p, int n, int* out) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9') return false;
        v = v * 10 + (p[i] - '0');
    }
    *out = v;
    return true;
}

}  // namespace

bool parse_utc_text(const char* text, int64_t* seconds) {
    if (text == nullptr || seconds == nullptr) return false;
    size_t len = std::strlen(text);
    if (len != 14 && !(len == 15 && text[14] == 'Z')) return false;
    int year, month, day, hour, minute, second;
    if (!read_digits(text, 4, &year) || !read_digits(text + 4, 2, &month) ||
        !read_digits(text + 6, 2, &day) || !read_digits(text + 8, 2, &hour) ||
        !read_digits(text + 10, 2, &minute) || !read_digits(text + 12, 2, &second))
        return false;
    // Second 60 passes, and timegm carries it over: 01:15:60 becomes 01:16:00.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return false;
    struct tm tm {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    time_t t = timegm(&tm);
    struct tm back {};
    gmtime_r(&t, &back);
    // timegm normalises an impossible day instead of failing: 20230231 turns into 3 March, so day
    // and month no longer equal the input.
    if (back.tm_mday != day || back.tm_mon != month - 1) return false;  // 31 February and the like
    *seconds = static_cast<int64_t>(t);
    return true;
}

void stub_set_now(int64_t seconds, int32_t nanoseconds) {
    // Stored before the seconds, which readers load first: whoever sees a newly set override also
    // sees its nanoseconds.
    g_override_nanoseconds.store(nanoseconds < 0 ? 0 : nanoseconds);
    g_override_seconds.store(seconds < 0 ? INT64_MIN : seconds);
}

stub_time stub_now() {
    int64_t s = g_override_seconds.load();
    if (s != INT64_MIN) return {s, g_override_nanoseconds.load()};
    if (const char* env = std::getenv("QUENZ_STUB_NOW"); env != nullptr && *env != '\0') {
        int64_t fixed;
        // Text that does not parse is passed over, and the system clock answers.
        if (parse_utc_text(env, &fixed)) return {fixed, 0};
    }
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return {static_cast<int64_t>(ts.tv_sec), static_cast<int32_t>(ts.tv_nsec)};
}

}  // namespace quenz::platform
