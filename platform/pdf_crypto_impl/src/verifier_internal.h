// Pieces the verifier's paths share.
#ifndef QUENZ_PDF_CRYPTO_VERIFIER_INTERNAL_H
#define QUENZ_PDF_CRYPTO_VERIFIER_INTERNAL_H

#include "byte_source.h"
#include "ossl_ptr.h"
#include "verifier.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>
#include <string>
#include <vector>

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

// Streams both ranges in 64 KiB blocks into the digest (and, when given,
// into a digest-verify context too); answers the digest.
std::vector<uint8_t> digest_ranges(byte_source& document, const signed_ranges& ranges, const EVP_MD* md,
                                   EVP_MD_CTX* verify_ctx = nullptr);

// What a signature path found out about its signer.
struct signer_facts {
    x509_ptr certificate;
    std::vector<x509_ptr> untrusted;  // further certificates the signature carries
    int64_t time = 0;                 // signing time, or now
    int time_kind = kTimeNow;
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

// The two paths. `signature` is the DER object without the padding.
verification verify_cms(byte_source& document, const signed_ranges& ranges, uint32_t level, const uint8_t* der,
                        size_t length);
verification verify_seal_signature(byte_source& document, const signed_ranges& ranges, uint32_t level,
                                   const uint8_t* der, size_t length);

}  // namespace quenz::pdf_crypto

#endif
