/*
 * Test controls of the platform stand-ins.
 *
 * Exported by the stand-in libraries (libquenz_util, libquenz_crypto) for
 * tests and tools only; product code never includes this header.
 *
 * Clock: the environment variable QUENZ_STUB_NOW=YYYYMMDDhhmmssZ, or
 * QuenzStubSetNow(), fixes "now" for every time the stand-ins hand out
 * (time values, certificate validity flags, signing times).
 * QuenzStubSetNow(-1, 0) returns to the environment or the system clock.
 *
 * Faults: QUENZ_STUB_FAULTS="Name#n=code,Other=code" or QuenzStubSetFault()
 * make the n-th call (n >= 1) of an export, or every call when n is 0, fail
 * with the given code.
 *
 * PIN checks: QuenzStubPinDerivations() (libquenz_crypto only) tells how
 * many PIN hashes (PBKDF2) the library has derived in this process, for
 * making and for checking PINs.
 */
#ifndef QUENZ_STUB_CONTROL_H
#define QUENZ_STUB_CONTROL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void QuenzStubSetNow(int64_t utc_seconds, int32_t nanoseconds);
void QuenzStubSetFault(const char* export_name, int nth_call, int code);
void QuenzStubClearFaults(void);
int64_t QuenzStubPinDerivations(void);

#ifdef __cplusplus
}
#endif

#endif /* QUENZ_STUB_CONTROL_H */
