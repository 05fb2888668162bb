// RFC 3161 time-stamp tokens: a time-stamp authority's signed data over a
// TSTInfo whose message imprint is the digest of what it stamps.
#ifndef QUENZ_PDF_CRYPTO_TIMESTAMP_TOKEN_H
#define QUENZ_PDF_CRYPTO_TIMESTAMP_TOKEN_H

#include "verifier_internal.h"

namespace quenz::pdf_crypto {

// Verifies a token that stamps `stamped` (`what` names it in texts: "the
// signature value") and answers its genTime: the authority's signature,
// the imprint, and at levels 1 to 4 the authority's certificate as of
// genTime. A failure is kTimestampToken with its reason (what cannot be
// checked stays kCannotCheck).
int64_t verify_timestamp_token(const uint8_t* der, size_t length, const signed_content& stamped,
                               uint32_t level, const char* what);

}  // namespace quenz::pdf_crypto

#endif
