// The stand-ins' clock: the system clock unless a test fixed "now" through
// QUENZ_STUB_NOW or QuenzStubSetNow().
#ifndef QUENZ_PLATFORM_STUB_CLOCK_H
#define QUENZ_PLATFORM_STUB_CLOCK_H

#include <cstdint>

namespace quenz::platform {

struct stub_time {
    int64_t seconds;  // UTC seconds since 1970
    int32_t nanoseconds;
};

// Current time on the stand-ins' clock.
stub_time stub_now();

// Parses "YYYYMMDDhhmmssZ" (also without the Z) into UTC seconds; false on
// malformed text or an impossible date.
bool parse_utc_text(const char* text, int64_t* seconds);

// Overrides the clock; seconds < 0 clears the override.
void stub_set_now(int64_t seconds, int32_t nanoseconds);

}  // namespace quenz::platform

#endif
