// Errors, library memory and the test controls.
#include "api_export.h"

#include "edge.h"
#include "fault_points.h"
#include "stub_clock.h"

#include <dlfcn.h>

#include <cstdlib>

using namespace quenz::pki;

int QuenzPKIGetLastError(void) { return last_error(); }

const char* QuenzPKIGetErrorMsg(int code) { return error_text(code); }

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
// state. A test calls whichever copy the loader binds first; that copy
// passes the call on to the next library that defines the name, so one
// call reaches them all.
namespace {
template <class Fn>
Fn next_definition(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
}  // namespace

void QuenzStubSetNow(int64_t utc_seconds, int32_t nanoseconds) {
    quenz::platform::stub_set_now(utc_seconds, nanoseconds);
    if (auto next = next_definition<void (*)(int64_t, int32_t)>("QuenzStubSetNow")) next(utc_seconds, nanoseconds);
}

void QuenzStubSetFault(const char* export_name, int nth_call, int code) {
    quenz::platform::fault_set(export_name, nth_call, code);
    if (auto next = next_definition<void (*)(const char*, int, int)>("QuenzStubSetFault"))
        next(export_name, nth_call, code);
}

void QuenzStubClearFaults(void) {
    quenz::platform::fault_clear();
    if (auto next = next_definition<void (*)()>("QuenzStubClearFaults")) next();
}
