// A certificate of the cryptographic library (QUENZ_CERT_st*).
//
// Built from encoded bytes, from a handle, or by a key pair's load(). A
// certificate built from bytes that do not decode holds a null handle and
// is still a valid object: callers test handle() before using it.
//
// Errors: text attributes and extensions throw quenz::crypto::exception
// with the library's code; integer attributes answer 1 when they cannot be
// read, type tests false, get_encode an empty string; is_validity answers
// false (and logs a warning) when the validity flag cannot be read, so a
// certificate of unknown validity is never offered as valid. No lock.
#ifndef QUENZ_CRYPTO_CERTIFICATE_H
#define QUENZ_CRYPTO_CERTIFICATE_H

#include <memory>
#include <string>

#include "quenz/crypto/basic_object.h"
#include "quenz_crypto.h"

namespace quenz::crypto {

class keypair;

class certificate : public basic_object<QUENZ_CERT_st*> {
public:
    // Passed unchanged to QuenzPKICertGetCertEncode.
    using encode_format_t = int;
    static constexpr encode_format_t der = QUENZ_PKI_CERT_ENCODE_DER;
    static constexpr encode_format_t pem = QUENZ_PKI_CERT_ENCODE_PEM;
    static constexpr encode_format_t base64 = QUENZ_PKI_CERT_ENCODE_BASE64;

    certificate(std::weak_ptr<keypair> parent, QUENZ_CERT_st* handle, bool dup);
    certificate(QUENZ_CERT_st* handle, bool dup);
    // Over a handle already in shared ownership (adopt_handle).
    certificate(std::weak_ptr<keypair> parent, std::shared_ptr<QUENZ_CERT_st> handle);
    // QuenzPKICertNewCert(bytes, length), taken over; a null handle when the
    // bytes do not decode. Never throws for undecodable bytes.
    certificate(const void* bytes, const unsigned long& length);
    ~certificate() override;
    certificate(const certificate&) = default;
    certificate& operator=(const certificate&) = default;

    std::weak_ptr<keypair> get_parent() const { return parent_; }

    // QuenzPKICertGetCertStringAttribute; throws on failure.
    std::string get_string_attribute(int id) const;
    std::string get_issuer() const;          // 9
    std::string get_subject() const;         // 15
    std::string get_dn() const;              // 16
    std::string get_o() const;               // 18
    std::string get_cn() const;              // 20
    std::string get_validity_start() const;  // 30, "YYYYMMDDhhmmss..."
    std::string get_validity_end() const;    // 31
    std::string get_sn() const;              // 33

    // QuenzPKICertGetCertIntegerAttribute; 1 when it cannot be read.
    int get_int_attribute(int id) const;
    int get_bits() const;  // 5
    // Inside the validity period now (attribute 34 not 0); false when the
    // flag cannot be read.
    bool is_validity() const;

    // QuenzPKICertMatch; false on any failure.
    bool is_rsa() const;
    bool is_sm2() const;
    bool is_sign() const;
    bool is_enc() const;

    // Same object or same handle (two null handles included), else
    // QuenzPKICertEqual.
    bool equals(const certificate& other) const;
    bool operator==(const certificate& other) const { return equals(other); }
    bool operator!=(const certificate& other) const { return !equals(other); }

    // The encoding as raw bytes (zero bytes kept); empty on failure.
    std::string get_encode(encode_format_t format) const;
    // The extension `oid` decoded as a string of ASN.1 kind `kind`
    // (QuenzPKIDecodeStringExtension); throws on failure.
    std::string get_extension(std::string oid, int kind) const;

private:
    std::weak_ptr<keypair> parent_;
};

}  // namespace quenz::crypto

#endif
