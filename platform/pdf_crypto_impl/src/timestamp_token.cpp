/*
 * Verifies time-stamp tokens, either one stamping a signature value or one that is itself the
 * document's signature. Both entry points decode the token, let check_token() verify it by itself,
 * and then have imprint_matches() hash what should be stamped and compare. They differ in that
 * content and in how failures come out: the first rewraps them as trouble with the token, the
 * second lets them through as they are.
 */
#include "timestamp_token.h"

#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/ts.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>

#include "cms_signed_data.h"
#include "time_text.h"

namespace quenz::pdf_crypto {
namespace {

struct tst_info_free {
    void operator()(TS_TST_INFO* p) const noexcept { TS_TST_INFO_free(p); }
};

// A token checked as far as it goes by itself: the authority's signature
// over its TSTInfo, the authority's certificate at the levels; answers the
// genTime and hands out the imprint.
struct checked_token {
    int64_t gen_time = 0;
    // The digest algorithm the token names for its imprint; the stamped content has to be hashed
    // with the same one to be comparable.
    const EVP_MD* imprint_md = nullptr;
    std::vector<uint8_t> imprint;
};

// Takes the decoded structure by reference because check() fills in the signer, which
// verify_document_timestamp() reads afterwards.
checked_token check_token(cms_signed_data& cms, uint32_t level) {
    if (cms.content_type() != NID_id_smime_ct_TSTInfo || cms.encapsulated() == nullptr)
        fail(kMalformed, "malformed time-stamp token: the content is not a TSTInfo");
    const ASN1_OCTET_STRING* content = cms.encapsulated();
    signed_content info;
    info.bytes = ASN1_STRING_get0_data(content);
    info.length = static_cast<size_t>(ASN1_STRING_length(content));
    cms.check(info, level, NID_id_smime_ct_TSTInfo);
    // Can be asked only after check(), which is what sets the flag.
    if (!cms.has_attributes()) fail(kMalformed, "malformed time-stamp token: no signed attributes");

    const unsigned char* p = info.bytes;
    std::unique_ptr<TS_TST_INFO, tst_info_free> tst(
        d2i_TS_TST_INFO(nullptr, &p, static_cast<long>(info.length)));
    ERR_clear_error();
    // Trailing bytes after the TSTInfo are refused, as in the outer structure.
    if (!tst || p != info.bytes + info.length)
        fail(kMalformed, "malformed time-stamp token: TSTInfo cannot be read");
    checked_token out;
    if (!platform::asn1_time_seconds(TS_TST_INFO_get_time(tst.get()), &out.gen_time))
        fail(kMalformed, "malformed time-stamp token: unreadable genTime");
    TS_MSG_IMPRINT* imprint = TS_TST_INFO_get_msg_imprint(tst.get());
    bool sha1 = false;
    out.imprint_md = content_digest(TS_MSG_IMPRINT_get_algo(imprint), level, &sha1);
    const ASN1_OCTET_STRING* hashed = TS_MSG_IMPRINT_get_msg(imprint);
    // Copied out because the decoded TSTInfo is freed when this function returns.
    out.imprint.assign(ASN1_STRING_get0_data(hashed),
                       ASN1_STRING_get0_data(hashed) + ASN1_STRING_length(hashed));

    // The authority's certificate is judged at the token's own genTime, so a token stays valid
    // after that certificate has expired.
    cms.check_signer(level, out.gen_time, "time-stamp authority certificate");
    if (level >= 2) {
        // RFC 3161: the authority's certificate is for time stamping only.
        const uint32_t purposes = X509_get_extended_key_usage(cms.signer().certificate.get());
        ERR_clear_error();
        if (purposes != UINT32_MAX && (purposes & XKU_TIMESTAMP) == 0)
            fail(kKeyUsage, "the time-stamp authority certificate is not for time stamping");
    }
    return out;
}

bool imprint_matches(const checked_token& token, const signed_content& stamped) {
    const std::vector<uint8_t> digest = digest_content(stamped, token.imprint_md);
    return digest == token.imprint;
}

}  // namespace

int64_t verify_timestamp_token(const uint8_t* der, size_t length, const signed_content& stamped,
                               uint32_t level, const char* what) {
    // The imprint mismatch is thrown inside the try on purpose of its text: it comes out as
    // "signature time-stamp token does not verify: it does not stamp the signature value".
    // kCannotCheck keeps its own code, so an unsupported algorithm is not reported as a failed
    // token.
    try {
        cms_signed_data cms(der, length);
        const checked_token token = check_token(cms, level);
        if (!imprint_matches(token, stamped)) fail(kTimestampToken, std::string("it does not stamp ") + what);
        return token.gen_time;
    } catch (const failure& f) {
        if (f.code == kCannotCheck) fail(kCannotCheck, f.text + " (signature time-stamp token)");
        fail(kTimestampToken, "signature time-stamp token does not verify: " + f.text);
    }
}

verification verify_document_timestamp(byte_source& document, const signed_ranges& ranges, uint32_t level,
                                       const uint8_t* der, size_t length) {
    cms_signed_data cms(der, length);
    const checked_token token = check_token(cms, level);
    signed_content stamped;
    stamped.document = &document;
    stamped.ranges = &ranges;
    // The imprint covers the document's signed ranges here, so a mismatch means changed document
    // bytes and gets the same code as in the other signature kinds.
    if (!imprint_matches(token, stamped))
        fail(kDigestMismatch, "document digest mismatch: the signed bytes were changed");
    verification out;
    out.certificate = certificate_der(cms.signer().certificate.get());
    out.time_kind = kTimeTimestamp;
    out.time_text = platform::format_utc_text(token.gen_time);
    return out;
}

}  // namespace quenz::pdf_crypto
