/*
 * Picks the key pair that signs for a certificate, opens its private key with the PIN, and returns
 * both only after the key has matched the certificate's public key. An attached key pair wins; the
 * devices are searched only when attached_keypair yields nothing.
 */
#include "signer_key.h"

#include <openssl/err.h>

#include "edge.h"
#include "handles.h"
#include "key_search.h"
#include "pubkey_blob.h"

namespace quenz::pki {
namespace {

std::shared_ptr<soft_keypair> attached_keypair(QUENZ_CERT_st& cert) {
    return platform::cert_with_attached(&cert, [](void* attached) -> std::shared_ptr<soft_keypair> {
        auto* h = static_cast<QUENZ_PrivKey_Handle_st*>(attached);
        if (h == nullptr || h->magic != QUENZ_PrivKey_Handle_st::kMagic) return nullptr;
        return h->keypair;
    });
}

std::shared_ptr<soft_keypair> search(QUENZ_CERT_st& cert) {
    try {
        return find_keypair(cert, QUENZ_PKI_SEARCH_BY_CERT, QUENZ_PKI_USAGE_SIGN);
    } catch (const pki_error& e) {
        // Only a plain miss leads on to the search by public key; any other error, such as a
        // device failure, reaches the caller.
        if (e.code != QUENZ_PKI_ERR_NO_PRIVATE_KEY) throw;
    }
    return find_keypair(cert, QUENZ_PKI_SEARCH_BY_PUBKEY, QUENZ_PKI_USAGE_SIGN);
}

}  // namespace

signer_key find_signer_key(QUENZ_CERT_st& cert, const char* pin) {
    signer_key out;
    out.keypair = attached_keypair(cert);
    if (!out.keypair) out.keypair = search(cert);
    out.key = out.keypair->private_key(pin, cert.x509);
    // A key pair attached by hand may belong to another certificate; a
    // signature that no one can verify is worse than a refusal.
    EVP_PKEY* cert_key = X509_get0_pubkey(cert.x509);
    ERR_clear_error();
    if (cert_key == nullptr || !same_public_key(out.key.get(), cert_key)) fail(QUENZ_PKI_ERR_NO_PRIVATE_KEY);
    return out;
}

}  // namespace quenz::pki
