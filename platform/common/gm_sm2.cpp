/*
 * Signs and verifies bytes, certificates and CRLs through OpenSSL, choosing a default digest by
 * key type and giving SM2 operations their fixed identity. The two digest init functions settle
 * digest and identity for the signing functions and for verify_bytes. Certificate checks go
 * another way: X509_verify takes the identity from the certificate object, so attach_sm2_id has to
 * put it there first. No state is kept between calls.
 */
#include "gm_sm2.h"

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>

#include <cstring>

#include "ossl_ptr.h"

namespace quenz::platform {
namespace {

int ec_group_nid(const EVP_PKEY* key) {
    char name[64] = {0};
    size_t len = 0;
    if (EVP_PKEY_get_group_name(key, name, sizeof name, &len) != 1) return NID_undef;
    // The group name may be a short name, a long name or a NIST name such as "P-256", and each
    // kind has its own lookup.
    int nid = OBJ_sn2nid(name);
    if (nid == NID_undef) nid = OBJ_ln2nid(name);
    if (nid == NID_undef) nid = EC_curve_nist2nid(name);
    return nid;
}

bool set_id(EVP_PKEY_CTX* pctx) {
    return EVP_PKEY_CTX_set1_id(pctx, kSm2Id, kSm2IdLength) > 0;
}

}  // namespace

bool is_sm2_key(const EVP_PKEY* key) {
    if (key == nullptr) return false;
    // The same kind of key can report its type as "SM2", or as "EC" with the curve telling it
    // apart, so both are tested.
    if (EVP_PKEY_is_a(key, "SM2")) return true;
    return EVP_PKEY_is_a(key, "EC") && ec_group_nid(key) == NID_sm2;
}

bool is_rsa_key(const EVP_PKEY* key) {
    return key != nullptr && (EVP_PKEY_is_a(key, "RSA") || EVP_PKEY_is_a(key, "RSA-PSS"));
}

bool is_ec_key(const EVP_PKEY* key) {
    return key != nullptr && (EVP_PKEY_is_a(key, "EC") || EVP_PKEY_is_a(key, "SM2"));
}

bool is_sm2_signed(const X509* cert) {
    return cert != nullptr && X509_get_signature_nid(cert) == NID_SM2_with_SM3;
}

bool is_sm2_signed(const X509_CRL* crl) {
    if (crl == nullptr) return false;
    const X509_ALGOR* alg = nullptr;
    // alg points into the CRL and must not be freed.
    X509_CRL_get0_signature(crl, nullptr, &alg);
    return alg != nullptr && OBJ_obj2nid(alg->algorithm) == NID_SM2_with_SM3;
}

bool attach_sm2_id(X509* cert) {
    if (!is_sm2_signed(cert)) return true;
    asn1_octet_ptr id(ASN1_OCTET_STRING_new());
    if (!id || !ASN1_OCTET_STRING_set(id.get(), reinterpret_cast<const unsigned char*>(kSm2Id),
                                      static_cast<int>(kSm2IdLength)))
        return false;
    // The certificate takes ownership, hence release(). OpenSSL frees an identity set earlier, so
    // attaching twice does not leak.
    X509_set0_distinguishing_id(cert, id.release());
    return true;
}

const EVP_MD* default_digest_for(const EVP_PKEY* key) {
    return is_sm2_key(key) ? EVP_sm3() : EVP_sha256();
}

bool digest_sign_init(EVP_MD_CTX* ctx, EVP_PKEY* key, const EVP_MD* md) {
    if (ctx == nullptr || key == nullptr) return false;
    if (md == nullptr) md = default_digest_for(key);
    EVP_PKEY_CTX* pctx = nullptr;  // owned by ctx
    if (EVP_DigestSignInit(ctx, &pctx, md, nullptr, key) != 1) return false;
    // The SM2 provider computes Z from the identity at the first update, so
    // setting it right after the init is in time.
    return !is_sm2_key(key) || set_id(pctx);
}

bool digest_verify_init(EVP_MD_CTX* ctx, EVP_PKEY* key, const EVP_MD* md) {
    if (ctx == nullptr || key == nullptr) return false;
    if (md == nullptr) md = default_digest_for(key);
    EVP_PKEY_CTX* pctx = nullptr;  // owned by ctx
    if (EVP_DigestVerifyInit(ctx, &pctx, md, nullptr, key) != 1) return false;
    return !is_sm2_key(key) || set_id(pctx);
}

bool sign_bytes(EVP_PKEY* key, const EVP_MD* md, const unsigned char* data, size_t length,
                std::vector<unsigned char>* signature) {
    evp_md_ctx_ptr ctx(EVP_MD_CTX_new());
    if (!ctx || !digest_sign_init(ctx.get(), key, md)) return false;
    size_t sig_len = 0;
    // The call without a buffer gives an upper bound. DER-encoded SM2 and ECDSA signatures vary in
    // length, so the vector is cut to the real size after the second call.
    if (EVP_DigestSign(ctx.get(), nullptr, &sig_len, data, length) != 1) return false;
    signature->assign(sig_len, 0);
    if (EVP_DigestSign(ctx.get(), signature->data(), &sig_len, data, length) != 1) return false;
    signature->resize(sig_len);
    return true;
}

int verify_bytes(EVP_PKEY* key, const EVP_MD* md, const unsigned char* data, size_t length,
                 const unsigned char* signature, size_t signature_length) {
    evp_md_ctx_ptr ctx(EVP_MD_CTX_new());
    if (!ctx || !digest_verify_init(ctx.get(), key, md)) return -1;
    int rc = EVP_DigestVerify(ctx.get(), signature, signature_length, data, length);
    // A refused signature leaves entries in OpenSSL's error queue that a later, unrelated call
    // could report as its own. A negative rc also counts as invalid here.
    ERR_clear_error();
    return rc == 1 ? 1 : 0;
}

bool sign_certificate(X509* cert, EVP_PKEY* issuer_key) {
    evp_md_ctx_ptr ctx(EVP_MD_CTX_new());
    if (!ctx || !digest_sign_init(ctx.get(), issuer_key, default_digest_for(issuer_key))) return false;
    if (X509_sign_ctx(cert, ctx.get()) <= 0) return false;
    // Must come after signing: attach_sm2_id looks at the signature algorithm, which X509_sign_ctx
    // writes into the certificate.
    return attach_sm2_id(cert);
}

bool sign_crl(X509_CRL* crl, EVP_PKEY* issuer_key) {
    evp_md_ctx_ptr ctx(EVP_MD_CTX_new());
    if (!ctx || !digest_sign_init(ctx.get(), issuer_key, default_digest_for(issuer_key))) return false;
    return X509_CRL_sign_ctx(crl, ctx.get()) > 0;
}

int verify_certificate_signature(X509* cert, EVP_PKEY* issuer_key) {
    if (cert == nullptr || issuer_key == nullptr) return -1;
    // This changes the caller's certificate object, though not its encoded bytes.
    if (!attach_sm2_id(cert)) return -1;
    int rc = X509_verify(cert, issuer_key);
    ERR_clear_error();
    return rc == 1 ? 1 : 0;
}

}  // namespace quenz::platform
