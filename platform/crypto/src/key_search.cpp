/*
 * Walks every key device under the current store root, either for the key pair belonging to a
 * certificate or for the nth certificate that meets a set of clauses. Both searches go device by
 * device and key by key and stop at the first answer, so enumeration order decides between several
 * candidates. Most read errors only skip the item concerned, and a search that runs out of devices
 * ends by throwing.
 */
#include "key_search.h"

#include <openssl/err.h>

#include "edge.h"
#include "pubkey_blob.h"
#include "soft_store.h"

namespace quenz::pki {
namespace {

constexpr int kKnownFlags = QUENZ_PKI_SEARCH_BY_CERT | QUENZ_PKI_SEARCH_PSEUDO | QUENZ_PKI_SEARCH_BY_PUBKEY;

bool usage_fits(const soft_keypair& kp, int usage) {
    if (usage == QUENZ_PKI_USAGE_ANY) return true;
    return kp.usage() == (usage == QUENZ_PKI_USAGE_SIGN ? "sign" : "enc");
}

// Usage must fit first; after that either criterion is enough, the exact certificate bytes or the
// same public key. With neither flag set nothing fits, so find_keypair ends with
// QUENZ_PKI_ERR_NO_PRIVATE_KEY.
bool keypair_fits(const soft_keypair& kp, const QUENZ_CERT_st& cert, int flags, int usage) {
    if (!usage_fits(kp, usage)) return false;
    if (flags & QUENZ_PKI_SEARCH_BY_CERT) {
        for (const auto& der : kp.certificates_der())
            if (der == cert.der) return true;
    }
    if (flags & QUENZ_PKI_SEARCH_BY_PUBKEY) {
        EVP_PKEY* cert_key = X509_get0_pubkey(cert.x509);
        ERR_clear_error();
        try {
            evp_pkey_ptr key = kp.public_key();
            if (same_public_key(key.get(), cert_key)) return true;
        } catch (const pki_error&) {
            // a key pair without a public key cannot match by key
        }
    }
    return false;
}

}  // namespace

std::shared_ptr<soft_keypair> find_keypair(const QUENZ_CERT_st& cert, int flags, int usage) {
    if ((flags & ~kKnownFlags) != 0) fail(QUENZ_PKI_ERR_UNSUPPORTED);
    if (usage != QUENZ_PKI_USAGE_ANY && usage != QUENZ_PKI_USAGE_SIGN && usage != QUENZ_PKI_USAGE_ENCRYPT)
        fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
    // The pseudo device (QUENZ_PKI_SEARCH_PSEUDO) holds no key pairs.
    for (const auto& device : enumerate_devices(current_store_root(), QUENZ_PKI_DEVICE_TYPE_ALL)) {
        // The try spans the whole device: an error at its second key also skips its third, and the
        // search goes on with the next device.
        try {
            for (int number : device->key_numbers()) {
                auto kp = std::make_shared<soft_keypair>(device, number);
                if (keypair_fits(*kp, cert, flags, usage)) return kp;
            }
        } catch (const pki_error&) {
            // A device that vanished while being searched is passed over.
        }
    }
    fail(QUENZ_PKI_ERR_NO_PRIVATE_KEY);
}

QUENZ_CERT_st* select_certificate(const std::vector<condition_clause>& clauses, int nth) {
    if (nth < 1) nth = 1;
    int seen = 0;
    for (const auto& device : enumerate_devices(current_store_root(), QUENZ_PKI_DEVICE_TYPE_ALL)) {
        std::vector<int> numbers;
        try {
            numbers = device->key_numbers();
        } catch (const pki_error&) {
            continue;
        }
        for (int number : numbers) {
            soft_keypair kp(device, number);
            int count = 0;
            try {
                count = kp.certificate_count();
            } catch (const pki_error&) {
                continue;
            }
            for (int i = 0; i < count; ++i) {
                QUENZ_CERT_st* cert = nullptr;
                try {
                    cert = kp.certificate(i);
                } catch (const pki_error&) {
                    continue;  // an unreadable certificate is not a candidate
                }
                bool match = false;
                // An error while testing the clauses ends the whole search, unlike an unreadable
                // certificate, so the reference is dropped before rethrowing.
                try {
                    match = cert_matches(*cert, clauses);
                } catch (...) {
                    platform::cert_unref(cert);
                    throw;
                }
                // Matches are counted across all devices. With nth 2, the first match raises seen
                // to 1 and is released below; the second is returned with its reference, which the
                // caller must release.
                if (match && ++seen == nth) return cert;
                platform::cert_unref(cert);
            }
        }
    }
    fail(QUENZ_PKI_ERR_NO_MATCH);
}

}  // namespace quenz::pki
