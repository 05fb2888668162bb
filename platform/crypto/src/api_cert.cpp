// Certificates.
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <cstring>

#include "api_export.h"
#include "base64.h"
#include "cert_attributes.h"
#include "cert_object.h"
#include "edge.h"
#include "handles.h"
#include "key_search.h"
#include "ossl_ptr.h"

using namespace quenz::pki;
namespace qp = quenz::platform;

namespace {

std::string pem_of(const std::vector<uint8_t>& der) {
    const std::string b64 = qp::base64_encode(der.data(), der.size());
    std::string pem = "-----BEGIN CERTIFICATE-----\n";
    // substr stops at the end of the text, so the last line may be shorter: 100 characters give
    // lines of 64 and 36.
    for (size_t i = 0; i < b64.size(); i += 64) pem += b64.substr(i, 64) + "\n";
    pem += "-----END CERTIFICATE-----\n";
    return pem;
}

// Text outputs go out NUL-terminated; the length does not count the NUL.
void put_text_bytes(unsigned char** out, unsigned int* length, const std::string& text) {
    // c_str() has a NUL at index size(), so "abc" goes out as 4 bytes and the length is then
    // brought down to 3.
    put_bytes(out, length, text.c_str(), text.size() + 1);
    *length -= 1;
}

// The index counts from 1, and whatever is not a plain number in 1..1000000 falls back to 1: "3"
// gives 3, while "3x" and "0" give 1. The upper bound also turns away the LONG_MAX that strtol
// answers on overflow and keeps the cast to int exact.
int select_index_from_environment() {
    const char* v = std::getenv("QUENZ_SOFTTOKEN_SELECT");
    if (v == nullptr || *v == '\0') return 1;
    char* end = nullptr;
    long n = std::strtol(v, &end, 10);
    return (*end == '\0' && n >= 1 && n <= 1000000) ? static_cast<int>(n) : 1;
}

}  // namespace

QUENZ_CERT_st* QuenzPKICertNewCert(const void* bytes, unsigned int length) {
    return handle_call(__func__, [&] {
        QUENZ_CERT_st* cert = nullptr;
        const int rc = qp::cert_decode(bytes, length, &cert);
        // The decoder's code is passed on unchanged, so it must mean the same as the QUENZ_PKI_ERR
        // values given to fail elsewhere.
        if (rc != qp::kCertOk) fail(rc);
        return cert;
    });
}

// Pairs with QuenzPKICertFreeCert: the cert_ref here is undone by the cert_unref there, so each
// duplicate needs a free call of its own.
QUENZ_CERT_st* QuenzPKICertDupCert(QUENZ_CERT_st* cert) {
    return handle_call(__func__, [&] { return qp::cert_ref(&live_cert(cert)); });
}

int QuenzPKICertFreeCert(QUENZ_CERT_st* cert) {
    return int_call(__func__, [&] {
        // Tested before live_cert, so that freeing null succeeds.
        if (cert == nullptr) return QUENZ_PKI_OK;
        qp::cert_unref(&live_cert(cert));
        return QUENZ_PKI_OK;
    });
}

// Equality means identical DER bytes, not the same subject or key. The result is 1 or 0, or an
// error code if the call fails, so callers should compare with 1 and not merely test for non-zero.
int QuenzPKICertEqual(QUENZ_CERT_st* a, QUENZ_CERT_st* b) {
    int answer = 0;
    const int rc = int_call(__func__, [&] {
        answer = live_cert(a).der == live_cert(b).der ? 1 : 0;
        return QUENZ_PKI_OK;
    });
    return rc == QUENZ_PKI_OK ? answer : rc;
}

int QuenzPKICertMatch(QUENZ_CERT_st* cert, const char* condition) {
    int answer = 0;
    const int rc = int_call(__func__, [&] {
        QUENZ_CERT_st& c = live_cert(cert);
        if (condition == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        std::vector<condition_clause> clauses;
        // A condition that cannot be parsed is an error, kept apart from the answer 0 for a
        // certificate that does not match.
        if (!parse_condition(condition, &clauses)) fail(QUENZ_PKI_ERR_UNSUPPORTED);
        answer = cert_matches(c, clauses) ? 1 : 0;
        return QUENZ_PKI_OK;
    });
    return rc == QUENZ_PKI_OK ? answer : rc;
}

// Gives 1 for a match and 0 for none. The result of int_call is dropped, so a failure shows only
// as the initial -1, unlike in QuenzPKICertMatch, which returns the error code.
int QuenzPKICertMatchHost(QUENZ_CERT_st* cert, const char* ascii_host) {
    int answer = -1;
    int_call(__func__, [&] {
        QUENZ_CERT_st& c = live_cert(cert);
        if (ascii_host == nullptr || *ascii_host == '\0') fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        // An address literal is matched against the address entries only.
        asn1_octet_ptr ip(a2i_IPADDRESS(ascii_host));
        ERR_clear_error();
        int rc = ip ? X509_check_ip_asc(c.x509, ascii_host, 0)
                    : X509_check_host(c.x509, ascii_host, std::strlen(ascii_host), 0, nullptr);
        ERR_clear_error();
        if (rc < 0) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        answer = rc == 1 ? 1 : 0;
        return QUENZ_PKI_OK;
    });
    return answer;
}

int QuenzPKICertGetCertStringAttribute(QUENZ_CERT_st* cert, int id, char** text) {
    // Runs ahead of the guarded call, so it applies even when the certificate handle is refused.
    // It must cope with a null pointer, since that is rejected only later.
    preset(text);
    return int_call(__func__, [&] {
        QUENZ_CERT_st& c = live_cert(cert);
        if (text == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        *text = lib_text(cert_string_attribute(c, id));
        return QUENZ_PKI_OK;
    });
}

// The output is not preset here, so after a failure the caller's integer keeps its old value.
int QuenzPKICertGetCertIntegerAttribute(QUENZ_CERT_st* cert, int id, int* value) {
    return int_call(__func__, [&] {
        QUENZ_CERT_st& c = live_cert(cert);
        if (value == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        *value = cert_integer_attribute(c, id);
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICertGetCertHashAttribute(QUENZ_CERT_st* cert, int id, int hash_alg, unsigned char** digest,
                                     unsigned int* length) {
    preset(digest, length);
    return int_call(__func__, [&] {
        QUENZ_CERT_st& c = live_cert(cert);
        put_bytes(digest, length, cert_hash_attribute(c, id, hash_alg));
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICertGetCertEncode(QUENZ_CERT_st* cert, int format, unsigned char** out, unsigned int* length) {
    preset(out, length);
    return int_call(__func__, [&] {
        QUENZ_CERT_st& c = live_cert(cert);
        switch (format) {
            case QUENZ_PKI_CERT_ENCODE_DER:
                // The stored bytes are handed out, not a fresh encoding of the x509 object. Both
                // text forms below wrap the same bytes, which is what lets a certificate decoded
                // from them compare equal.
                put_bytes(out, length, c.der);
                break;
            case QUENZ_PKI_CERT_ENCODE_PEM:
                put_text_bytes(out, length, pem_of(c.der));
                break;
            case QUENZ_PKI_CERT_ENCODE_BASE64:
                put_text_bytes(out, length, qp::base64_encode(c.der.data(), c.der.size()));
                break;
            default:
                fail(QUENZ_PKI_ERR_UNSUPPORTED);
        }
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICertFindExtension(QUENZ_CERT_st* cert, const char* oid, int* critical, unsigned char** value,
                              unsigned int* length) {
    preset(critical, value, length);
    return int_call(__func__, [&] {
        QUENZ_CERT_st& c = live_cert(cert);
        // The critical flag is optional; the value and its length are not.
        if (oid == nullptr || value == nullptr || length == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        qp::asn1_object_ptr obj(OBJ_txt2obj(oid, 1));  // numeric form only
        ERR_clear_error();
        if (!obj) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        // Starting from -1 searches from the first extension, so if an OID occurs twice the
        // earlier one is returned.
        const int index = X509_get_ext_by_OBJ(c.x509, obj.get(), -1);
        if (index < 0) fail(QUENZ_PKI_ERR_NOT_FOUND);
        X509_EXTENSION* ext = X509_get_ext(c.x509, index);
        const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(ext);
        // These are the contents of the extension's OCTET STRING, without that string's own tag
        // and length.
        put_bytes(value, length, ASN1_STRING_get0_data(data), static_cast<size_t>(ASN1_STRING_length(data)));
        if (critical != nullptr) *critical = X509_EXTENSION_get_critical(ext) ? 1 : 0;
        return QUENZ_PKI_OK;
    });
}

int QuenzPKIDecodeStringExtension(int kind, const unsigned char* value, unsigned int length, char** text,
                                  unsigned int* text_length) {
    preset(text, text_length);
    return int_call(__func__, [&] {
        if (value == nullptr || length == 0 || text == nullptr || text_length == nullptr)
            fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        // Apart from 0, the kind is the ASN.1 tag that the value must carry. T61String cannot be
        // asked for by tag, but kind 0 lets it through below.
        if (kind != 0 && kind != V_ASN1_UTF8STRING && kind != V_ASN1_PRINTABLESTRING &&
            kind != V_ASN1_IA5STRING && kind != V_ASN1_BMPSTRING)
            fail(QUENZ_PKI_ERR_UNSUPPORTED);
        const unsigned char* p = value;
        qp::asn1_type_ptr any(d2i_ASN1_TYPE(nullptr, &p, static_cast<long>(length)));
        ERR_clear_error();
        if (!any || p != value + length) fail(QUENZ_PKI_ERR_MALFORMED);
        const int type = any->type;
        const bool directory = type == V_ASN1_UTF8STRING || type == V_ASN1_PRINTABLESTRING ||
                               type == V_ASN1_IA5STRING || type == V_ASN1_BMPSTRING ||
                               type == V_ASN1_T61STRING;
        // The bytes 0C 02 68 69, a UTF8String "hi", pass with kind 0 or V_ASN1_UTF8STRING and fail
        // with V_ASN1_IA5STRING. The check also protects the union read that follows: asn1_string
        // is the right member only for string types.
        if (kind == 0 ? !directory : type != kind) fail(QUENZ_PKI_ERR_MALFORMED);
        unsigned char* utf8 = nullptr;
        const int n = ASN1_STRING_to_UTF8(&utf8, any->value.asn1_string);
        ERR_clear_error();
        if (n < 0) fail(QUENZ_PKI_ERR_MALFORMED);
        // OpenSSL allocated this buffer, so it is released the OpenSSL way on leaving the scope;
        // the caller's text is made from s.
        qp::ossl_mem_ptr<unsigned char> owned(utf8);
        // Built from the byte count, so a NUL inside the value does not cut the text short, and
        // text_length can then exceed what strlen reports.
        std::string s(reinterpret_cast<char*>(utf8), static_cast<size_t>(n));
        put_text_bytes(reinterpret_cast<unsigned char**>(text), text_length, s);
        return QUENZ_PKI_OK;
    });
}

QUENZ_PrivKey_Handle_st* QuenzPKICertGetCertKeyPair(QUENZ_CERT_st* cert, int search_flags, int usage,
                                                    const char* pin) {
    return handle_call(__func__, [&] {
        QUENZ_CERT_st& c = live_cert(cert);
        auto kp = find_keypair(c, search_flags, usage);
        // The PIN goes to the device holding the key before a handle is made. Null and empty both
        // skip this step.
        if (pin != nullptr && *pin != '\0') kp->device()->authorize_key_use(pin);
        return new_keypair_handle(std::move(kp));
    });
}

int QuenzPKICertSetCertKeyPair(QUENZ_CERT_st* cert, QUENZ_PrivKey_Handle_st* keypair) {
    return int_call(__func__, [&] {
        QUENZ_CERT_st& c = live_cert(cert);
        // A null key pair detaches whatever was attached before.
        if (keypair == nullptr) {
            qp::cert_set_attached(&c, nullptr, nullptr);
            return QUENZ_PKI_OK;
        }
        QUENZ_PrivKey_Handle_st& kp = live(keypair);
        // The certificate is given a reference of its own together with the function that releases
        // it, so it does not use up the caller's handle.
        qp::cert_set_attached(&c, ref(&kp), &release_attached_keypair);
        return QUENZ_PKI_OK;
    });
}

int QuenzPKISelectCert(const char* type, const char* condition, QUENZ_CERT_st** out) {
    preset(out);
    return int_call(__func__, [&] {
        if (out == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        std::vector<condition_clause> clauses, more;
        if (!type_clauses(type != nullptr ? type : "", &clauses)) fail(QUENZ_PKI_ERR_UNSUPPORTED);
        if (condition != nullptr && !parse_condition(condition, &more)) fail(QUENZ_PKI_ERR_UNSUPPORTED);
        // Clauses from the type and from the condition are joined into one list; a null condition
        // adds none.
        clauses.insert(clauses.end(), more.begin(), more.end());
        *out = select_certificate(clauses, select_index_from_environment());
        return QUENZ_PKI_OK;
    });
}
