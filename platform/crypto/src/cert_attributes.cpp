/*
 * Reads attributes out of an X.509 certificate and decides whether it meets a list of conditions.
 * Selection has two steps: parse_condition or type_clauses turns text into clauses, and
 * cert_matches tests them with the same name, serial and key usage readers that serve the
 * attribute calls. A value read as an attribute can therefore be put back into a condition.
 * Failures leave as exceptions through fail, and OpenSSL's error queue is cleared where a failed
 * read is expected, so old errors do not reach later calls.
 */
#include "cert_attributes.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>
#include <strings.h>

#include "digests.h"
#include "edge.h"
#include "gm_sm2.h"
#include "pki_types.h"
#include "stub_clock.h"
#include "time_text.h"

namespace quenz::pki {
namespace {

std::string print_name(const X509_NAME* name, unsigned long flags) {
    bio_ptr bio(BIO_new(BIO_s_mem()));
    if (!bio) fail(QUENZ_PKI_ERR_NO_MEMORY);
    if (X509_NAME_print_ex(bio.get(), name, 0, flags) < 0) {
        ERR_clear_error();
        fail(QUENZ_PKI_ERR_MALFORMED);
    }
    char* data = nullptr;
    // The pointer leads into the BIO's own buffer, which has no closing NUL, so the text is copied
    // by length while the BIO is alive.
    long len = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(len > 0 ? len : 0));
}

bool iequals(const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) == 0;
}

// Brings serial numbers to one spelling: 00a1 becomes A1, and 000 becomes 0. An empty text also
// becomes 0, so callers must rule it out first.
std::string strip_hex(const std::string& s) {
    std::string r;
    for (char c : s) r += static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
    size_t nz = r.find_first_not_of('0');
    return nz == std::string::npos ? std::string("0") : r.substr(nz);
}

// An algorithm name not listed here matches no key; it is not an error.
bool key_is(EVP_PKEY* key, const std::string& algorithm) {
    if (iequals(algorithm, "SM2")) return platform::is_sm2_key(key);
    if (iequals(algorithm, "RSA")) return platform::is_rsa_key(key);
    if (iequals(algorithm, "ECC")) return platform::is_ec_key(key);
    return false;
}

std::string eku_list(X509* x) {
    int crit = 0;
    auto* eku = static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(x, NID_ext_key_usage, &crit, nullptr));
    if (eku == nullptr) {
        ERR_clear_error();
        // OpenSSL sets crit to -1 when the extension is absent. Any other value with a null result
        // means that it is repeated or cannot be decoded.
        fail(crit == -1 ? QUENZ_PKI_ERR_NOT_FOUND : QUENZ_PKI_ERR_MALFORMED);
    }
    std::string out;
    for (int i = 0; i < sk_ASN1_OBJECT_num(eku); ++i) {
        char buf[128];
        int n = OBJ_obj2txt(buf, sizeof buf, sk_ASN1_OBJECT_value(eku, i), 1);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) continue;
        out.append(buf, static_cast<size_t>(n));
        // Each OID ends in a NUL, so two usages read as 1.3.6.1.5.5.7.3.1, NUL, 1.3.6.1.5.5.7.3.2,
        // NUL. The string has to be handled by its length, not as a C string.
        out += '\0';
    }
    sk_ASN1_OBJECT_pop_free(eku, ASN1_OBJECT_free);
    return out;  // the library's text adds the final empty text (NUL)
}

}  // namespace

std::string name_rfc2253(const X509_NAME* name) {
    // Without the ESC_MSB flag a letter such as é stays as its two UTF-8 bytes instead of becoming
    // \C3\A9.
    return print_name(name, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
}

std::string name_oneline(const X509_NAME* name) {
    return print_name(name, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
}

bool name_first_entry(const X509_NAME* name, int nid, std::string* out) {
    // The search starts after index -1, that is at the first entry; further entries of the same
    // kind are ignored. When there is none, out keeps its old content.
    int idx = X509_NAME_get_index_by_NID(name, nid, -1);
    if (idx < 0) return false;
    const ASN1_STRING* s = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, idx));
    unsigned char* utf8 = nullptr;
    int len = ASN1_STRING_to_UTF8(&utf8, s);
    if (len < 0) {
        ERR_clear_error();
        fail(QUENZ_PKI_ERR_MALFORMED);
    }
    out->assign(reinterpret_cast<char*>(utf8), static_cast<size_t>(len));
    OPENSSL_free(utf8);
    return true;
}

// BN_bn2hex writes whole bytes, so serial 10 gives 0A with its leading zero. Comparisons go
// through strip_hex for that reason.
std::string serial_hex(const X509* cert) {
    bignum_ptr bn(ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr));
    if (!bn) fail(QUENZ_PKI_ERR_MALFORMED);
    char* hex = BN_bn2hex(bn.get());
    if (hex == nullptr) fail(QUENZ_PKI_ERR_NO_MEMORY);
    std::string s(hex);
    OPENSSL_free(hex);
    return s;
}

bool is_signature_certificate(X509* cert) {
    const uint32_t ku = X509_get_key_usage(cert);
    // X509_get_key_usage returns UINT32_MAX when the extension is absent, which counts as no
    // restriction.
    return ku == UINT32_MAX || (ku & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)) != 0;
}

bool is_encryption_certificate(X509* cert) {
    const uint32_t ku = X509_get_key_usage(cert);
    // Key agreement counts as encryption, so a certificate with that usage alone is an encryption
    // certificate and not a signature one. One with digital signature and key encipherment is
    // both.
    return ku == UINT32_MAX || (ku & (KU_KEY_ENCIPHERMENT | KU_DATA_ENCIPHERMENT | KU_KEY_AGREEMENT)) != 0;
}

std::string cert_string_attribute(const QUENZ_CERT_st& cert, int id) {
    X509* x = cert.x509;
    std::string text;
    switch (id) {
        case QUENZ_PKI_CERT_ATTR_ISSUER:
            return name_rfc2253(X509_get_issuer_name(x));
        case QUENZ_PKI_CERT_ATTR_SUBJECT:
            // The one-line form keeps the encoded order and spaces, as in O = b, CN = a, whereas
            // the RFC 2253 form for DN and ISSUER reverses it to CN=a,O=b.
            return name_oneline(X509_get_subject_name(x));
        case QUENZ_PKI_CERT_ATTR_DN:
            return name_rfc2253(X509_get_subject_name(x));
        case QUENZ_PKI_CERT_ATTR_O:
            if (!name_first_entry(X509_get_subject_name(x), NID_organizationName, &text))
                fail(QUENZ_PKI_ERR_NOT_FOUND);
            return text;
        case QUENZ_PKI_CERT_ATTR_CN:
            if (!name_first_entry(X509_get_subject_name(x), NID_commonName, &text))
                fail(QUENZ_PKI_ERR_NOT_FOUND);
            return text;
        case QUENZ_PKI_CERT_ATTR_NOT_BEFORE:
        case QUENZ_PKI_CERT_ATTR_NOT_AFTER:
            text = platform::asn1_time_text(id == QUENZ_PKI_CERT_ATTR_NOT_BEFORE ? X509_get0_notBefore(x)
                                                                                 : X509_get0_notAfter(x));
            if (text.empty()) fail(QUENZ_PKI_ERR_MALFORMED);
            return text;
        case QUENZ_PKI_CERT_ATTR_SERIAL:
            return serial_hex(x);
        case QUENZ_PKI_CERT_ATTR_EKU:
            return eku_list(x);
        default:
            fail(QUENZ_PKI_ERR_UNSUPPORTED);
    }
}

int cert_integer_attribute(const QUENZ_CERT_st& cert, int id) {
    X509* x = cert.x509;
    switch (id) {
        case QUENZ_PKI_CERT_ATTR_KEY_BITS: {
            EVP_PKEY* key = X509_get0_pubkey(x);
            ERR_clear_error();
            if (key == nullptr) fail(QUENZ_PKI_ERR_MALFORMED);
            return EVP_PKEY_get_bits(key);
        }
        case QUENZ_PKI_CERT_ATTR_VALID_NOW: {
            int64_t from = 0, to = 0;
            if (!platform::asn1_time_seconds(X509_get0_notBefore(x), &from) ||
                !platform::asn1_time_seconds(X509_get0_notAfter(x), &to))
                fail(QUENZ_PKI_ERR_MALFORMED);
            const int64_t now = platform::stub_now().seconds;
            // Both ends belong to the validity period, so a certificate is still valid in the very
            // second of its notAfter.
            return from <= now && now <= to ? 1 : 0;
        }
        default:
            fail(QUENZ_PKI_ERR_UNSUPPORTED);
    }
}

std::vector<uint8_t> cert_hash_attribute(const QUENZ_CERT_st& cert, int id, int hash_alg) {
    if (id != QUENZ_PKI_CERT_ATTR_THUMBPRINT) fail(QUENZ_PKI_ERR_UNSUPPORTED);
    const EVP_MD* md = digest_for_id(hash_alg);
    if (md == nullptr) fail(QUENZ_PKI_ERR_UNSUPPORTED);
    std::vector<uint8_t> digest(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    // The thumbprint covers the stored DER bytes. The buffer starts at the largest digest size and
    // is then cut to the real length, such as 32 bytes for SHA-256.
    if (EVP_Digest(cert.der.data(), cert.der.size(), digest.data(), &len, md, nullptr) != 1)
        fail(QUENZ_PKI_ERR_FAILURE);
    digest.resize(len);
    return digest;
}

bool parse_condition(const std::string& text, std::vector<condition_clause>* out) {
    // Clauses collect in a local list and are swapped out at the end, so a text that does not
    // parse leaves the caller's list as it was.
    std::vector<condition_clause> clauses;
    size_t i = 0;
    const size_t n = text.size();
    auto skip_space = [&] {
        while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    };
    skip_space();
    while (i < n) {
        condition_clause c;
        while (i < n && ((text[i] >= 'A' && text[i] <= 'Z') || (text[i] >= 'a' && text[i] <= 'z')))
            c.name += text[i++];
        if (c.name.empty()) return false;
        skip_space();
        if (i >= n || text[i] != '=') return false;
        ++i;
        skip_space();
        if (i >= n || text[i] != '\'') return false;
        ++i;
        for (;;) {
            if (i >= n) return false;  // unterminated value
            if (text[i] == '\'') {
                // A doubled quote stands for one quote and the value goes on: CN='O''Brien' gives
                // O'Brien. A single quote ends the value.
                if (i + 1 < n && text[i + 1] == '\'') {
                    c.value += '\'';
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            c.value += text[i++];
        }
        clauses.push_back(std::move(c));
        const size_t before = i;
        skip_space();
        if (i >= n) break;
        // The next clause must follow " and ".
        if (i == before || n - i < 4 || strncasecmp(text.c_str() + i, "and", 3) != 0 ||
            (text[i + 3] != ' ' && text[i + 3] != '\t'))
            return false;
        i += 3;
        skip_space();
        // A joining word with nothing after it is refused, although an entirely empty text parses
        // as no clauses.
        if (i >= n) return false;
    }
    out->swap(clauses);
    return true;
}

// An empty clause list matches every certificate. Names of clauses ignore case, while CN, O,
// Issuer and DeviceSN values must be equal byte for byte.
bool cert_matches(const QUENZ_CERT_st& cert, const std::vector<condition_clause>& clauses) {
    X509* x = cert.x509;
    for (const condition_clause& c : clauses) {
        bool ok = false;
        std::string text;
        if (iequals(c.name, "Algorithm")) {
            EVP_PKEY* key = X509_get0_pubkey(x);
            ERR_clear_error();
            ok = key != nullptr && key_is(key, c.value);
        } else if (iequals(c.name, "CertType")) {
            if (iequals(c.value, "Signature"))
                ok = is_signature_certificate(x);
            else if (iequals(c.value, "Encrypt"))
                ok = is_encryption_certificate(x);
        } else if (iequals(c.name, "CN")) {
            ok = name_first_entry(X509_get_subject_name(x), NID_commonName, &text) && text == c.value;
        } else if (iequals(c.name, "O")) {
            ok = name_first_entry(X509_get_subject_name(x), NID_organizationName, &text) && text == c.value;
        } else if (iequals(c.name, "Issuer")) {
            // The value must be in the RFC 2253 form that the ISSUER attribute returns; O = b, CN
            // = a would not match.
            ok = name_rfc2253(X509_get_issuer_name(x)) == c.value;
        } else if (iequals(c.name, "SN")) {
            // Leading zeros and letter case do not matter, so 0a matches serial 10. An empty value
            // is ruled out because strip_hex would turn it into 0 and match a zero serial.
            ok = !c.value.empty() && strip_hex(serial_hex(x)) == strip_hex(c.value);
        } else if (iequals(c.name, "DeviceSN")) {
            // A certificate without a device serial never matches, not even an empty value.
            ok = !cert.device_serial.empty() && cert.device_serial == c.value;
        } else {
            fail(QUENZ_PKI_ERR_UNSUPPORTED);
        }
        if (!ok) return false;
    }
    return true;
}

bool type_clauses(const std::string& type, std::vector<condition_clause>* out) {
    // The list is empty both for Any and after a refusal, and an empty list matches everything, so
    // callers must look at the return value before using it.
    out->clear();
    if (type.empty() || iequals(type, "Any")) return true;
    if (iequals(type, "Signature") || iequals(type, "Encrypt")) {
        out->push_back({"CertType", type});
        return true;
    }
    if (iequals(type, "SM2") || iequals(type, "RSA")) {
        out->push_back({"Algorithm", type});
        return true;
    }
    return false;
}

}  // namespace quenz::pki
