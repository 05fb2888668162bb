// The shared OpenSSL owning pointers, as names of this library.
#ifndef QUENZ_CRYPTO_PKI_TYPES_H
#define QUENZ_CRYPTO_PKI_TYPES_H

#include "ossl_ptr.h"

namespace quenz::pki {

using platform::asn1_object_ptr;
using platform::asn1_octet_ptr;
using platform::asn1_type_ptr;
using platform::bignum_ptr;
using platform::bio_ptr;
using platform::evp_md_ctx_ptr;
using platform::evp_pkey_ctx_ptr;
using platform::evp_pkey_ptr;
using platform::x509_ptr;

}  // namespace quenz::pki

#endif
