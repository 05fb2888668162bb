// Watches the calls that the wrappers make into the real cryptographic
// library: this file's definitions of the handle-making and releasing calls
// (and of a few others) take precedence over the library's in the test
// program, count each call and pass it on to the library unchanged.
//
// From this, tests check that every handle reference handed out is
// released exactly once, that device sets are released, and how often a
// call was made (and with which data-object descriptor).
#ifndef QUENZ_CRYPTO_TESTS_HANDLE_CENSUS_H
#define QUENZ_CRYPTO_TESTS_HANDLE_CENSUS_H

#include <string>

namespace handle_census {

// Forgets every count (handles still held by the test are forgotten too).
void reset();
// Handle references handed out and not yet released (device sets apart).
long live_handles();
// Device sets made and not yet released.
long live_device_sets();
// Releases of a handle with no reference outstanding (NULL is not counted).
long bad_releases();
// Calls of the named library function since reset().
long calls(const std::string& name);
// The descriptor bytes of the last QuenzPKICryptoCreateData call.
std::string last_create_descriptor();
// The length of the last QuenzPKICryptoCreateData call.
int last_create_length();

}  // namespace handle_census

#endif
