/*
 * Tells whether a certificate is revoked by walking a list of CRLs. For each CRL, check_revocation
 * compares the issuer name, has verify_crl_signature check the signature over the encoded bytes,
 * and only then looks for the certificate's entry. An entry in force ends the walk at once;
 * otherwise a verified CRL makes the answer good and the walk goes on.
 */
#include "revocation.h"

#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/x509v3.h>

#include <cctype>

#include "der_walker.h"
#include "gm_sm2.h"
#include "time_text.h"

namespace quenz::platform {
namespace {

// BN_bn2hex writes whole bytes, so serial 291 (0x123) becomes "0123". An empty string means the
// conversion failed.
std::string serial_text(const ASN1_INTEGER* serial) {
    bignum_ptr bn(ASN1_INTEGER_to_BN(serial, nullptr));
    if (!bn) return std::string();
    char* hex = BN_bn2hex(bn.get());
    if (hex == nullptr) return std::string();
    std::string s(hex);
    OPENSSL_free(hex);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Null for an algorithm not listed here, which verify_crl_signature answers with -1.
const EVP_MD* digest_of_signature(int nid) {
    switch (nid) {
        case NID_SM2_with_SM3:
            return EVP_sm3();
        case NID_sha256WithRSAEncryption:
            return EVP_sha256();
        case NID_sha384WithRSAEncryption:
            return EVP_sha384();
        case NID_sha512WithRSAEncryption:
            return EVP_sha512();
        case NID_ecdsa_with_SHA256:
            return EVP_sha256();
        case NID_ecdsa_with_SHA384:
            return EVP_sha384();
        default:
            return nullptr;
    }
}

}  // namespace

int verify_crl_signature(X509_CRL* crl, EVP_PKEY* issuer_key) {
    if (crl == nullptr || issuer_key == nullptr) return -1;
    const X509_ALGOR* alg = nullptr;
    X509_CRL_get0_signature(crl, nullptr, &alg);
    const EVP_MD* md = alg != nullptr ? digest_of_signature(OBJ_obj2nid(alg->algorithm)) : nullptr;
    if (md == nullptr) return -1;
    // SM3 and an SM2 key must come together; one without the other is an invalid signature, not an
    // unusable CRL.
    if ((md == EVP_sm3()) != is_sm2_key(issuer_key)) return 0;
    // A CRL keeps the bytes it was read from; the signed part is its first
    // element.
    unsigned char* der = nullptr;
    const int n = i2d_X509_CRL(crl, &der);
    if (n <= 0) {
        ERR_clear_error();
        return -1;
    }
    ossl_mem_ptr<unsigned char> owned(der);
    der::tlv top, tbs, algorithm, signature;
    der::reader outer(der, static_cast<size_t>(n));
    if (!outer.next(&top) || !outer.at_end()) return -1;
    der::reader parts(top);
    // The three members are the signed part, the algorithm and the signature. The first content
    // octet of a BIT STRING counts unused bits; it must be 0 and is skipped below.
    if (!parts.next(&tbs) || !parts.next(&algorithm) ||
        !parts.next_if(der::kUniversal, der::kBitString, &signature) || !parts.at_end() ||
        signature.content_length < 2 || signature.content[0] != 0)
        return -1;
    return verify_bytes(issuer_key, md, tbs.start, tbs.total_length(), signature.content + 1,
                        signature.content_length - 1);
}

revocation_status check_revocation(X509* cert, X509* issuer, const std::vector<x509_crl_ptr>& crls,
                                   int64_t at) {
    revocation_status r;
    r.serial_hex = serial_text(X509_get0_serialNumber(cert));
    EVP_PKEY* issuer_key = X509_get0_pubkey(issuer);
    ERR_clear_error();
    for (const auto& crl : crls) {
        if (X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_issuer_name(cert)) != 0) continue;
        if (verify_crl_signature(crl.get(), issuer_key) != 1) continue;
        X509_REVOKED* entry = nullptr;
        // OpenSSL answers 2 for an entry marked as removed from the CRL, so such an entry does not
        // revoke.
        if (X509_CRL_get0_by_cert(crl.get(), &entry, cert) == 1 && entry != nullptr) {
            int64_t when = 0;
            asn1_time_seconds(X509_REVOKED_get0_revocationDate(entry), &when);
            // An entry dated after `at` is passed over, and this CRL then counts as good.
            if (when <= at) {
                r.status = revocation_status::revoked;
                r.revoked_at = when;
                int critical = 0;
                ASN1_ENUMERATED* reason = static_cast<ASN1_ENUMERATED*>(
                    X509_REVOKED_get_ext_d2i(entry, NID_crl_reason, &critical, nullptr));
                if (reason != nullptr) {
                    r.reason = static_cast<int>(ASN1_ENUMERATED_get(reason));
                    ASN1_ENUMERATED_free(reason);
                }
                ERR_clear_error();
                return r;
            }
        }
        ERR_clear_error();
        // Not final: a later CRL of the same issuer may still list the certificate.
        r.status = revocation_status::good;
    }
    return r;
}

}  // namespace quenz::platform
