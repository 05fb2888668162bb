// Test controls of the stand-in (quenz_stub_control.h).
#include "quenz_stub_control.h"

#include "stub_clock.h"

extern "C" {

__attribute__((visibility("default"))) void QuenzStubSetNow(int64_t utc_seconds, int32_t nanoseconds) {
    quenz::platform::stub_set_now(utc_seconds, nanoseconds);
}

}  // extern "C"
