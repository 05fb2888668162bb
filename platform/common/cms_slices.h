// Raw parts of a CMS ContentInfo (signedData, one signer) cut out of the
// original bytes, for checks that must not depend on a re-encoding.
#ifndef QUENZ_PLATFORM_CMS_SLICES_H
#define QUENZ_PLATFORM_CMS_SLICES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quenz::platform {

// The first SignerInfo's signedAttrs as they are signed: the [0] IMPLICIT
// element with its first octet 0xA0 replaced by 0x31 (SET OF). False when
// the bytes are not a signedData ContentInfo with a SignerInfo; *present is
// false (and true answered) when the SignerInfo has no signedAttrs.
bool cms_signed_attributes(const uint8_t* der, size_t length, std::vector<uint8_t>* signed_set,
                           bool* present);

}  // namespace quenz::platform

#endif
