/*
 * Decodes a CMS structure, checks the one signer's signature, then judges that signer's
 * certificate. The constructor parses and leaves the signer info for the other methods. check()
 * has to run next: it fills the signer facts, the certificate stack and the attribute flag that
 * signing_time(), check_signer() and check_ess() read. With signed attributes the content is tied
 * in by its digest in messageDigest and the signature covers the attributes; without them the
 * signature covers the content directly. What does not hold leaves as an exception from fail(), so
 * later lines rely on the earlier tests.
 */
#include "cms_signed_data.h"

#include <openssl/err.h>
#include <openssl/ess.h>
#include <openssl/obj_mac.h>

#include <cstring>

#include "cms_slices.h"
#include "gm_sm2.h"
#include "time_text.h"

namespace quenz::pdf_crypto {

// The bytes are kept by pointer, not copied, and check() cuts the signed attributes out of them
// again, so the caller's buffer must outlive this object.
cms_signed_data::cms_signed_data(const uint8_t* der, size_t length) : der_(der), length_(length) {
    const unsigned char* p = der;
    cms_.reset(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(length)));
    ERR_clear_error();
    // d2i moves p past what it decoded, so the second test refuses trailing bytes: a 1000-byte
    // structure in a 1004-byte buffer leaves p four bytes short of the end.
    if (!cms_ || p != der + length) fail(kMalformed, "malformed signature: not a CMS structure");
    if (OBJ_obj2nid(CMS_get0_type(cms_.get())) != NID_pkcs7_signed)
        fail(kUnsupportedFormat, "unsupported signature format: CMS content is not signed data");
    // The list and the signer info taken from it belong to cms_; si_ is a borrowed pointer, valid
    // as long as cms_ is and not to be freed.
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms_.get());
    if (sk_CMS_SignerInfo_num(infos) != 1)
        fail(kMalformed, format_text("malformed signature: %d signers", sk_CMS_SignerInfo_num(infos)));
    si_ = sk_CMS_SignerInfo_value(infos, 0);
}

cms_signed_data::~cms_signed_data() = default;

int cms_signed_data::content_type() const {
    return OBJ_obj2nid(CMS_get0_eContentType(cms_.get()));
}

// OpenSSL answers the address of the content slot, so there are two levels of null: no slot for
// this type, or a slot left empty, as in a detached signature. Both come out as nullptr.
const ASN1_OCTET_STRING* cms_signed_data::encapsulated() const {
    ASN1_OCTET_STRING** content = CMS_get0_content(cms_.get());
    return content != nullptr ? *content : nullptr;
}

void cms_signed_data::check(const signed_content& content, uint32_t level, int content_type) {
    // The signer certificate from the certificate set, by the SignerInfo's
    // identifier.
    certs_.reset(CMS_get1_certs(cms_.get()));
    ERR_clear_error();
    // The stack may be null when the structure carries no certificates, hence the test in the loop
    // condition. Each certificate gets a second reference because facts_ and certs_ release theirs
    // separately. The first one matching the signer identifier becomes the signer; the others,
    // later matches included, go to untrusted for check_chain().
    for (int i = 0; certs_ && i < sk_X509_num(certs_.get()); ++i) {
        X509* c = sk_X509_value(certs_.get(), i);
        if (!platform::attach_sm2_id(c)) fail(kNoMemory, "out of memory");
        X509_up_ref(c);
        if (!facts_.certificate && CMS_SignerInfo_cert_cmp(si_, c) == 0)
            facts_.certificate.reset(c);
        else
            facts_.untrusted.emplace_back(c);
    }
    ERR_clear_error();
    if (!facts_.certificate) fail(kSignerCertificate, "signer certificate missing from the signature");
    EVP_PKEY* key = signer_key(facts_.certificate.get());

    X509_ALGOR* digest_alg = nullptr;
    X509_ALGOR* signature_alg = nullptr;
    CMS_SignerInfo_get0_algs(si_, nullptr, nullptr, &digest_alg, &signature_alg);
    const EVP_MD* md = content_digest(digest_alg, level, &facts_.sha1);
    const signature_scheme scheme = scheme_for(key, signature_alg, md);
    // The signature scheme can bring a digest of its own beside the SignerInfo's digest algorithm,
    // so SHA-1 is looked for here as well. A scheme without a digest, as for EdDSA, has md null
    // and must be passed over before its type is asked.
    if (scheme.md != nullptr && EVP_MD_get_type(scheme.md) == NID_sha1) {
        if (level >= 2) fail(kMalformed, "malformed signature: weak digest SHA-1");
        facts_.sha1 = true;
    }
    const ASN1_OCTET_STRING* signature = CMS_SignerInfo_get0_signature(si_);

    // This call also settles has_attributes_, on which the rest of this method, signing_time() and
    // check_signer() branch.
    std::vector<uint8_t> signed_set;
    if (!platform::cms_signed_attributes(der_, length_, &signed_set, &has_attributes_))
        fail(kMalformed, "malformed signature: signer information cannot be sliced");
    // EdDSA signs the whole message at once: over signed attributes only.
    if (!has_attributes_ && scheme.md == nullptr)
        cannot_check("EdDSA over the content without signed attributes");
    platform::evp_md_ctx_ptr verify_ctx(EVP_MD_CTX_new());
    if (!verify_ctx || !verify_init(verify_ctx.get(), key, scheme)) {
        ERR_clear_error();
        fail(kSignatureValue, "signature value does not verify with the signer certificate");
    }
    // With attributes the content is only hashed. Without them the same pass has to feed
    // verify_ctx too, since EVP_DigestVerifyFinal below adds no data of its own.
    const std::vector<uint8_t> digest =
        digest_content(content, md, has_attributes_ ? nullptr : verify_ctx.get());

    if (has_attributes_) {
        // The -3 makes OpenSSL answer null unless the attribute occurs exactly once with exactly
        // one value, so a duplicate contentType or messageDigest is refused like a missing one.
        const ASN1_OBJECT* type = static_cast<const ASN1_OBJECT*>(
            CMS_signed_get0_data_by_OBJ(si_, OBJ_nid2obj(NID_pkcs9_contentType), -3, V_ASN1_OBJECT));
        if (type == nullptr || OBJ_obj2nid(type) != content_type)
            fail(kMalformed, "malformed signature: the signed content type is not " +
                                 std::string(OBJ_nid2sn(content_type)));
        const ASN1_OCTET_STRING* message_digest = static_cast<const ASN1_OCTET_STRING*>(
            CMS_signed_get0_data_by_OBJ(si_, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
        if (message_digest == nullptr) fail(kMalformed, "malformed signature: no messageDigest");
        // A digest of another length is not this algorithm's, whatever its
        // bytes: it says nothing of the document.
        if (static_cast<size_t>(ASN1_STRING_length(message_digest)) != digest.size())
            digest_not_allowed(
                md, format_text("a messageDigest of %d bytes", ASN1_STRING_length(message_digest)));
        // The length test above keeps this comparison within both buffers. The digest is compared
        // before the signature is verified, so a changed document is reported as kDigestMismatch
        // and not as a bad signature value.
        if (std::memcmp(ASN1_STRING_get0_data(message_digest), digest.data(), digest.size()) != 0)
            fail(kDigestMismatch, "document digest mismatch: the signed bytes were changed");
        // The one-shot call serves all key kinds, because EdDSA has no update and final steps.
        if (EVP_DigestVerify(verify_ctx.get(), ASN1_STRING_get0_data(signature),
                             static_cast<size_t>(ASN1_STRING_length(signature)), signed_set.data(),
                             signed_set.size()) != 1) {
            ERR_clear_error();
            fail(kSignatureValue, "signature value does not verify with the signer certificate");
        }
    } else if (EVP_DigestVerifyFinal(verify_ctx.get(), ASN1_STRING_get0_data(signature),
                                     static_cast<size_t>(ASN1_STRING_length(signature))) != 1) {
        ERR_clear_error();
        fail(kSignatureValue, "signature value does not verify with the signer certificate");
    }
    ERR_clear_error();
}

// Answers false only for an absent attribute. One that is present but unreadable fails instead, so
// the caller does not fall back to a time from another source.
bool cms_signed_data::signing_time(int64_t* seconds) const {
    if (!has_attributes_) return false;
    const int index = CMS_signed_get_attr_by_NID(si_, NID_pkcs9_signingTime, -1);
    if (index < 0) return false;
    X509_ATTRIBUTE* attr = CMS_signed_get_attr(si_, index);
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attr, 0);
    // Both time types are string pointers in the same union, so reading utctime serves
    // GeneralizedTime too.
    if (value == nullptr || (value->type != V_ASN1_UTCTIME && value->type != V_ASN1_GENERALIZEDTIME) ||
        !platform::asn1_time_seconds(value->value.utctime, seconds))
        fail(kMalformed, "malformed signature: unreadable signingTime");
    return true;
}

const ASN1_OCTET_STRING* cms_signed_data::signature_value() const {
    return CMS_SignerInfo_get0_signature(si_);
}

bool cms_signed_data::unsigned_attribute(int nid, std::vector<uint8_t>* der) const {
    const int index = CMS_unsigned_get_attr_by_NID(si_, nid, -1);
    if (index < 0) return false;
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_unsigned_get_attr(si_, index), 0);
    unsigned char* out = nullptr;
    // With a null output pointer i2d allocates the buffer itself, which is why it is given back
    // with OPENSSL_free after the copy.
    const int n = value != nullptr ? i2d_ASN1_TYPE(value, &out) : 0;
    ERR_clear_error();
    if (n <= 0) fail(kMalformed, "malformed signature: an unsigned attribute cannot be read");
    der->assign(out, out + n);
    OPENSSL_free(out);
    return true;
}

// Passes when neither version of the attribute is there; when there is one, it has to name the
// signer. Uses facts_ and certs_, so check() comes first.
void cms_signed_data::check_ess() {
    ESS_SIGNING_CERT* v1 = nullptr;
    ESS_SIGNING_CERT_V2* v2 = nullptr;
    if (const int i = CMS_signed_get_attr_by_NID(si_, NID_id_smime_aa_signingCertificateV2, -1); i >= 0) {
        ASN1_TYPE* t = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(si_, i), 0);
        if (t == nullptr || t->type != V_ASN1_SEQUENCE)
            fail(kEss, "ESS signing-certificate attribute unreadable");
        const unsigned char* p = t->value.sequence->data;
        v2 = d2i_ESS_SIGNING_CERT_V2(nullptr, &p, t->value.sequence->length);
        if (v2 == nullptr) fail(kEss, "ESS signing-certificate attribute unreadable");
    }
    if (const int i = CMS_signed_get_attr_by_NID(si_, NID_id_smime_aa_signingCertificate, -1); i >= 0) {
        ASN1_TYPE* t = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(si_, i), 0);
        const unsigned char* p =
            t != nullptr && t->type == V_ASN1_SEQUENCE ? t->value.sequence->data : nullptr;
        v1 = p != nullptr ? d2i_ESS_SIGNING_CERT(nullptr, &p, t->value.sequence->length) : nullptr;
        if (v1 == nullptr) {
            // v2 is a plain pointer that nothing else frees, so it goes before fail() throws.
            ESS_SIGNING_CERT_V2_free(v2);
            fail(kEss, "ESS signing-certificate attribute unreadable");
        }
    }
    if (v1 == nullptr && v2 == nullptr) return;
    // The signer first, then the rest of the certificate set.
    X509* signer = facts_.certificate.get();
    // The deleter frees the stack alone and not its certificates, which stay owned by facts_ and
    // certs_.
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> chain(
        sk_X509_new_null(), [](STACK_OF(X509) * s) { sk_X509_free(s); });
    bool ok = chain && sk_X509_push(chain.get(), signer);
    // OpenSSL takes the first certificate as the signer, so it is pushed first and skipped in the
    // set: a set of CA, signer, other becomes signer, CA, other.
    for (int i = 0; ok && i < sk_X509_num(certs_.get()); ++i)
        if (X509_cmp(sk_X509_value(certs_.get(), i), signer) != 0)
            ok = sk_X509_push(chain.get(), sk_X509_value(certs_.get(), i));
    ok = ok && OSSL_ESS_check_signing_certs(v1, v2, chain.get(), 1) > 0;
    ESS_SIGNING_CERT_free(v1);
    ESS_SIGNING_CERT_V2_free(v2);
    ERR_clear_error();
    if (!ok) fail(kEss, "ESS signing-certificate attribute does not name the signer certificate");
}

// Levels add up: level 3 runs validity, key usage, ESS and chain, and level 4 hands check_chain()
// true as well. Level 0 checks nothing here. The ESS attributes are signed ones, so without signed
// attributes there is nothing to look up.
void cms_signed_data::check_signer(uint32_t level, int64_t at, const char* role) {
    if (level >= 1) check_validity(facts_.certificate.get(), at, role);
    if (level >= 2) {
        check_key_usage(facts_.certificate.get());
        if (has_attributes_) check_ess();
    }
    if (level >= 3) check_chain(facts_.certificate.get(), facts_.untrusted, at, level >= 4);
}

}  // namespace quenz::pdf_crypto
