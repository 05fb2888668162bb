/*
 * Interposes a set of QuenzPKI functions: a call from the test program lands in the definition
 * here, which finds the next definition with dlsym, counts the call by name and forwards the
 * arguments. Results that carry a reference pass through acquired, and handles about to be freed
 * pass through released; both keep a count per address, with device sets in a table apart. The
 * query functions read these counts. One mutex guards the shared state, and it is not held while
 * the library runs. Counts run on until reset, and live handles reach zero only after the test has
 * dropped the objects holding them.
 */
#include "handle_census.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "quenz_crypto.h"

namespace handle_census {

namespace {

// References outstanding per handle.
using counts = std::map<const void*, long>;

struct state_t {
    std::mutex mutex;
    counts references;
    counts sets;
    std::map<std::string, long> calls;
    long bad = 0;
    std::string descriptor;
    int create_length = -1;
};

state_t& state() {
    static state_t* s = new state_t;  // outlives every static destructor
    return *s;
}

void count_call(const char* name) {
    std::lock_guard<std::mutex> lock(state().mutex);
    ++state().calls[name];
}

// A reference handed out (in `table`: handles or device sets); passes the
// handle on.
template <class T>
T* acquired(T* p, counts state_t::*table = &state_t::references) {
    // A null result means nothing was handed out, so there is no reference to wait for.
    if (p == nullptr) return p;
    std::lock_guard<std::mutex> lock(state().mutex);
    // The same address may be handed out more than once, for example by a Dup call that returns
    // its argument: the count then goes from 1 to 2 and two releases are due.
    ++(state().*table)[p];
    return p;
}

void released(const void* p, counts state_t::*table = &state_t::references) {
    if (p == nullptr) return;
    std::lock_guard<std::mutex> lock(state().mutex);
    counts& c = state().*table;
    auto it = c.find(p);
    // Entries stay in the map at zero, so a second release of one handle is caught here as well as
    // one of an unknown address. The count never goes below zero; a negative one would hide a leak
    // of another handle in the sum that outstanding makes.
    if (it == c.end() || it->second == 0) {
        ++state().bad;
        return;
    }
    --it->second;
}

long outstanding(counts state_t::*table) {
    std::lock_guard<std::mutex> lock(state().mutex);
    long n = 0;
    for (const auto& r : state().*table) n += r.second;
    return n;
}

// The library's own definition of `name`.
template <class F>
F next(const char* name) {
    void* f = dlsym(RTLD_NEXT, name);
    // Stops at once, because the wrapper would otherwise call through a null pointer.
    if (f == nullptr) {
        std::fprintf(stderr, "handle census: %s not found in the library\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(f);
}

}  // namespace

// Clears everything under one lock. A handle obtained before the reset has no entry afterwards, so
// releasing it later counts as a bad release.
void reset() {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().references.clear();
    state().sets.clear();
    state().calls.clear();
    state().bad = 0;
    state().descriptor.clear();
    state().create_length = -1;
}

long live_handles() {
    return outstanding(&state_t::references);
}

long live_device_sets() {
    return outstanding(&state_t::sets);
}

long bad_releases() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().bad;
}

long calls(const std::string& name) {
    std::lock_guard<std::mutex> lock(state().mutex);
    // Looks up with find so that asking does not add an entry. A name that has no wrapper here
    // also gives 0, so a misspelt name looks like a function that was not called.
    auto it = state().calls.find(name);
    return it == state().calls.end() ? 0 : it->second;
}

std::string last_create_descriptor() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().descriptor;
}

int last_create_length() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().create_length;
}

}  // namespace handle_census

using namespace handle_census;

// Declares real with the exact type of the wrapped function and resolves it once, on the first
// call, since it is a static local. The name as text serves both as the symbol for dlsym and as
// the key for calls(). It expands to two statements, so it belongs at the top of a function body,
// not under a bare if.
#define NEXT(name)                                         \
    static const auto real = next<decltype(&name)>(#name); \
    count_call(#name)

extern "C" {

QUENZ_PKI_DEVICE_SET_st* QuenzPKICryptoGetAllDevices(int type, int flags) {
    NEXT(QuenzPKICryptoGetAllDevices);
    return acquired(real(type, flags), &state_t::sets);
}

int QuenzPKICryptoFreeDeviceSet(QUENZ_PKI_DEVICE_SET_st* set) {
    NEXT(QuenzPKICryptoFreeDeviceSet);
    // The count drops before the library is called and whatever it returns; a bad release is
    // recorded but still forwarded. The other Free wrappers work the same way.
    released(set, &state_t::sets);
    return real(set);
}

QUENZ_PKI_DEVICE_HANDLE_st* QuenzPKICryptoGetDevice(QUENZ_PKI_DEVICE_SET_st* set, int index) {
    NEXT(QuenzPKICryptoGetDevice);
    // A device taken from a set is a reference of its own in the handle table, so freeing the set
    // does not settle it.
    return acquired(real(set, index));
}

QUENZ_PKI_DEVICE_HANDLE_st* QuenzPKICryptoGetPseudoDevice(void) {
    NEXT(QuenzPKICryptoGetPseudoDevice);
    return acquired(real());
}

QUENZ_PKI_DEVICE_HANDLE_st* QuenzPKICryptoDupDevice(QUENZ_PKI_DEVICE_HANDLE_st* device) {
    NEXT(QuenzPKICryptoDupDevice);
    return acquired(real(device));
}

int QuenzPKICryptoFreeDevice(QUENZ_PKI_DEVICE_HANDLE_st* device) {
    NEXT(QuenzPKICryptoFreeDevice);
    released(device);
    return real(device);
}

QUENZ_PrivKey_Handle_st* QuenzPKICryptoGetKeypair(QUENZ_PKI_DEVICE_HANDLE_st* device, int index) {
    NEXT(QuenzPKICryptoGetKeypair);
    return acquired(real(device, index));
}

QUENZ_PrivKey_Handle_st* QuenzPKICertGetCertKeyPair(QUENZ_CERT_st* cert, int search_flags, int usage,
                                                    const char* pin) {
    NEXT(QuenzPKICertGetCertKeyPair);
    return acquired(real(cert, search_flags, usage, pin));
}

QUENZ_PrivKey_Handle_st* QuenzPKICryptoDupKeypair(QUENZ_PrivKey_Handle_st* keypair) {
    NEXT(QuenzPKICryptoDupKeypair);
    return acquired(real(keypair));
}

int QuenzPKICryptoFreeKeypair(QUENZ_PrivKey_Handle_st* keypair) {
    NEXT(QuenzPKICryptoFreeKeypair);
    released(keypair);
    return real(keypair);
}

int QuenzPKICryptoGetCertificate(QUENZ_PrivKey_Handle_st* keypair, int index, QUENZ_CERT_st** out) {
    NEXT(QuenzPKICryptoGetCertificate);
    const int rc = real(keypair, index, out);
    // The handle comes back through out, so it is read only after success; on failure *out may
    // hold whatever the caller left there.
    if (rc == QUENZ_PKI_OK && out != nullptr) acquired(*out);
    return rc;
}

QUENZ_CERT_st* QuenzPKICertNewCert(const void* bytes, unsigned int length) {
    NEXT(QuenzPKICertNewCert);
    return acquired(real(bytes, length));
}

QUENZ_CERT_st* QuenzPKICertDupCert(QUENZ_CERT_st* cert) {
    NEXT(QuenzPKICertDupCert);
    return acquired(real(cert));
}

int QuenzPKICertFreeCert(QUENZ_CERT_st* cert) {
    NEXT(QuenzPKICertFreeCert);
    released(cert);
    return real(cert);
}

int QuenzPKICertEqual(QUENZ_CERT_st* a, QUENZ_CERT_st* b) {
    NEXT(QuenzPKICertEqual);
    return real(a, b);
}

QUENZ_PKI_PUBLICKEY_HANDLE_st* QuenzPKICryptoGetPublicKeyFromKeypair(QUENZ_PrivKey_Handle_st* keypair) {
    NEXT(QuenzPKICryptoGetPublicKeyFromKeypair);
    return acquired(real(keypair));
}

QUENZ_PKI_PUBLICKEY_HANDLE_st* QuenzPKICryptoDupPublicKey(QUENZ_PKI_PUBLICKEY_HANDLE_st* key) {
    NEXT(QuenzPKICryptoDupPublicKey);
    return acquired(real(key));
}

int QuenzPKICryptoFreePublicKey(QUENZ_PKI_PUBLICKEY_HANDLE_st* key) {
    NEXT(QuenzPKICryptoFreePublicKey);
    released(key);
    return real(key);
}

QUENZ_PKI_SES_STAMP_st* QuenzPKISESStampDecode(const void* bytes, unsigned int length) {
    NEXT(QuenzPKISESStampDecode);
    return acquired(real(bytes, length));
}

int QuenzPKISESFreeStamp(QUENZ_PKI_SES_STAMP_st* stamp) {
    NEXT(QuenzPKISESFreeStamp);
    released(stamp);
    return real(stamp);
}

int QuenzPKICryptoGetSerialNumber(QUENZ_PKI_DEVICE_HANDLE_st* device, char** text) {
    NEXT(QuenzPKICryptoGetSerialNumber);
    return real(device, text);
}

int QuenzPKICryptoGetType(QUENZ_PKI_DEVICE_HANDLE_st* device) {
    NEXT(QuenzPKICryptoGetType);
    return real(device);
}

int QuenzPKICryptoVerifyPwd(QUENZ_PKI_DEVICE_HANDLE_st* device, int user_type, const char* pin,
                            int* retries) {
    NEXT(QuenzPKICryptoVerifyPwd);
    return real(device, user_type, pin, retries);
}

int QuenzPKICryptoCreateData(QUENZ_PKI_DEVICE_HANDLE_st* device, int id, const char* descriptor, int length) {
    NEXT(QuenzPKICryptoCreateData);
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().descriptor = descriptor != nullptr ? descriptor : "";
        state().create_length = length;
    }
    return real(device, id, descriptor, length);
}

int QuenzPKICryptoDeleteData(QUENZ_PKI_DEVICE_HANDLE_st* device, int id) {
    NEXT(QuenzPKICryptoDeleteData);
    return real(device, id);
}

int QuenzPKICryptoWriteData(QUENZ_PKI_DEVICE_HANDLE_st* device, int id, const void* bytes, int length) {
    NEXT(QuenzPKICryptoWriteData);
    return real(device, id, bytes, length);
}

}  // extern "C"
