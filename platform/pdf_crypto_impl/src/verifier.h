// Verification of a PDF signature value over the byte ranges it signs:
// detached CMS signed data (every signature algorithm OpenSSL 3 verifies:
// RSA PKCS#1 v1.5 and PSS, ECDSA, EdDSA, DSA, SM2), electronic-seal
// signatures (SES_Signature, both layouts), recognised by their bytes, and
// document time stamps (an RFC 3161 time-stamp token over the ranges), at
// levels 0-4:
//
//   0  integrity: format, byte ranges, digest, signature value, signer
//      certificate present; for seal signatures also the maker's signature
//      of the embedded seal and that the seal lists the signer
//   1  + the signer certificate valid at the signing time (or now without
//      one); seals: the seal's validity period and the maker certificate
//   2  + key usage allows signatures, ESS signing-certificate check, no
//      SHA-1
//   3  + the signer (and the seal maker) chain to a trust anchor of the
//      trust directory at the signing time
//   4  + revocation from the trust directory's CRLs
//
// The trust directory is QUENZ_TRUST_DIR, else the software-token store's
// trust/ directory; "now" is the stand-ins' clock (QUENZ_STUB_NOW).
#ifndef QUENZ_PDF_CRYPTO_VERIFIER_H
#define QUENZ_PDF_CRYPTO_VERIFIER_H

#include <cstdint>
#include <string>
#include <vector>

#include "byte_source.h"

namespace quenz::pdf_crypto {

// Result codes, outside the PDF library's range so log lines tell them
// apart.
enum : int {
    kOk = 0,
    kBadArguments = -1001,
    kUnsupportedFormat = -1002,
    kMalformed = -1003,
    kByteRanges = -1004,
    kDigestMismatch = -1005,
    kSignatureValue = -1006,
    kSignerCertificate = -1007,
    kCertificateTime = -1008,
    kKeyUsage = -1009,
    kEss = -1010,
    kSealMakerSignature = -1011,
    kSealValidity = -1012,
    kSignerNotInSeal = -1013,
    kTrust = -1014,
    kRevoked = -1015,
    kRevocationUnknown = -1016,
    kNoMemory = -1017,
    kLevel = -1018,
    kTrailingData = -1019,
    // Not a verdict: the signature uses an algorithm or a form this handler
    // cannot check. Its text begins with "cannot be checked: ".
    kCannotCheck = -1020,
    kTimestampToken = -1021,  // a time-stamp token that does not verify
    // The digest algorithm is not one the signature algorithm's standard
    // allows with it (EdDSA in CMS, RSASSA-PSS parameters, a messageDigest
    // of another length): not valid, whatever the value says.
    kDigestNotAllowed = -1022,
};

// Signing-time kinds: the signer's signingTime attribute, the genTime of a
// time-stamp token (of the signature, or the document time stamp itself),
// the signature dictionary's M. 0 with an empty text: no time is known.
enum : int { kTimeSigningTime = 2, kTimeTimestamp = 3, kTimeDictionary = 4 };

// What the handler knows of the signature beyond its value.
struct signature_context {
    bool document_timestamp = false;   // SubFilter ETSI.RFC3161: the value is a time-stamp token
    bool has_dictionary_time = false;  // the signature dictionary has an M that reads as a date
    int64_t dictionary_time = 0;       // that M, UTC seconds
};

struct verification {
    int code = kOk;
    std::string error;                 // English, on failure
    std::vector<uint8_t> certificate;  // signer certificate DER, on success
    int time_kind = 0;
    std::string time_text;             // "YYYYMMDDhhmmssZ"
    bool covers_document_end = false;  // b2 + b3 is the document's length
};

// Never throws. The signing time is the signer's signingTime, else the
// genTime of a signature time-stamp token, else the dictionary's M, else
// none; the certificate checks of levels 1 to 4 use it (now when none).
verification verify_signature(byte_source& document, uint32_t level, const uint64_t* byte_range,
                              uint32_t byte_range_count, const uint8_t* signature, uint32_t signature_length,
                              const signature_context& context = signature_context());

// UTC seconds of a PDF date "D:YYYYMMDDHHmmSSOHH'mm'" (everything after
// the year optional); false when it does not read as one.
bool parse_pdf_date(const char* text, size_t length, int64_t* seconds);

// The SubFilters the handler verifies.
bool sub_filter_supported(const char* sub_filter);

}  // namespace quenz::pdf_crypto

#endif
