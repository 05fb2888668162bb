// Detached CMS signed data, one signer, RSA or SM2.
//
// The signature is checked over the raw signedAttrs cut out of the
// original bytes: OpenSSL 3.0's CMS_SignerInfo_verify cannot be given the
// SM2 identity, and one path for both key kinds keeps RSA honest too.
#include "cms_slices.h"
#include "gm_sm2.h"
#include "time_text.h"
#include "stub_clock.h"
#include "verifier_internal.h"

#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/ess.h>
#include <openssl/obj_mac.h>

#include <climits>
#include <cstring>
#include <memory>

namespace quenz::pdf_crypto {
namespace {

struct cms_free {
    void operator()(CMS_ContentInfo* p) const noexcept { CMS_ContentInfo_free(p); }
};
struct x509_stack_free {
    void operator()(STACK_OF(X509)* s) const noexcept { sk_X509_pop_free(s, X509_free); }
};

const EVP_MD* digest_of(int nid, uint32_t level, bool* sha1) {
    *sha1 = false;
    switch (nid) {
        case NID_sm3: return EVP_sm3();
        case NID_sha256: return EVP_sha256();
        case NID_sha384: return EVP_sha384();
        case NID_sha512: return EVP_sha512();
        case NID_sha1:
            if (level >= 2) fail(kMalformed, "malformed signature: weak digest SHA-1");
            *sha1 = true;
            return EVP_sha1();
        default: fail(kMalformed, "malformed signature: unsupported digest algorithm");
    }
}

std::string oid_text(const ASN1_OBJECT* obj) {
    char buf[128];
    const int n = OBJ_obj2txt(buf, sizeof buf, obj, 1);
    return n > 0 && n < static_cast<int>(sizeof buf) ? std::string(buf) : std::string();
}

void check_signature_algorithm(EVP_PKEY* key, const X509_ALGOR* alg, const EVP_MD* md) {
    const std::string oid = alg != nullptr ? oid_text(alg->algorithm) : std::string();
    if (platform::is_sm2_key(key)) {
        if (oid != "1.2.156.10197.1.301.1" && oid != "1.2.156.10197.1.501" && oid != "1.2.840.10045.2.1")
            fail(kMalformed, "malformed signature: signature algorithm " + oid + " with an SM2 key");
        if (md != EVP_sm3()) fail(kMalformed, "malformed signature: SM2 needs the SM3 digest");
        return;
    }
    if (platform::is_rsa_key(key)) {
        const int nid = alg != nullptr ? OBJ_obj2nid(alg->algorithm) : NID_undef;
        if (nid != NID_rsaEncryption && nid != NID_sha256WithRSAEncryption && nid != NID_sha384WithRSAEncryption &&
            nid != NID_sha512WithRSAEncryption && nid != NID_sha1WithRSAEncryption)
            fail(kMalformed, "malformed signature: signature algorithm " + oid + " with an RSA key");
        return;
    }
    fail(kMalformed, "malformed signature: the signer key is neither SM2 nor RSA");
}

// signingTime, when the attribute is there.
bool signing_time(CMS_SignerInfo* si, int64_t* out) {
    const int index = CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1);
    if (index < 0) return false;
    X509_ATTRIBUTE* attr = CMS_signed_get_attr(si, index);
    ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attr, 0);
    if (value == nullptr || (value->type != V_ASN1_UTCTIME && value->type != V_ASN1_GENERALIZEDTIME) ||
        !platform::asn1_time_seconds(value->value.utctime, out))
        fail(kMalformed, "malformed signature: unreadable signingTime");
    return true;
}

void check_ess(CMS_SignerInfo* si, X509* signer, STACK_OF(X509)* certs) {
    ESS_SIGNING_CERT* v1 = nullptr;
    ESS_SIGNING_CERT_V2* v2 = nullptr;
    if (const int i = CMS_signed_get_attr_by_NID(si, NID_id_smime_aa_signingCertificateV2, -1); i >= 0) {
        ASN1_TYPE* t = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(si, i), 0);
        if (t == nullptr || t->type != V_ASN1_SEQUENCE) fail(kEss, "ESS signing-certificate attribute unreadable");
        const unsigned char* p = t->value.sequence->data;
        v2 = d2i_ESS_SIGNING_CERT_V2(nullptr, &p, t->value.sequence->length);
        if (v2 == nullptr) fail(kEss, "ESS signing-certificate attribute unreadable");
    }
    if (const int i = CMS_signed_get_attr_by_NID(si, NID_id_smime_aa_signingCertificate, -1); i >= 0) {
        ASN1_TYPE* t = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(si, i), 0);
        const unsigned char* p = t != nullptr && t->type == V_ASN1_SEQUENCE ? t->value.sequence->data : nullptr;
        v1 = p != nullptr ? d2i_ESS_SIGNING_CERT(nullptr, &p, t->value.sequence->length) : nullptr;
        if (v1 == nullptr) {
            ESS_SIGNING_CERT_V2_free(v2);
            fail(kEss, "ESS signing-certificate attribute unreadable");
        }
    }
    if (v1 == nullptr && v2 == nullptr) return;
    // The signer first, then the rest of the certificate set.
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> chain(sk_X509_new_null(),
                                                                      [](STACK_OF(X509)* s) { sk_X509_free(s); });
    bool ok = chain && sk_X509_push(chain.get(), signer);
    for (int i = 0; ok && i < sk_X509_num(certs); ++i)
        if (X509_cmp(sk_X509_value(certs, i), signer) != 0) ok = sk_X509_push(chain.get(), sk_X509_value(certs, i));
    ok = ok && OSSL_ESS_check_signing_certs(v1, v2, chain.get(), 1) > 0;
    ESS_SIGNING_CERT_free(v1);
    ESS_SIGNING_CERT_V2_free(v2);
    ERR_clear_error();
    if (!ok) fail(kEss, "ESS signing-certificate attribute does not name the signer certificate");
}

}  // namespace

verification verify_cms(byte_source& document, const signed_ranges& ranges, uint32_t level, const uint8_t* der,
                        size_t length) {
    const unsigned char* p = der;
    std::unique_ptr<CMS_ContentInfo, cms_free> cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(length)));
    ERR_clear_error();
    if (!cms || p != der + length) fail(kMalformed, "malformed signature: not a CMS structure");
    if (OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed)
        fail(kUnsupportedFormat, "unsupported signature format: CMS content is not signed data");
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms.get());
    if (sk_CMS_SignerInfo_num(infos) != 1)
        fail(kMalformed, format_text("malformed signature: %d signers", sk_CMS_SignerInfo_num(infos)));
    ASN1_OCTET_STRING** content = CMS_get0_content(cms.get());
    if (content != nullptr && *content != nullptr) fail(kMalformed, "malformed signature: the content is attached");
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(infos, 0);

    // The signer certificate from the certificate set, by the SignerInfo's
    // identifier.
    std::unique_ptr<STACK_OF(X509), x509_stack_free> certs(CMS_get1_certs(cms.get()));
    ERR_clear_error();
    signer_facts facts;
    for (int i = 0; certs && i < sk_X509_num(certs.get()); ++i) {
        X509* c = sk_X509_value(certs.get(), i);
        if (!platform::attach_sm2_id(c)) fail(kNoMemory, "out of memory");
        if (!facts.certificate && CMS_SignerInfo_cert_cmp(si, c) == 0) {
            X509_up_ref(c);
            facts.certificate.reset(c);
        } else {
            X509_up_ref(c);
            facts.untrusted.emplace_back(c);
        }
    }
    ERR_clear_error();
    if (!facts.certificate) fail(kSignerCertificate, "signer certificate missing from the signature");
    EVP_PKEY* key = X509_get0_pubkey(facts.certificate.get());
    ERR_clear_error();
    if (key == nullptr) fail(kSignerCertificate, "signer certificate has no usable public key");

    X509_ALGOR* digest_alg = nullptr;
    X509_ALGOR* signature_alg = nullptr;
    CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digest_alg, &signature_alg);
    const EVP_MD* md = digest_of(digest_alg != nullptr ? OBJ_obj2nid(digest_alg->algorithm) : NID_undef, level,
                                 &facts.sha1);
    check_signature_algorithm(key, signature_alg, md);
    const ASN1_OCTET_STRING* signature = CMS_SignerInfo_get0_signature(si);

    std::vector<uint8_t> signed_set;
    bool has_attributes = false;
    if (!platform::cms_signed_attributes(der, length, &signed_set, &has_attributes))
        fail(kMalformed, "malformed signature: signer information cannot be sliced");
    platform::evp_md_ctx_ptr verify_ctx(EVP_MD_CTX_new());
    if (!verify_ctx || !platform::digest_verify_init(verify_ctx.get(), key, md))
        fail(kSignatureValue, "signature value does not verify with the signer certificate");
    const std::vector<uint8_t> digest =
        digest_ranges(document, ranges, md, has_attributes ? nullptr : verify_ctx.get());

    if (has_attributes) {
        const ASN1_OBJECT* type = static_cast<const ASN1_OBJECT*>(CMS_signed_get0_data_by_OBJ(
            si, OBJ_nid2obj(NID_pkcs9_contentType), -3, V_ASN1_OBJECT));
        if (type == nullptr || OBJ_obj2nid(type) != NID_pkcs7_data)
            fail(kMalformed, "malformed signature: the signed content type is not data");
        const ASN1_OCTET_STRING* message_digest = static_cast<const ASN1_OCTET_STRING*>(
            CMS_signed_get0_data_by_OBJ(si, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
        if (message_digest == nullptr) fail(kMalformed, "malformed signature: no messageDigest");
        if (static_cast<size_t>(ASN1_STRING_length(message_digest)) != digest.size() ||
            std::memcmp(ASN1_STRING_get0_data(message_digest), digest.data(), digest.size()) != 0)
            fail(kDigestMismatch, "document digest mismatch: the signed bytes were changed");
        if (EVP_DigestVerify(verify_ctx.get(), ASN1_STRING_get0_data(signature),
                             static_cast<size_t>(ASN1_STRING_length(signature)), signed_set.data(),
                             signed_set.size()) != 1)
            fail(kSignatureValue, "signature value does not verify with the signer certificate");
    } else if (EVP_DigestVerifyFinal(verify_ctx.get(), ASN1_STRING_get0_data(signature),
                                     static_cast<size_t>(ASN1_STRING_length(signature))) != 1) {
        fail(kSignatureValue, "signature value does not verify with the signer certificate");
    }
    ERR_clear_error();

    if (has_attributes && signing_time(si, &facts.time)) {
        facts.time_kind = kTimeSigningTime;
    } else {
        facts.time = platform::stub_now().seconds;
        facts.time_kind = kTimeNow;
    }
    if (level >= 1) check_validity(facts.certificate.get(), facts.time, "signer certificate");
    if (level >= 2) {
        check_key_usage(facts.certificate.get());
        if (has_attributes) check_ess(si, facts.certificate.get(), certs.get());
    }
    if (level >= 3) check_chain(facts.certificate.get(), facts.untrusted, facts.time, level >= 4);

    verification out;
    out.certificate = certificate_der(facts.certificate.get());
    out.time_kind = facts.time_kind;
    out.time_text = platform::format_utc_text(facts.time);
    return out;
}

}  // namespace quenz::pdf_crypto
