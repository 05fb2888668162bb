// The algorithms of a CMS SignerInfo: the digest of the content, and how
// the signature value is checked with the signer's key. Every algorithm
// OpenSSL 3 verifies is taken; one that it cannot (an unknown digest, key
// or signature algorithm) is answered "cannot be checked", never as a
// signature that does not verify.
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>

#include <memory>

#include "gm_sm2.h"
#include "verifier_internal.h"

namespace quenz::pdf_crypto {
namespace {

struct pss_params_free {
    void operator()(RSA_PSS_PARAMS* p) const noexcept { RSA_PSS_PARAMS_free(p); }
};
struct algor_free {
    void operator()(X509_ALGOR* p) const noexcept { X509_ALGOR_free(p); }
};

// The hash a signature algorithm names, NID_undef for one that names none
// (rsaEncryption, id-ecPublicKey: the content digest is used).
int hash_of_signature(int nid) {
    int hash = NID_undef;
    // For example ecdsa-with-SHA256 gives NID_sha256. A signature algorithm missing from OpenSSL's
    // table ends as NID_undef too.
    if (OBJ_find_sigid_algs(nid, &hash, nullptr) != 1) return NID_undef;
    return hash;
}

// The kinds of key a signature algorithm belongs to.
enum class family { rsa, rsa_pss, ec, eddsa, dsa, sm2, unknown };

// The SM2 signature algorithm of GM/T 0010, which OpenSSL has no name for.
constexpr char kOidSm2Sign[] = "1.2.156.10197.1.301.1";

// The dotted text is compared before the switch because the nid says nothing about an algorithm
// OpenSSL does not know. The unknown family makes scheme_for stop before it looks at the key.
family family_of(int nid, const std::string& oid) {
    if (oid == kOidSm2Sign) return family::sm2;
    switch (nid) {
        case NID_rsaEncryption:
        case NID_sha1WithRSAEncryption:
        case NID_sha224WithRSAEncryption:
        case NID_sha256WithRSAEncryption:
        case NID_sha384WithRSAEncryption:
        case NID_sha512WithRSAEncryption:
        case NID_RSA_SHA3_224:
        case NID_RSA_SHA3_256:
        case NID_RSA_SHA3_384:
        case NID_RSA_SHA3_512:
            return family::rsa;
        case NID_rsassaPss:
            return family::rsa_pss;
        case NID_X9_62_id_ecPublicKey:
        case NID_ecdsa_with_SHA1:
        case NID_ecdsa_with_SHA224:
        case NID_ecdsa_with_SHA256:
        case NID_ecdsa_with_SHA384:
        case NID_ecdsa_with_SHA512:
        case NID_ecdsa_with_SHA3_224:
        case NID_ecdsa_with_SHA3_256:
        case NID_ecdsa_with_SHA3_384:
        case NID_ecdsa_with_SHA3_512:
            return family::ec;
        case NID_ED25519:
        case NID_ED448:
            return family::eddsa;
        case NID_dsa:
        case NID_dsaWithSHA1:
        case NID_dsa_with_SHA224:
        case NID_dsa_with_SHA256:
            return family::dsa;
        case NID_sm2:
        case NID_SM2_with_SM3:
            return family::sm2;
        default:
            return family::unknown;
    }
}

const char* key_type_name(EVP_PKEY* key) {
    const char* name = EVP_PKEY_get0_type_name(key);
    return name != nullptr ? name : "unknown";
}

// The PSS parameters: hash, MGF1 hash and salt length (defaults SHA-1, SHA-1,
// 20), trailer field 1.
void read_pss(const X509_ALGOR* alg, signature_scheme* scheme) {
    const ASN1_STRING* params = nullptr;
    int type = V_ASN1_UNDEF;
    X509_ALGOR_get0(nullptr, &type, reinterpret_cast<const void**>(&params), alg);
    std::unique_ptr<RSA_PSS_PARAMS, pss_params_free> pss;
    // The pointer from X509_ALGOR_get0 is borrowed, and it is an ASN1_STRING here only when the
    // type is SEQUENCE, so the type is tested first. Absent parameters leave pss null and are
    // refused below; the defaults apply to fields missing inside the sequence.
    if (type == V_ASN1_SEQUENCE && params != nullptr) {
        const unsigned char* p = ASN1_STRING_get0_data(params);
        pss.reset(d2i_RSA_PSS_PARAMS(nullptr, &p, ASN1_STRING_length(params)));
    }
    if (!pss) fail(kMalformed, "malformed signature: RSASSA-PSS parameters cannot be read");
    // Serves both the message hash and the MGF1 hash: an absent field means SHA-1, and a hash that
    // OpenSSL does not know is answered "cannot be checked", not malformed.
    auto md_of = [](const X509_ALGOR* a) -> const EVP_MD* {
        if (a == nullptr) return EVP_sha1();
        const EVP_MD* md = EVP_get_digestbyobj(a->algorithm);
        if (md == nullptr) cannot_check("RSASSA-PSS hash " + oid_text(a->algorithm) + " is not supported");
        return md;
    };
    scheme->md = md_of(pss->hashAlgorithm);
    scheme->mgf1 = EVP_sha1();
    if (pss->maskGenAlgorithm != nullptr) {
        if (OBJ_obj2nid(pss->maskGenAlgorithm->algorithm) != NID_mgf1)
            cannot_check("RSASSA-PSS mask generation " + oid_text(pss->maskGenAlgorithm->algorithm) +
                         " is not supported");
        const ASN1_TYPE* mgf = pss->maskGenAlgorithm->parameter;
        std::unique_ptr<X509_ALGOR, algor_free> mgf_hash;
        // The parameter of MGF1 is itself an algorithm identifier that names a hash, so it takes a
        // second decoding step.
        if (mgf != nullptr && mgf->type == V_ASN1_SEQUENCE) {
            const unsigned char* p = ASN1_STRING_get0_data(mgf->value.sequence);
            mgf_hash.reset(d2i_X509_ALGOR(nullptr, &p, ASN1_STRING_length(mgf->value.sequence)));
        }
        if (!mgf_hash) fail(kMalformed, "malformed signature: RSASSA-PSS MGF1 parameters cannot be read");
        scheme->mgf1 = md_of(mgf_hash.get());
    }
    long salt = 20;
    // ASN1_INTEGER_get also answers -1 for a number that does not fit a long, so this one test
    // catches negative and oversized values.
    if (pss->saltLength != nullptr && (salt = ASN1_INTEGER_get(pss->saltLength)) < 0)
        fail(kMalformed, "malformed signature: RSASSA-PSS salt length");
    if (pss->trailerField != nullptr && ASN1_INTEGER_get(pss->trailerField) != 1)
        cannot_check("RSASSA-PSS trailer field other than 1");
    scheme->salt_length = static_cast<int>(salt);
    scheme->pss = true;
}

}  // namespace

// Must not return: content_digest, signer_key and scheme_for end in this call without a return
// value of their own. It relies on fail to leave the function.
void cannot_check(const std::string& what) {
    fail(kCannotCheck, "cannot be checked: " + what);
}

std::string oid_text(const ASN1_OBJECT* obj) {
    char buf[128];
    // The last argument asks for dotted numbers even when OpenSSL has a name, which the comparison
    // with kOidSm2Sign depends on. The result is the full length needed, so a text of 128
    // characters or more would be cut off and becomes "?".
    const int n = obj != nullptr ? OBJ_obj2txt(buf, sizeof buf, obj, 1) : 0;
    return n > 0 && n < static_cast<int>(sizeof buf) ? std::string(buf) : std::string("?");
}

// Picks the digest from a fixed list instead of asking OpenSSL by name, so a digest outside the
// list cannot be checked. A null algorithm takes the default branch and is reported as "?".
const EVP_MD* content_digest(const X509_ALGOR* alg, uint32_t level, bool* sha1) {
    *sha1 = false;
    const int nid = alg != nullptr ? OBJ_obj2nid(alg->algorithm) : NID_undef;
    switch (nid) {
        case NID_sm3:
            return EVP_sm3();
        case NID_sha224:
            return EVP_sha224();
        case NID_sha256:
            return EVP_sha256();
        case NID_sha384:
            return EVP_sha384();
        case NID_sha512:
            return EVP_sha512();
        case NID_sha512_224:
            return EVP_sha512_224();
        case NID_sha512_256:
            return EVP_sha512_256();
        case NID_sha3_224:
            return EVP_sha3_224();
        case NID_sha3_256:
            return EVP_sha3_256();
        case NID_sha3_384:
            return EVP_sha3_384();
        case NID_sha3_512:
            return EVP_sha3_512();
        case NID_shake256:
            return EVP_shake256();
        case NID_sha1:
            // SHA-1 is refused from level 2 on. At a lower level it is accepted, and *sha1 tells
            // the caller that it was used.
            if (level >= 2) fail(kMalformed, "malformed signature: weak digest SHA-1");
            *sha1 = true;
            return EVP_sha1();
        default:
            cannot_check("digest algorithm " + oid_text(alg != nullptr ? alg->algorithm : nullptr) +
                         " is not supported");
    }
}

void digest_not_allowed(const EVP_MD* md, const std::string& with) {
    const char* name = md != nullptr ? OBJ_nid2sn(EVP_MD_get_type(md)) : nullptr;
    fail(kDigestNotAllowed, std::string("the signature's digest algorithm ") +
                                (name != nullptr ? name : "?") + " is not allowed with " + with);
}

size_t digest_length(const EVP_MD* md) {
    // SHAKE256 is used with 512 bits of output in CMS (with Ed448).
    if (EVP_MD_get_type(md) == NID_shake256) return 64;
    // The other digests have a fixed size, such as 32 bytes for SHA-256.
    return static_cast<size_t>(EVP_MD_get_size(md));
}

// The key returned is borrowed from the certificate: it must not be freed and must not outlive
// cert.
EVP_PKEY* signer_key(X509* cert) {
    EVP_PKEY* key = X509_get0_pubkey(cert);
    ERR_clear_error();
    if (key != nullptr) return key;
    // No key was decoded. If the algorithm can still be read, the key is of a kind OpenSSL does
    // not handle or could not decode, which is answered "cannot be checked"; otherwise the
    // certificate itself is at fault.
    X509_PUBKEY* spki = X509_get_X509_PUBKEY(cert);
    ASN1_OBJECT* algorithm = nullptr;
    if (spki == nullptr || X509_PUBKEY_get0_param(&algorithm, nullptr, nullptr, nullptr, spki) != 1)
        fail(kSignerCertificate, "signer certificate has no usable public key");
    cannot_check("the signer's key algorithm " + oid_text(algorithm) + " is not supported");
}

// Matches three things: the type of the signer's key, the signature algorithm and the content
// digest. The key type picks the branch, then the algorithm must belong to it, and last the digest
// must fit. A wrong algorithm is reported as malformed, a wrong digest as not allowed. verify_init
// later applies the scheme returned here.
signature_scheme scheme_for(EVP_PKEY* key, const X509_ALGOR* signature_alg, const EVP_MD* content_md) {
    signature_scheme scheme;
    scheme.md = content_md;
    const int nid = signature_alg != nullptr ? OBJ_obj2nid(signature_alg->algorithm) : NID_undef;
    const std::string oid = oid_text(signature_alg != nullptr ? signature_alg->algorithm : nullptr);
    const family f = family_of(nid, oid);
    if (f == family::unknown) cannot_check("signature algorithm " + oid + " is not supported");
    auto mismatch = [&]() {
        fail(kMalformed,
             "malformed signature: signature algorithm " + oid + " with a key of type " + key_type_name(key));
    };
    if (platform::is_sm2_key(key)) {
        // SM2 signers also write id-ecPublicKey.
        if (f != family::sm2 && nid != NID_X9_62_id_ecPublicKey) mismatch();
        // SM2 is accepted with SM3 only, whichever of the algorithm names the signer wrote.
        if (EVP_MD_get_type(content_md) != NID_sm3) digest_not_allowed(content_md, "SM2");
        scheme.sm2 = true;
        return scheme;
    }
    if (platform::is_rsa_key(key)) {
        if (f == family::rsa_pss) {
            read_pss(signature_alg, &scheme);
            // The hash PSS signs with is the digest's (as OpenSSL's own CMS
            // code requires): a value over another hash proves nothing
            // about the digest it names.
            if (EVP_MD_get_type(scheme.md) != EVP_MD_get_type(content_md))
                digest_not_allowed(content_md,
                                   std::string("RSASSA-PSS over ") + OBJ_nid2sn(EVP_MD_get_type(scheme.md)));
            return scheme;
        }
        // In PKCS #1 v1.5 signatures scheme.md stays the content digest, also when the algorithm
        // is plain rsaEncryption.
        if (f != family::rsa) mismatch();
        // A PSS-only key signs with PSS alone.
        if (EVP_PKEY_is_a(key, "RSA-PSS")) mismatch();
        return scheme;
    }
    // A signature algorithm that names its hash names the digest's.
    auto same_hash = [&]() {
        const int hash = hash_of_signature(nid);
        // With ecdsa-with-SHA256 a SHA-384 digest is refused, while id-ecPublicKey names no hash
        // and passes with either.
        if (hash != NID_undef && hash != EVP_MD_get_type(content_md))
            digest_not_allowed(content_md, OBJ_nid2sn(nid));
    };
    if (EVP_PKEY_is_a(key, "EC")) {
        if (f != family::ec) mismatch();
        same_hash();
        return scheme;
    }
    if (EVP_PKEY_is_a(key, "ED25519") || EVP_PKEY_is_a(key, "ED448")) {
        const bool ed25519 = EVP_PKEY_is_a(key, "ED25519");
        // Compares the nid and not the family, because both Edwards curves share one family: an
        // Ed448 algorithm with an Ed25519 key must be a mismatch.
        if (nid != (ed25519 ? NID_ED25519 : NID_ED448)) mismatch();
        // RFC 8419: Ed25519 with SHA-512, Ed448 with SHAKE256 (512 bits).
        if (EVP_MD_get_type(content_md) != (ed25519 ? NID_sha512 : NID_shake256))
            digest_not_allowed(content_md, ed25519 ? "Ed25519" : "Ed448");
        scheme.md = nullptr;  // EdDSA hashes the message itself
        return scheme;
    }
    if (EVP_PKEY_is_a(key, "DSA")) {
        if (f != family::dsa) mismatch();
        same_hash();
        return scheme;
    }
    // Reached by keys that cannot sign, such as X25519, when the signature algorithm itself was a
    // known one.
    cannot_check(std::string("keys of type ") + key_type_name(key) + " are not supported");
}

// Prepares ctx for checking one signature value. False means that the setup failed, which says
// nothing about the signature itself.
bool verify_init(EVP_MD_CTX* ctx, EVP_PKEY* key, const signature_scheme& scheme) {
    if (scheme.sm2) return platform::digest_verify_init(ctx, key, scheme.md);
    EVP_PKEY_CTX* pctx = nullptr;  // owned by ctx
    if (EVP_DigestVerifyInit(ctx, &pctx, scheme.md, nullptr, key) != 1) return false;
    if (!scheme.pss) return true;
    // The padding comes first, since OpenSSL refuses an MGF1 hash or a PSS salt length while the
    // padding is PKCS #1 v1.5. The setters report failure as 0 or a negative number, hence the
    // tests for > 0. The salt length is the one from the parameters, so with 32 there a value made
    // with a 20-byte salt does not verify.
    return EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) > 0 &&
           EVP_PKEY_CTX_set_rsa_mgf1_md(pctx, scheme.mgf1) > 0 &&
           EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, scheme.salt_length) > 0;
}

}  // namespace quenz::pdf_crypto
