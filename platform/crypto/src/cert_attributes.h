// What the library reads out of a certificate: text, integer and hash
// attributes, and the selection conditions of QuenzPKICertMatch.
#ifndef QUENZ_CRYPTO_CERT_ATTRIBUTES_H
#define QUENZ_CRYPTO_CERT_ATTRIBUTES_H

#include <openssl/x509.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cert_object.h"

namespace quenz::pki {

// Throw pki_error: -7 for an entry or extension the certificate lacks,
// -4 for an id the library does not know.
std::string cert_string_attribute(const QUENZ_CERT_st& cert, int id);
int cert_integer_attribute(const QUENZ_CERT_st& cert, int id);
std::vector<uint8_t> cert_hash_attribute(const QUENZ_CERT_st& cert, int id, int hash_alg);

// Name texts, UTF-8 without escaping of non-ASCII characters.
std::string name_rfc2253(const X509_NAME* name);
std::string name_oneline(const X509_NAME* name);
// The first entry of that kind, UTF-8; false when there is none.
bool name_first_entry(const X509_NAME* name, int nid, std::string* out);
// Serial number in upper-case hexadecimal.
std::string serial_hex(const X509* cert);

// Key usage classes; a certificate without key usage is both.
bool is_signature_certificate(X509* cert);
bool is_encryption_certificate(X509* cert);

struct condition_clause {
    std::string name;
    std::string value;
};
// Parses clauses Name='Value' joined by " and " ('' is a quote inside a
// value). An empty text has no clause. False when it does not parse.
bool parse_condition(const std::string& text, std::vector<condition_clause>* out);

// True when every clause holds. Throws pki_error(-4) for an unknown name.
bool cert_matches(const QUENZ_CERT_st& cert, const std::vector<condition_clause>& clauses);

// A certificate type of QuenzPKISelectCert ("", "Any", "Signature",
// "Encrypt", "SM2", "RSA", any case) as a clause list; false for others.
bool type_clauses(const std::string& type, std::vector<condition_clause>* out);

}  // namespace quenz::pki

#endif
