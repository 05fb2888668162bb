// Test controls of the stand-in (quenz_stub_control.h). Each stand-in
// library keeps its own clock override and fault rules; a call is passed on
// to every other loaded stand-in (stub_broadcast.h), so one call reaches
// them all.
#include "fault_points.h"
#include "quenz_stub_control.h"
#include "stub_broadcast.h"
#include "stub_clock.h"

namespace qp = quenz::platform;

extern "C" {

__attribute__((visibility("default"))) void QuenzStubSetNow(int64_t utc_seconds, int32_t nanoseconds) {
    qp::stub_set_now(utc_seconds, nanoseconds);
    qp::broadcast_control(__func__, [&](void* fn) {
        reinterpret_cast<void (*)(int64_t, int32_t)>(fn)(utc_seconds, nanoseconds);
    });
}

__attribute__((visibility("default"))) void QuenzStubSetFault(const char* export_name, int nth_call,
                                                              int code) {
    qp::fault_set(export_name, nth_call, code);
    qp::broadcast_control(__func__, [&](void* fn) {
        reinterpret_cast<void (*)(const char*, int, int)>(fn)(export_name, nth_call, code);
    });
}

__attribute__((visibility("default"))) void QuenzStubClearFaults(void) {
    qp::fault_clear();
    qp::broadcast_control(__func__, [](void* fn) { reinterpret_cast<void (*)()>(fn)(); });
}

}  // extern "C"
