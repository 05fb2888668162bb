// The certificate object shared by the cryptographic library and the
// utility library: both hand out QUENZ_CERT_st handles, accept each other's,
// and release them with the same reference count. Each library compiles this
// code in; the layout below is therefore the contract between them.
#ifndef QUENZ_PLATFORM_CERT_OBJECT_H
#define QUENZ_PLATFORM_CERT_OBJECT_H

#include <openssl/x509.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct QUENZ_CERT_st {
    uint32_t magic = 0;
    std::atomic<int> references{1};
    X509* x509 = nullptr;       // owned; SM2 identity attached when SM2-signed
    std::vector<uint8_t> der;   // the certificate as decoded, byte for byte
    std::string device_serial;  // serial of the key device it was read from
    std::mutex attach_mutex;    // guards the two fields below
    void* attached = nullptr;   // key pair attached by the crypto library
    void (*attached_release)(void*) = nullptr;
};

namespace quenz::platform {

inline constexpr uint32_t kCertMagic = 0x51434552;  // "QCER"

// Result codes of the helpers, matching the crypto library's.
inline constexpr int kCertOk = 1;
inline constexpr int kCertBadArgument = -1;
inline constexpr int kCertNoMemory = -3;
inline constexpr int kCertMalformed = -5;

// Decodes DER, PEM (one certificate; text before it is skipped) or base64
// text of the DER (either alphabet, padding optional, white space ignored).
// Trailing NUL bytes of a text are ignored; bytes after a DER certificate
// are not. Answers kCertOk with a new object in *out, or a code.
int cert_decode(const void* bytes, size_t length, QUENZ_CERT_st** out);

// Exactly one DER certificate filling `length` bytes.
int cert_from_der(const uint8_t* der, size_t length, QUENZ_CERT_st** out);

// A new object over a copy of the certificate (x509 is not taken over);
// NULL when memory runs out or it cannot be encoded.
QUENZ_CERT_st* cert_from_x509(X509* x509);

// True for a live certificate object (magic number check).
bool cert_is_live(const QUENZ_CERT_st* cert);

// Another reference to the same object.
QUENZ_CERT_st* cert_ref(QUENZ_CERT_st* cert);

// Gives up one reference; the last one frees the object and releases its
// attached key pair.
void cert_unref(QUENZ_CERT_st* cert);

// Replaces the attached object (taken over, may be null); the previous one
// is released with its own release function.
void cert_set_attached(QUENZ_CERT_st* cert, void* object, void (*release)(void*));

// Runs f(attached) under the object's lock, so f may take its own reference.
template <class F>
auto cert_with_attached(QUENZ_CERT_st* cert, F&& f) {
    std::lock_guard<std::mutex> lock(cert->attach_mutex);
    return f(cert->attached);
}

}  // namespace quenz::platform

#endif
