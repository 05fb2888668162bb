// Detached CMS signed data over the document's ranges, and the time it was
// signed at: the signer's signingTime, else the genTime of a signature
// time-stamp token among its unsigned attributes (checked: the token must
// be the time-stamp authority's and stamp this signature value), else the
// signature dictionary's M, else none. The clock is never a signing time.
#include <openssl/obj_mac.h>

#include "cms_signed_data.h"
#include "stub_clock.h"
#include "time_text.h"
#include "timestamp_token.h"

namespace quenz::pdf_crypto {

verification verify_cms(byte_source& document, const signed_ranges& ranges, uint32_t level,
                        const uint8_t* der, size_t length, const signature_context& context) {
    cms_signed_data cms(der, length);
    if (cms.encapsulated() != nullptr) fail(kMalformed, "malformed signature: the content is attached");
    signed_content content;
    content.document = &document;
    content.ranges = &ranges;
    cms.check(content, level, NID_pkcs7_data);

    verification out;
    int64_t at = 0;
    std::vector<uint8_t> token;
    if (cms.signing_time(&at)) {
        out.time_kind = kTimeSigningTime;
    } else if (cms.unsigned_attribute(NID_id_smime_aa_timeStampToken, &token)) {
        const ASN1_OCTET_STRING* value = cms.signature_value();
        signed_content stamped;
        stamped.bytes = ASN1_STRING_get0_data(value);
        stamped.length = static_cast<size_t>(ASN1_STRING_length(value));
        at = verify_timestamp_token(token.data(), token.size(), stamped, level, "the signature value");
        out.time_kind = kTimeTimestamp;
    } else if (context.has_dictionary_time) {
        at = context.dictionary_time;
        out.time_kind = kTimeDictionary;
    }
    // Without a signing time the certificate is checked as of now.
    cms.check_signer(level, out.time_kind != 0 ? at : platform::stub_now().seconds, "signer certificate");

    out.certificate = certificate_der(cms.signer().certificate.get());
    if (out.time_kind != 0) out.time_text = platform::format_utc_text(at);
    return out;
}

}  // namespace quenz::pdf_crypto
