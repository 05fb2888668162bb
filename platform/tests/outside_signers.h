// Signatures as other signing programs make them, for the verification
// tests: keys of every algorithm OpenSSL 3 signs with and self-signed
// certificates for them, detached CMS over given bytes (openssl cms -sign;
// EdDSA, which OpenSSL 3.0's CMS code cannot sign, assembled from OpenSSL's
// own pieces), and a local time-stamp authority run through openssl ts.
// Everything is made at test time in a directory of the caller's.
#ifndef QUENZ_PLATFORM_OUTSIDE_SIGNERS_H
#define QUENZ_PLATFORM_OUTSIDE_SIGNERS_H

#include <cstdint>
#include <string>

namespace quenz::test {

enum class key_kind { rsa, rsa_pss, ec_p256, ec_p384, ec_p521, ed25519, ed448, dsa };

// "rsa", "rsa-pss" (an RSA key signing with PSS), "ec-p256", ...,
// "ed25519", "ed448", "dsa" (2048 bits, with new domain parameters).
const char* key_kind_name(key_kind kind);

struct outside_signer {
    key_kind kind = key_kind::rsa;
    std::string key_file, cert_file;  // PEM files
    std::string certificate;          // DER
};

// A key of the kind and a self-signed certificate for it ("CN=<name>
// signer, O=Outside Test", digital signature and non-repudiation), valid
// from 2020 to 2040, in a subdirectory of `dir`. An empty certificate when
// making them failed.
outside_signer make_outside_signer(const std::string& dir, key_kind kind);

struct cms_request {
    bool signed_attributes = true;  // false: the signature covers the content itself, no signingTime
    std::string digest;             // "" for the kind's usual one (SHA-256; SHA-512 or SHAKE256 for EdDSA)
    // RSA-PSS: "" for PSS parameters that name the digest; else a hash
    // ("SHA384") they name instead, the value made over it (assembled from
    // OpenSSL's pieces: its CMS code refuses to sign so).
    std::string pss_hash;
    // EdDSA: the messageDigest attribute cut to this many bytes, or grown
    // to them (up to 128) behind the digest (-1: the digest as it is).
    int message_digest_length = -1;
};

// Detached CMS signed data (DER) over `content`; "" on failure.
std::string cms_sign(const std::string& content, const outside_signer& signer,
                     const cms_request& request = {});

// A time-stamp authority: a P-256 key and a certificate for time stamping
// only, and the configuration of openssl ts, in a subdirectory of `dir`.
class time_stamp_authority {
public:
    explicit time_stamp_authority(const std::string& dir);
    bool ready() const { return !certificate_.empty(); }
    const std::string& certificate() const { return certificate_; }  // DER

    // A time-stamp token (DER ContentInfo, with the authority's
    // certificate) whose imprint is the SHA-256 of `data`; "" on failure.
    std::string token_for(const std::string& data) const;

private:
    std::string dir_;
    std::string certificate_;
};

// The CMS signature with a signature time-stamp token of the authority
// among its unsigned attributes: over its signature value, or with
// `stamp_other_bytes` over something else; "" on failure.
std::string with_signature_timestamp(const std::string& cms, const time_stamp_authority& tsa,
                                     bool stamp_other_bytes = false);

// The CMS with its SHA-256 digest algorithm (2.16.840.1.101.3.4.2.1)
// named 2.16.840.1.101.3.4.2.127, an algorithm nobody knows: a signature
// that cannot be checked.
std::string with_unknown_digest(std::string cms);

// A token's genTime as "YYYYMMDDhhmmssZ"; "" when it cannot be read.
std::string token_time(const std::string& token);

}  // namespace quenz::test

#endif
