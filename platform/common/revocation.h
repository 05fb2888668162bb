// Revocation checks against CRLs of a trust directory, done by the
// stand-ins themselves: OpenSSL 3.0 cannot give an SM2-signed CRL the GM
// identity, so its own CRL checks fail on every SM2 CA's CRL.
//
// A CRL counts for a certificate when its issuer name is the certificate's
// issuer and its signature verifies with the issuer's key. A certificate
// listed in it is revoked from the listed revocation date on: a signature
// made before that date still verifies. thisUpdate and nextUpdate are not
// looked at; the trust directory's owner keeps its CRLs current.
#ifndef QUENZ_PLATFORM_REVOCATION_H
#define QUENZ_PLATFORM_REVOCATION_H

#include <cstdint>
#include <string>
#include <vector>

#include "ossl_ptr.h"

namespace quenz::platform {

struct revocation_status {
    enum kind { good, revoked, unknown } status = unknown;
    std::string serial_hex;  // the certificate's serial, upper-case
    int64_t revoked_at = 0;  // revoked: the revocation date
    int reason = -1;         // revoked: CRL reason code, -1 when absent
};

// Checks `cert`, issued by `issuer`, at time `at` against the CRLs.
// unknown: no CRL of that issuer verifies.
revocation_status check_revocation(X509* cert, X509* issuer, const std::vector<x509_crl_ptr>& crls,
                                   int64_t at);

// Verifies a CRL's signature over its original bytes with the issuer's
// key (SM2 with the GM identity). 1 valid, 0 invalid, -1 unusable.
int verify_crl_signature(X509_CRL* crl, EVP_PKEY* issuer_key);

}  // namespace quenz::platform

#endif
