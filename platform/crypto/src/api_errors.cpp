// Errors, library memory and the test controls.
#include <cstdlib>

#include "api_export.h"
#include "device_record.h"
#include "edge.h"
#include "fault_points.h"
#include "stub_broadcast.h"
#include "stub_clock.h"

using namespace quenz::pki;

int QuenzPKIGetLastError(void) {
    return last_error();
}

const char* QuenzPKIGetErrorMsg(int code) {
    const char* reason = last_error_reason(code);
    return reason != nullptr ? reason : error_text(code);
}

void* QuenzPKICryptoAllocMemory(unsigned int size) {
    int code = 0;
    if (quenz::platform::fault_for_call(__func__, &code)) {
        set_last_error(code);
        return nullptr;
    }
    void* p = std::malloc(size == 0 ? 1 : size);
    set_last_error(p != nullptr ? QUENZ_PKI_OK : QUENZ_PKI_ERR_NO_MEMORY);
    return p;
}

void QuenzPKICryptoFreeMemory(void* buffer) {
    std::free(buffer);
    set_last_error(QUENZ_PKI_OK);
}

// The test controls exist in every stand-in library, each with its own
// state; a call is passed on to every other loaded stand-in
// (stub_broadcast.h), so one call reaches them all.
void QuenzStubSetNow(int64_t utc_seconds, int32_t nanoseconds) {
    quenz::platform::stub_set_now(utc_seconds, nanoseconds);
    quenz::platform::broadcast_control(__func__, [&](void* fn) {
        reinterpret_cast<void (*)(int64_t, int32_t)>(fn)(utc_seconds, nanoseconds);
    });
}

void QuenzStubSetFault(const char* export_name, int nth_call, int code) {
    quenz::platform::fault_set(export_name, nth_call, code);
    quenz::platform::broadcast_control(__func__, [&](void* fn) {
        reinterpret_cast<void (*)(const char*, int, int)>(fn)(export_name, nth_call, code);
    });
}

void QuenzStubClearFaults(void) {
    quenz::platform::fault_clear();
    quenz::platform::broadcast_control(__func__, [](void* fn) { reinterpret_cast<void (*)()>(fn)(); });
}

// Only this library keeps PINs: nothing to pass on.
int64_t QuenzStubPinDerivations(void) {
    return quenz::pki::pin_derivations();
}
