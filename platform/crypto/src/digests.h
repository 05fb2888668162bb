// The library's digest ids and the OpenSSL digests behind them.
#ifndef QUENZ_CRYPTO_DIGESTS_H
#define QUENZ_CRYPTO_DIGESTS_H

#include <openssl/evp.h>

#include "api_export.h"

namespace quenz::pki {

// Null for an id the library does not know.
inline const EVP_MD* digest_for_id(int alg) {
    switch (alg) {
        case QUENZ_PKI_HASH_SHA1:
            return EVP_sha1();
        case QUENZ_PKI_HASH_SHA256:
            return EVP_sha256();
        case QUENZ_PKI_HASH_SM3:
            return EVP_sm3();
        default:
            return nullptr;
    }
}

}  // namespace quenz::pki

#endif
