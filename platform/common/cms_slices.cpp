/*
 * Pulls the signed attributes out of a CMS SignedData message in the form their signature covers.
 * It walks down the nested DER from ContentInfo to the first SignerInfo, checking tags on the way,
 * and copies the attributes out with their outer tag changed.
 */
#include "cms_slices.h"

#include "der_walker.h"

namespace quenz::platform {

bool cms_signed_attributes(const uint8_t* der, size_t length, std::vector<uint8_t>* signed_set,
                           bool* present) {
    using namespace der;
    *present = false;
    tlv content_info, type, explicit0, signed_data, t;
    if (!read_exact(der, length, &content_info) || !content_info.is_universal(kSequence)) return false;
    reader ci(content_info);
    if (!ci.next_if(kUniversal, kObjectId, &type) || !ci.next_if(kContext, 0, &explicit0)) return false;
    reader e(explicit0);
    if (!e.next_if(kUniversal, kSequence, &signed_data)) return false;
    reader sd(signed_data);
    // version, digestAlgorithms, encapContentInfo, [0] certificates,
    // [1] crls, signerInfos
    if (!sd.next_if(kUniversal, kInteger, &t) || !sd.next_if(kUniversal, kSet, &t) ||
        !sd.next_if(kUniversal, kSequence, &t))
        return false;
    tlv signer_infos;
    // The certificates [0] and crls [1] are optional, so they are passed over until the SET of
    // signerInfos turns up; any other tag is an error.
    for (;;) {
        if (!sd.next(&t)) return false;
        if (t.is_universal(kSet)) {
            signer_infos = t;
            break;
        }
        if (!t.is(kContext, 0) && !t.is(kContext, 1)) return false;
    }
    reader sis(signer_infos);
    tlv signer_info;
    if (!sis.next_if(kUniversal, kSequence, &signer_info)) return false;
    // version, sid, digestAlgorithm, then [0] signedAttrs when present
    reader si(signer_info);
    // The signer identifier is read with a plain next because it is a CHOICE whose tag varies.
    if (!si.next_if(kUniversal, kInteger, &t) || !si.next(&t) || !si.next_if(kUniversal, kSequence, &t))
        return false;
    tlv attrs;
    if (!si.next(&attrs)) return false;
    // Absent attributes are not an error: the result is true with *present false and signed_set
    // untouched.
    if (!attrs.is(kContext, 0) || !attrs.constructed) return true;
    // The message carries the attributes under an implicit [0] tag, but CMS signs them encoded as
    // a SET OF. Both tags take one byte, so replacing the first byte is enough and the length
    // stays valid.
    signed_set->assign(attrs.start, attrs.start + attrs.total_length());
    (*signed_set)[0] = 0x31;
    *present = true;
    return true;
}

}  // namespace quenz::platform
