// The checks of a seal structure before it is used: its format and
// validity at the moment of the seal, and whether it lists the signer.
#ifndef QUENZ_APP_SEAL_FIELDS_SES_STAMP_CHECK_H
#define QUENZ_APP_SEAL_FIELDS_SES_STAMP_CHECK_H

#include "quenz_crypto.h"
#include "quenz_util.h"

namespace quenz::app::seal {

// Format 2 and valid (maker signature, validity period, maker
// certificate) at `time`.
bool _verify_ses_stamp(QUENZ_PKI_SES_STAMP_st* stamp, const QUENZ_TIME* time);

// Whether the seal structure lists the signer, by certificate or by
// certificate digest.
bool _check_cert_in_ses_stamp(QUENZ_PKI_SES_STAMP_st* stamp, QUENZ_CERT_st* signer);

// The hash id for a digest algorithm name of a seal structure's signer
// list (SM3, SHA-256, SHA-1 by name or OID, exact spelling), or 0.
int ses_digest_hash_id(const char* name);

}  // namespace quenz::app::seal

#endif
