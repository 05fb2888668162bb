/*
 * Answers questions about one certificate by passing its library handle to the library on each
 * call; nothing read is kept here. Every constructor ends in the one that takes a shared handle,
 * whether the handle was taken over, duplicated or decoded from bytes. Failures surface in two
 * ways: string attributes and extensions throw, while the other getters give a fallback value.
 * Buffers from the library sit in pki_buffer, so a throw releases them too.
 */
#include "quenz/crypto/certificate.h"

#include <climits>

#include "library_memory.h"
#include "quenz/crypto/exception.h"
#include "qvlog.h"

namespace quenz::crypto {

namespace {

// With a 64-bit unsigned long, a length of 4294967301 would be cast to 5 and only five bytes
// decoded; such lengths give a null handle instead.
std::shared_ptr<QUENZ_CERT_st> decode(const void* bytes, unsigned long length) {
    // A length the library cannot take would decode a prefix.
    if (length > UINT_MAX) return nullptr;
    return adopt_handle<QuenzPKICertFreeCert>(QuenzPKICertNewCert(bytes, static_cast<unsigned int>(length)));
}

}  // namespace

certificate::certificate(std::weak_ptr<keypair> parent, QUENZ_CERT_st* handle, bool dup)
    : certificate(std::move(parent), adopt_or_dup<QuenzPKICertFreeCert, QuenzPKICertDupCert>(handle, dup)) {}

// The parent stays empty, as this certificate was not loaded from a key pair.
certificate::certificate(QUENZ_CERT_st* handle, bool dup)
    : certificate({}, adopt_or_dup<QuenzPKICertFreeCert, QuenzPKICertDupCert>(handle, dup)) {}

certificate::certificate(std::weak_ptr<keypair> parent, std::shared_ptr<QUENZ_CERT_st> handle)
    : basic_object(std::move(handle)), parent_(std::move(parent)) {}

certificate::certificate(const void* bytes, const unsigned long& length)
    : certificate({}, decode(bytes, length)) {}

certificate::~certificate() = default;

std::string certificate::get_string_attribute(int id) const {
    pki_buffer<char> text;
    const int rc = QuenzPKICertGetCertStringAttribute(handle(), id, text.out());
    if (rc != QUENZ_PKI_OK) QUENZ_CRYPTO_THROW(rc);
    // Success with no text is an empty attribute; building a std::string from a null pointer would
    // be undefined.
    return text.get() != nullptr ? std::string(text.get()) : std::string();
}

std::string certificate::get_issuer() const {
    return get_string_attribute(QUENZ_PKI_CERT_ATTR_ISSUER);
}
std::string certificate::get_subject() const {
    return get_string_attribute(QUENZ_PKI_CERT_ATTR_SUBJECT);
}
std::string certificate::get_dn() const {
    return get_string_attribute(QUENZ_PKI_CERT_ATTR_DN);
}
std::string certificate::get_o() const {
    return get_string_attribute(QUENZ_PKI_CERT_ATTR_O);
}
std::string certificate::get_cn() const {
    return get_string_attribute(QUENZ_PKI_CERT_ATTR_CN);
}
std::string certificate::get_validity_start() const {
    return get_string_attribute(QUENZ_PKI_CERT_ATTR_NOT_BEFORE);
}
std::string certificate::get_validity_end() const {
    return get_string_attribute(QUENZ_PKI_CERT_ATTR_NOT_AFTER);
}
std::string certificate::get_sn() const {
    return get_string_attribute(QUENZ_PKI_CERT_ATTR_SERIAL);
}

// A failed read gives 1 and neither throws nor logs, so get_bits() answers 1 bit in that case.
int certificate::get_int_attribute(int id) const {
    int value = 0;
    return QuenzPKICertGetCertIntegerAttribute(handle(), id, &value) == QUENZ_PKI_OK ? value : 1;
}

int certificate::get_bits() const {
    return get_int_attribute(QUENZ_PKI_CERT_ATTR_KEY_BITS);
}

// A check that cannot be made counts as not valid, and is logged.
bool certificate::is_validity() const {
    int value = 0;
    const int rc = QuenzPKICertGetCertIntegerAttribute(handle(), QUENZ_PKI_CERT_ATTR_VALID_NOW, &value);
    if (rc != QUENZ_PKI_OK) {
        QVLOG_WARN("QuenzPKICertGetCertIntegerAttribute fail, error(%d) : %s", rc, QuenzPKIGetErrorMsg(rc));
        return false;
    }
    return value != 0;
}

// Only 1 is a match. Any other answer, error codes included, reads as false, so is_rsa() and
// is_sm2() can both be false.
bool certificate::is_rsa() const {
    return QuenzPKICertMatch(handle(), "Algorithm='RSA'") == 1;
}
bool certificate::is_sm2() const {
    return QuenzPKICertMatch(handle(), "Algorithm='SM2'") == 1;
}
bool certificate::is_sign() const {
    return QuenzPKICertMatch(handle(), "CertType='Signature'") == 1;
}
bool certificate::is_enc() const {
    return QuenzPKICertMatch(handle(), "CertType='Encrypt'") == 1;
}

bool certificate::equals(const certificate& other) const {
    // Two null handles are equal here, without asking the library.
    if (this == &other || handle() == other.handle()) return true;
    return QuenzPKICertEqual(handle(), other.handle()) == 1;
}

std::string certificate::get_encode(encode_format_t format) const {
    pki_buffer<unsigned char> bytes;
    unsigned int length = 0;
    if (QuenzPKICertGetCertEncode(handle(), format, bytes.out(), &length) != QUENZ_PKI_OK)
        return std::string();
    return bytes.bytes(length);
}

std::string certificate::get_extension(std::string oid, int kind) const {
    int critical = 0;
    pki_buffer<unsigned char> value;
    unsigned int value_length = 0;
    // The raw value is found by OID first, then decoded as `kind`. `value` must live until the
    // decoding call has read it; `critical` is an output of the call that is not passed on.
    int rc = QuenzPKICertFindExtension(handle(), oid.c_str(), &critical, value.out(), &value_length);
    if (rc != QUENZ_PKI_OK) QUENZ_CRYPTO_THROW(rc);
    pki_buffer<char> text;
    unsigned int text_length = 0;
    rc = QuenzPKIDecodeStringExtension(kind, value.get(), value_length, text.out(), &text_length);
    if (rc != QUENZ_PKI_OK) QUENZ_CRYPTO_THROW(rc);
    return text.bytes(text_length);
}

}  // namespace quenz::crypto
