// The private key that signs for a certificate: the key pair attached to
// the certificate object, else one found on the key devices (first a key
// pair holding the certificate, then one with its public key).
#ifndef QUENZ_CRYPTO_SIGNER_KEY_H
#define QUENZ_CRYPTO_SIGNER_KEY_H

#include <memory>
#include <vector>

#include "cert_object.h"
#include "pki_types.h"
#include "soft_keypair.h"

namespace quenz::pki {

struct signer_key {
    std::shared_ptr<soft_keypair> keypair;
    evp_pkey_ptr key;
};

// Throws pki_error: -11 when no signing key pair fits (or the attached one
// does not belong to the certificate); the device's login rules with `pin`
// (may be null): -10, -8, -9.
signer_key find_signer_key(QUENZ_CERT_st& cert, const char* pin);

}  // namespace quenz::pki

#endif
