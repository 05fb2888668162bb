/*
 * Builds reference-counted certificate objects from DER, PEM, bare base64 or an existing X509, and
 * manages their lifetime. The decoding routes end in adopt_decoded, which pairs the parsed X509
 * with a copy of the exact bytes it came from. Text input is first turned into DER and then handed
 * to cert_from_der. An object starts with one reference, and the cert_unref call that drops the
 * last one tears it down, including whatever was attached to it.
 */
#include "cert_object.h"

#include <openssl/err.h>

#include <climits>
#include <cstring>
#include <new>

#include "base64.h"
#include "gm_sm2.h"
#include "ossl_ptr.h"

namespace quenz::platform {
namespace {

constexpr char kPemBegin[] = "-----BEGIN CERTIFICATE-----";
constexpr char kPemEnd[] = "-----END CERTIFICATE-----";

// An empty range passes, so a PEM text may stop right at its end marker.
bool only_space_or_nul(const char* p, const char* end) {
    for (; p < end; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '\0') return false;
    return true;
}

// Searches a bounded range, since the input need not be NUL-terminated. The length test keeps
// memcmp from reading past `end`.
const char* find(const char* p, const char* end, const char* needle) {
    const size_t n = std::strlen(needle);
    for (; static_cast<size_t>(end - p) >= n; ++p)
        if (std::memcmp(p, needle, n) == 0) return p;
    return nullptr;
}

// Takes ownership of x509 on success; on nullptr it still belongs to the caller.
QUENZ_CERT_st* new_object(X509* x509, std::vector<uint8_t> der) {
    auto* c = new (std::nothrow) QUENZ_CERT_st;
    if (c == nullptr) return nullptr;
    c->magic = kCertMagic;
    c->x509 = x509;
    c->der = std::move(der);
    return c;
}

// The object over `x`, decoded from exactly the `length` bytes at `der`.
int adopt_decoded(x509_ptr x, const uint8_t* der, size_t length, QUENZ_CERT_st** out) {
    if (!attach_sm2_id(x.get())) return kCertNoMemory;
    std::vector<uint8_t> copy;
    try {
        copy.assign(der, der + length);
    } catch (const std::bad_alloc&) {
        return kCertNoMemory;
    }
    QUENZ_CERT_st* c = new_object(x.get(), std::move(copy));
    if (c == nullptr) return kCertNoMemory;
    // The object owns the X509 from here. On the earlier returns `x` still holds it and frees it.
    x.release();
    *out = c;
    return kCertOk;
}

}  // namespace

int cert_from_der(const uint8_t* der, size_t length, QUENZ_CERT_st** out) {
    if (out == nullptr) return kCertBadArgument;
    *out = nullptr;
    // d2i_X509 takes its length as a long, so larger sizes are refused before the cast.
    if (der == nullptr || length == 0 || length > static_cast<size_t>(LONG_MAX)) return kCertMalformed;
    const unsigned char* p = der;
    x509_ptr x(d2i_X509(nullptr, &p, static_cast<long>(length)));
    // A failed parse leaves entries in OpenSSL's per-thread error queue, where a later call could
    // mistake them for its own. This empties the whole queue.
    ERR_clear_error();
    if (!x) return kCertMalformed;
    if (static_cast<size_t>(p - der) != length) return kCertMalformed;  // trailing bytes
    return adopt_decoded(std::move(x), der, length, out);
}

int cert_decode(const void* bytes, size_t length, QUENZ_CERT_st** out) {
    if (out == nullptr) return kCertBadArgument;
    *out = nullptr;
    if (bytes == nullptr || length == 0) return kCertBadArgument;
    const auto* u = static_cast<const uint8_t*>(bytes);
    // 0x30 is the DER SEQUENCE tag but also the character '0', so input that fails to parse here
    // goes on to be tried as text.
    if (u[0] == 0x30 && length <= static_cast<size_t>(LONG_MAX)) {
        // Something that parses as a DER certificate is judged as DER: with
        // bytes after it, it is refused rather than retried as text. Decoded
        // once: a certificate's public key is what costs.
        const unsigned char* p = u;
        x509_ptr x(d2i_X509(nullptr, &p, static_cast<long>(length)));
        ERR_clear_error();
        if (x)
            return static_cast<size_t>(p - u) == length ? adopt_decoded(std::move(x), u, length, out)
                                                        : kCertMalformed;
    }
    const char* text = static_cast<const char*>(bytes);
    const char* end = text + length;
    while (end > text && end[-1] == '\0') --end;  // a C string's terminator
    std::vector<uint8_t> der;
    // With a begin marker, the base64 between the markers is decoded; without one, the whole text
    // has to be base64.
    if (const char* begin = find(text, end, kPemBegin)) {
        const char* body = begin + std::strlen(kPemBegin);
        const char* stop = find(body, end, kPemEnd);
        if (stop == nullptr) return kCertMalformed;
        const char* after = stop + std::strlen(kPemEnd);
        if (!only_space_or_nul(after, end)) return kCertMalformed;  // a second certificate or junk
        if (!base64_decode(body, static_cast<size_t>(stop - body), &der)) return kCertMalformed;
    } else if (!base64_decode(text, static_cast<size_t>(end - text), &der)) {
        return kCertMalformed;
    }
    // White space alone decodes successfully to zero bytes.
    if (der.empty()) return kCertMalformed;
    return cert_from_der(der.data(), der.size(), out);
}

// Encodes the certificate and decodes it again, so the new object has its own X509 and the caller
// keeps theirs.
QUENZ_CERT_st* cert_from_x509(X509* x509) {
    if (x509 == nullptr) return nullptr;
    unsigned char* buf = nullptr;
    // Given a null buffer pointer, i2d_X509 allocates the output itself, and it has to be freed
    // here.
    int len = i2d_X509(x509, &buf);
    if (len <= 0) return nullptr;
    ossl_mem_ptr<unsigned char> owned(buf);
    QUENZ_CERT_st* c = nullptr;
    return cert_from_der(buf, static_cast<size_t>(len), &c) == kCertOk ? c : nullptr;
}

bool cert_is_live(const QUENZ_CERT_st* cert) {
    return cert != nullptr && cert->magic == kCertMagic && cert->x509 != nullptr;
}

QUENZ_CERT_st* cert_ref(QUENZ_CERT_st* cert) {
    // Relaxed order is enough because the caller already holds a reference that keeps the object
    // alive.
    cert->references.fetch_add(1, std::memory_order_relaxed);
    return cert;
}

void cert_unref(QUENZ_CERT_st* cert) {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The acquire-release order makes other holders' earlier writes visible before the teardown.
    if (cert->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Swapping in null runs the attached object's own release function while the certificate still
    // exists.
    cert_set_attached(cert, nullptr, nullptr);
    cert->magic = 0;
    X509_free(cert->x509);
    cert->x509 = nullptr;
    delete cert;
}

void cert_set_attached(QUENZ_CERT_st* cert, void* object, void (*release)(void*)) {
    void* old = nullptr;
    void (*old_release)(void*) = nullptr;
    {
        std::lock_guard<std::mutex> lock(cert->attach_mutex);
        old = cert->attached;
        old_release = cert->attached_release;
        cert->attached = object;
        cert->attached_release = release;
    }
    // Called after the lock is dropped: attach_mutex is not recursive, so a release function that
    // came back to this certificate would otherwise deadlock.
    if (old != nullptr && old_release != nullptr) old_release(old);
}

}  // namespace quenz::platform
