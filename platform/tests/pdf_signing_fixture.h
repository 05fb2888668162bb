// Signed documents for the verification handler's tests: a synthetic layout
// "prefix<hex signature>suffix" whose two byte ranges are signed through
// the cryptographic library as the seal engine signs them (detached CMS, or
// a seal signature over the ranges' digest).
#ifndef QUENZ_PLATFORM_PDF_SIGNING_FIXTURE_H
#define QUENZ_PLATFORM_PDF_SIGNING_FIXTURE_H

#include <array>
#include <cstdint>
#include <string>

#include "crypto_test_util.h"
#include "ses_structures.h"

namespace quenz::test {

inline constexpr size_t kSignatureCapacity = 16384;

struct signed_document {
    std::string bytes;                // the whole document
    std::array<uint64_t, 4> range{};  // 0, b1, b2, b3
    std::string signature;            // decoded Contents: the DER and zero padding
    int rc = 0;                       // 1 when signing worked
    std::string where;                // else the step that failed

    // The signed bytes, both ranges.
    std::string signed_bytes() const;
    // Puts a signature value into Contents (hex in the document, bytes in
    // `signature`); false when it does not fit.
    bool place(const std::string& der);
};

// A signature value made through the library over given bytes.
struct signature_value {
    std::string der;    // the DER, empty on failure
    int rc = 0;         // 1 when signing worked
    std::string where;  // else the step that failed
};

// Detached CMS signed data over `data` as the seal engine makes it (ESS
// signing-certificate-v2, signing time from the stand-in clock).
signature_value library_cms(const std::string& data, QUENZ_CERT_st* cert, int sign_alg);

// A seal signature over the digest of `data`, in the seal's format (the
// seal must list the signer).
signature_value library_seal_signature(const std::string& data, const std::string& seal_der,
                                       QUENZ_CERT_st* cert, int sign_alg, const char* time);

// An unsigned document with a placeholder of kSignatureCapacity bytes.
signed_document unsigned_document();

// Detached CMS signed data over the ranges, signing time from the stand-in
// clock.
signed_document sign_cms(QUENZ_CERT_st* cert, int sign_alg);

// A seal signature over the ranges through the library (the seal must list
// the signer).
signed_document sign_seal(const std::string& seal_der, QUENZ_CERT_st* cert, int sign_alg, const char* time);

// The same built here from the structures, with the signer's key file: for
// signatures the library refuses to make (a seal that does not list the
// signer). `format` is the seal's.
signed_document sign_seal_by_hand(const std::string& seal_der, const std::string& cert_der,
                                  const std::string& key_pem_file, const char* time,
                                  int format = platform::ses::kFormatV4);

// A seal of the format made by one of the standard CAs ("ca-sm2",
// "ca-rsa") listing the given certificates, valid in [from, to].
std::string make_test_seal(const char* ca, const std::vector<std::string>& certs_der, int64_t from,
                           int64_t to, int format = platform::ses::kFormatV4);

}  // namespace quenz::test

#endif
