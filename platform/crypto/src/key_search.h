// Finding key pairs and certificates across the key devices.
#ifndef QUENZ_CRYPTO_KEY_SEARCH_H
#define QUENZ_CRYPTO_KEY_SEARCH_H

#include <memory>
#include <vector>

#include "cert_attributes.h"
#include "soft_keypair.h"

namespace quenz::pki {

// The first key pair, in device and key order, that fits `flags`
// (QUENZ_PKI_SEARCH_*) and `usage` (QUENZ_PKI_USAGE_*). Throws
// pki_error(-11) when none does, -1/-4 for bad flags or usage.
std::shared_ptr<soft_keypair> find_keypair(const QUENZ_CERT_st& cert, int flags, int usage);

// The nth (1-based) certificate, in device, key-pair and certificate order,
// that fulfils every clause; a new object. Throws pki_error(-17) when there
// are fewer matches.
QUENZ_CERT_st* select_certificate(const std::vector<condition_clause>& clauses, int nth);

}  // namespace quenz::pki

#endif
