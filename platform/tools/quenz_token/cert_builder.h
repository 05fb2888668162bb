// Keys, certificate authorities and certificates for software key devices.
#ifndef QUENZ_TOKEN_CERT_BUILDER_H
#define QUENZ_TOKEN_CERT_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "ossl_ptr.h"

namespace quenz::token {

using platform::evp_pkey_ptr;
using platform::x509_name_ptr;
using platform::x509_ptr;

// A new key: "sm2", "rsa2048", "rsa3072" or "p256".
evp_pkey_ptr generate_key(const std::string& algorithm);

// "/CN=张三/O=测试单位/C=CN" (UTF-8; "\/" is a slash inside a value) as a
// name, entries in the order given.
x509_name_ptr parse_subject(const std::string& text);

struct certificate_request {
    X509_NAME* subject = nullptr;
    EVP_PKEY* public_key = nullptr;
    X509* issuer = nullptr;  // null: self-signed
    EVP_PKEY* issuer_key = nullptr;
    std::string serial_hex;  // empty: 16 random bytes
    int64_t not_before = 0;
    int64_t not_after = 0;
    bool ca = false;
    std::string usage;                         // "sign" or "enc" for end entities
    std::vector<std::string> extended_usages;  // "serverAuth", "clientAuth", ...
    std::vector<std::string> alt_names;        // host names or IP addresses
};

// Builds and signs a certificate (SM2 issuers sign with SM3 and the GM
// identity). Throws command_error.
x509_ptr build_certificate(const certificate_request& request);

// PEM texts of a certificate, a private key, a public key.
std::string certificate_pem(X509* cert);
std::vector<uint8_t> certificate_der(X509* cert);
std::string private_key_pem(EVP_PKEY* key);

// Reads a certificate file (PEM or DER) or a private key file (PEM).
x509_ptr read_certificate_file(const std::string& path);
evp_pkey_ptr read_private_key_file(const std::string& path);

}  // namespace quenz::token

#endif
