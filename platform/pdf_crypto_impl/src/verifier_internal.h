// Pieces the verifier's paths share.
#ifndef QUENZ_PDF_CRYPTO_VERIFIER_INTERNAL_H
#define QUENZ_PDF_CRYPTO_VERIFIER_INTERNAL_H

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <string>
#include <vector>

#include "byte_source.h"
#include "ossl_ptr.h"
#include "verifier.h"

namespace quenz::pdf_crypto {

using platform::x509_ptr;

// A verification failure: the code and its English text.
struct failure {
    int code;
    std::string text;
};

[[noreturn]] void fail(int code, std::string text);

// printf into a string.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The two signed ranges, checked against the document.
struct signed_ranges {
    uint64_t first_offset, first_length, second_offset, second_length;
};

// What a digest (or a signature without signed attributes) covers: the
// document's two ranges, or bytes in memory.
struct signed_content {
    byte_source* document = nullptr;
    const signed_ranges* ranges = nullptr;
    const uint8_t* bytes = nullptr;
    size_t length = 0;
};

// Feeds the content (the ranges in 256 KiB blocks) into the digest and,
// when given, into a digest-verify context too; answers the digest.
std::vector<uint8_t> digest_content(const signed_content& content, const EVP_MD* md,
                                    EVP_MD_CTX* verify_ctx = nullptr);
std::vector<uint8_t> digest_ranges(byte_source& document, const signed_ranges& ranges, const EVP_MD* md,
                                   EVP_MD_CTX* verify_ctx = nullptr);

// What a signature path found out about its signer.
struct signer_facts {
    x509_ptr certificate;
    std::vector<x509_ptr> untrusted;  // further certificates the signature carries
    bool sha1 = false;                // the digest was SHA-1
};

// The checks of levels 1 to 4 for one certificate at a time (`role` names
// it in texts: "signer certificate", "seal maker certificate").
void check_validity(X509* cert, int64_t at, const char* role);
void check_key_usage(X509* cert);
// Levels 3 and 4: the chain to a trust anchor at `at`, and with
// check_crls its revocation status.
void check_chain(X509* cert, const std::vector<x509_ptr>& untrusted, int64_t at, bool check_crls);

x509_ptr decode_certificate(const uint8_t* der, size_t length);
std::vector<uint8_t> certificate_der(X509* cert);

// ---- CMS algorithms (cms_algorithms.cpp) ----

// Fails with kCannotCheck and "cannot be checked: " + what.
[[noreturn]] void cannot_check(const std::string& what);
std::string oid_text(const ASN1_OBJECT* obj);

// The digest a SignerInfo (or a message imprint) names; SHA-1 is refused
// from level 2 on and reported through *sha1.
const EVP_MD* content_digest(const X509_ALGOR* alg, uint32_t level, bool* sha1);
// The length of a digest's output as CMS uses it.
size_t digest_length(const EVP_MD* md);

// Fails with kDigestNotAllowed and "the signature's digest algorithm <the
// digest's name> is not allowed with " + with.
[[noreturn]] void digest_not_allowed(const EVP_MD* md, const std::string& with);

// The certificate's public key (owned by it); a key algorithm OpenSSL does
// not know cannot be checked.
EVP_PKEY* signer_key(X509* cert);

// How a signature value is checked with the signer's key.
struct signature_scheme {
    const EVP_MD* md = nullptr;  // the hash the signature is made over; none for EdDSA
    bool sm2 = false;            // SM2 with the GM identity
    bool pss = false;            // RSASSA-PSS with:
    const EVP_MD* mgf1 = nullptr;
    int salt_length = 0;
};
// The scheme for the key and the SignerInfo's signature algorithm, its
// content digest being `content_md`.
signature_scheme scheme_for(EVP_PKEY* key, const X509_ALGOR* signature_alg, const EVP_MD* content_md);
bool verify_init(EVP_MD_CTX* ctx, EVP_PKEY* key, const signature_scheme& scheme);

// ---- the signature paths ----

// `signature` is the DER object without the padding.
verification verify_cms(byte_source& document, const signed_ranges& ranges, uint32_t level,
                        const uint8_t* der, size_t length, const signature_context& context);
verification verify_seal_signature(byte_source& document, const signed_ranges& ranges, uint32_t level,
                                   const uint8_t* der, size_t length);
// A document time stamp: the value is a time-stamp token over the ranges.
verification verify_document_timestamp(byte_source& document, const signed_ranges& ranges, uint32_t level,
                                       const uint8_t* der, size_t length);

}  // namespace quenz::pdf_crypto

#endif
