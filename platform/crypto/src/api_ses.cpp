// Electronic seals: decoding and checking seal structures, and building
// seal signatures over a document digest.
#include <openssl/err.h>
#include <openssl/x509.h>

#include "api_export.h"
#include "cert_object.h"
#include "edge.h"
#include "gm_sm2.h"
#include "handles.h"
#include "ses_structures.h"
#include "signer_key.h"
#include "stub_clock.h"
#include "time_text.h"

using namespace quenz::pki;
namespace qp = quenz::platform;
namespace ses = quenz::platform::ses;

namespace {

// Shared entry for the stamp functions: the handle goes through live() before its decoded seal is
// touched. The reference points into the handle itself, so it must not be used after
// QuenzPKISESFreeStamp.
const ses::seal& seal_of(QUENZ_PKI_SES_STAMP_st* stamp) {
    return live(stamp).seal;
}

// A text and a byte string handed out together: both, or neither when
// memory runs out.
void put_text_and_bytes(char** text_out, const std::string& text, unsigned char** bytes_out,
                        unsigned int* length, const std::vector<uint8_t>& bytes) {
    // The text copy stays in a local until the byte copy has also succeeded. Storing it in
    // *text_out earlier would leave the caller holding a pointer that the catch block below has
    // already freed.
    char* copy = lib_text(text);
    try {
        put_bytes(bytes_out, length, bytes);
    } catch (...) {
        std::free(copy);
        throw;
    }
    *text_out = copy;
}

// Turns caller text into the 64-bit time value compared with seal periods and certificate dates.
// Null and unparsable text get the same error, so callers need no null check of their own.
int64_t time_of(const char* text) {
    int64_t t = 0;
    if (text == nullptr || !qp::parse_utc_text(text, &t)) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
    return t;
}

// notBefore <= t <= notAfter of a DER certificate; false when it cannot be
// read.
bool certificate_valid_at(const std::vector<uint8_t>& der, int64_t t) {
    // d2i_X509 advances the pointer it is given, so it gets a local copy.
    const unsigned char* p = der.data();
    qp::x509_ptr x(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    // A failed parse leaves entries in OpenSSL's error queue. They are dropped here because the
    // outcome is reported through the return value alone.
    ERR_clear_error();
    int64_t from = 0, to = 0;
    // The order matters: x is tested first, so the date getters are not reached with a null
    // certificate. Both ends of the period count as valid.
    return x && qp::asn1_time_seconds(X509_get0_notBefore(x.get()), &from) &&
           qp::asn1_time_seconds(X509_get0_notAfter(x.get()), &to) && from <= t && t <= to;
}

// Bounds-checked access for the indexed getters. With two entries, 0 and 1 are accepted while 2
// and -1 fail with NOT_FOUND; an empty list refuses every index.
template <class T>
const T& at(const std::vector<T>& v, int index) {
    // The sign is tested before the cast, because a negative int turns into a huge size_t.
    if (index < 0 || static_cast<size_t>(index) >= v.size()) fail(QUENZ_PKI_ERR_NOT_FOUND);
    return v[static_cast<size_t>(index)];
}

}  // namespace

// ---- seal structures ---------------------------------------------------------

QUENZ_PKI_SES_STAMP_st* QuenzPKISESStampDecode(const void* bytes, unsigned int length) {
    return handle_call(__func__, [&] {
        if (bytes == nullptr || length == 0) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        // The unique_ptr owns the new handle until decoding succeeds, so a malformed seal leaves
        // nothing allocated. After release() the caller owns it and gives it back through
        // QuenzPKISESFreeStamp.
        auto stamp = std::make_unique<QUENZ_PKI_SES_STAMP_st>();
        if (!ses::decode_seal(static_cast<const uint8_t*>(bytes), length, &stamp->seal))
            fail(QUENZ_PKI_ERR_MALFORMED);
        return stamp.release();
    });
}

int QuenzPKISESFreeStamp(QUENZ_PKI_SES_STAMP_st* stamp) {
    return free_handle(__func__, stamp);
}

int QuenzPKISESStampGetFormat(QUENZ_PKI_SES_STAMP_st* stamp) {
    return value_call(__func__, 0, true, [&] { return seal_of(stamp).format; });
}

// Checks run in a fixed order and the first failure decides the code: maker signature, then the
// seal's own period, then the maker certificate's period. The caller supplies the time; the
// library clock is not consulted.
int QuenzPKISESStampVerify(QUENZ_PKI_SES_STAMP_st* stamp, const char* time) {
    return int_call(__func__, [&] {
        const ses::seal& s = seal_of(stamp);
        const int64_t t = time_of(time);
        if (ses::verify_maker_signature(s) != 1) fail(QUENZ_PKI_ERR_BAD_SIGNATURE);
        // Both ends are inclusive, as in certificate_valid_at: a time equal to valid_start or
        // valid_end passes.
        if (t < s.valid_start || t > s.valid_end) fail(QUENZ_PKI_ERR_SEAL_TIME);
        if (!certificate_valid_at(s.maker_certificate, t)) fail(QUENZ_PKI_ERR_CERT_TIME);
        return QUENZ_PKI_OK;
    });
}

int QuenzPKISESStampGetCertListType(QUENZ_PKI_SES_STAMP_st* stamp) {
    return value_call(__func__, -1, false, [&] { return seal_of(stamp).cert_list_type; });
}

// Valid indexes for QuenzPKISESStampGetCert run from 0 to this count minus one. Certificate
// digests are a separate list with a count of its own.
int QuenzPKISESStampGetCertCount(QUENZ_PKI_SES_STAMP_st* stamp) {
    return value_call(__func__, 0, true,
                      [&] { return static_cast<int>(seal_of(stamp).certificates.size()); });
}

QUENZ_CERT_st* QuenzPKISESStampGetCert(QUENZ_PKI_SES_STAMP_st* stamp, int index) {
    return handle_call(__func__, [&] {
        // The reference points into the stamp's own list, so the DER is parsed without copying it
        // first.
        const std::vector<uint8_t>& der = at(seal_of(stamp).certificates, index);
        QUENZ_CERT_st* cert = nullptr;
        const int rc = qp::cert_from_der(der.data(), der.size(), &cert);
        // The code from cert_from_der is passed on unchanged, so its values must stay usable as
        // library error codes.
        if (rc != qp::kCertOk) fail(rc);
        return cert;
    });
}

int QuenzPKISESStampGetCertDigestCount(QUENZ_PKI_SES_STAMP_st* stamp) {
    return value_call(__func__, 0, true, [&] { return static_cast<int>(seal_of(stamp).digests.size()); });
}

int QuenzPKISESStampGetCertDigest(QUENZ_PKI_SES_STAMP_st* stamp, int index, char** alg_name,
                                  unsigned char** digest, unsigned int* length) {
    // Runs ahead of the guarded body, so the outputs are preset even when the handle, the index or
    // a pointer is then refused.
    preset(alg_name, digest, length);
    return int_call(__func__, [&] {
        // The index is looked up before the output pointers are tested, so a bad index reports
        // NOT_FOUND even when an output is null as well.
        const ses::cert_digest& d = at(seal_of(stamp).digests, index);
        if (alg_name == nullptr || digest == nullptr || length == nullptr)
            fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        put_text_and_bytes(alg_name, d.name, digest, length, d.value);
        return QUENZ_PKI_OK;
    });
}

int QuenzPKISESStampGetPicture(QUENZ_PKI_SES_STAMP_st* stamp, char** type, unsigned char** picture,
                               unsigned int* length, int* width, int* height) {
    preset(type, picture, length, width, height);
    return int_call(__func__, [&] {
        const ses::seal& s = seal_of(stamp);
        if (type == nullptr || picture == nullptr || length == nullptr || width == nullptr ||
            height == nullptr)
            fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        // The sizes are range-checked before being narrowed to int: 2147483647 passes, 2147483648
        // is refused. Doing this ahead of the copies means a refused seal has allocated nothing
        // for the caller.
        if (s.width_mm < 0 || s.width_mm > INT32_MAX || s.height_mm < 0 || s.height_mm > INT32_MAX)
            fail(QUENZ_PKI_ERR_MALFORMED);
        put_text_and_bytes(type, s.picture_type, picture, length, s.picture);
        *width = static_cast<int>(s.width_mm);
        *height = static_cast<int>(s.height_mm);
        return QUENZ_PKI_OK;
    });
}

// ---- seal signatures ------------------------------------------------------------

QUENZ_PKI_SES_SEAL_st* QuenzPKISESNewSeal(int kind) {
    // The kind chosen here fixes the layout for the builder's whole life: QuenzPKISESSealSetStamp
    // compares it with the seal's format, and both encoding steps of QuenzPKISESSealSign receive
    // it.
    return handle_call(__func__, [&] {
        if (kind != QUENZ_PKI_SES_FORMAT_V4 && kind != QUENZ_PKI_SES_FORMAT_2014)
            fail(QUENZ_PKI_ERR_UNSUPPORTED);
        auto seal = std::make_unique<QUENZ_PKI_SES_SEAL_st>();
        seal->format = kind;
        return seal.release();
    });
}

int QuenzPKISESSealSetStamp(QUENZ_PKI_SES_SEAL_st* seal, QUENZ_PKI_SES_STAMP_st* stamp) {
    return int_call(__func__, [&] {
        QUENZ_PKI_SES_SEAL_st& b = live(seal);
        const ses::seal& s = seal_of(stamp);
        // A signature of one layout embeds a seal of the same layout.
        if (s.format != b.format) fail(QUENZ_PKI_ERR_UNSUPPORTED);
        // The seal is copied into the builder, so later signing does not depend on the stamp
        // handle. A second call replaces the earlier seal.
        b.stamp = s;
        b.has_stamp = true;
        return QUENZ_PKI_OK;
    });
}

int QuenzPKISESSealSetTime(QUENZ_PKI_SES_SEAL_st* seal, const char* time) {
    return int_call(__func__, [&] {
        QUENZ_PKI_SES_SEAL_st& b = live(seal);
        // time_of throws on bad text before the assignment takes place, so a refused call keeps
        // the time set earlier.
        b.time = time_of(time);
        b.has_time = true;
        return QUENZ_PKI_OK;
    });
}

// Tells the caller which digest to compute for QuenzPKISESSealSetDataHash before signing with the
// given algorithm.
int QuenzPKISESSealGetHashAlgorithmFromSignAlgorithm(int sign_alg) {
    return value_call(__func__, -1, false, [&] {
        switch (sign_alg) {
            case QUENZ_PKI_SIGN_ALG_SM2:
                return QUENZ_PKI_HASH_SM3;
            case QUENZ_PKI_SIGN_ALG_RSA:
                return QUENZ_PKI_HASH_SHA256;
            default:
                fail(QUENZ_PKI_ERR_UNSUPPORTED);
        }
    });
}
int QuenzPKISESSealSetDataHash(QUENZ_PKI_SES_SEAL_st* seal, const unsigned char* digest,
                               unsigned int length) {
    return int_call(__func__, [&] {
        QUENZ_PKI_SES_SEAL_st& b = live(seal);
        // An empty digest must be refused, since QuenzPKISESSealSign reads an empty data_hash as
        // "not set". The upper limit is OpenSSL's largest digest, 64 bytes; the length is not
        // compared with a particular hash algorithm.
        if (digest == nullptr || length == 0 || length > EVP_MAX_MD_SIZE)
            fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        b.data_hash.assign(digest, digest + length);
        return QUENZ_PKI_OK;
    });
}

int QuenzPKISESSealSetProperty(QUENZ_PKI_SES_SEAL_st* seal, const char* property) {
    return int_call(__func__, [&] {
        QUENZ_PKI_SES_SEAL_st& b = live(seal);
        if (property == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        // The cast is needed where char is signed: byte 0xE4 would read as -28 and pass the
        // comparison. The whole text is checked before anything is stored, so a refusal keeps the
        // earlier property.
        for (const char* p = property; *p != '\0'; ++p)
            if (static_cast<unsigned char>(*p) > 0x7F) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);  // IA5String
        b.property = property;
        // A flag of its own is kept because an empty property is a valid value and could not be
        // told from a missing one.
        b.has_property = true;
        return QUENZ_PKI_OK;
    });
}

// Encodes the part to be signed, signs it with the key found for the certificate, then wraps both
// into the final DER. The builder is not changed, so it can sign again or have single values
// replaced between calls.
int QuenzPKISESSealSign(QUENZ_PKI_SES_SEAL_st* seal, QUENZ_CERT_st* cert, int sign_alg, int flags,
                        unsigned char** out, unsigned int* length) {
    preset(out, length);
    return int_call(__func__, [&] {
        QUENZ_PKI_SES_SEAL_st& b = live(seal);
        QUENZ_CERT_st& c = live_cert(cert);
        if (out == nullptr || length == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        if (flags != 0) fail(QUENZ_PKI_ERR_UNSUPPORTED);
        // The four setters may be called in any order, but each must have succeeded once before
        // this point.
        if (!b.has_stamp || !b.has_time || b.data_hash.empty() || !b.has_property)
            fail(QUENZ_PKI_ERR_OUT_OF_ORDER);
        EVP_PKEY* cert_key = X509_get0_pubkey(c.x509);
        ERR_clear_error();
        // The requested algorithm acts as a cross-check on the certificate's key: asking for SM2
        // with an RSA certificate ends in UNSUPPORTED. The algorithm written into the structure is
        // derived from the signing key further down.
        const bool fits = (sign_alg == QUENZ_PKI_SIGN_ALG_SM2 && qp::is_sm2_key(cert_key)) ||
                          (sign_alg == QUENZ_PKI_SIGN_ALG_RSA && qp::is_rsa_key(cert_key));
        if (!fits) fail(QUENZ_PKI_ERR_UNSUPPORTED);
        // Checked before the private key is looked up, so a certificate the seal does not list
        // fails without a key search.
        if (!ses::seal_lists_certificate(b.stamp, c.der)) fail(QUENZ_PKI_ERR_SIGNER_NOT_IN_SEAL);
        // No PIN reaches this call: a device that needs one is used through
        // a key pair attached with the PIN, or after a login (else -10).
        signer_key signer = find_signer_key(c, nullptr);
        const std::string algorithm = ses::sign_algorithm_for(signer.key.get());
        // The signature covers the seal's DER, the time, the data hash, the property, the signer
        // certificate and the algorithm. Changing one of these means encoding and signing again.
        const ses::bytes to_sign =
            ses::encode_to_sign(b.format, b.stamp.der, b.time, b.data_hash, b.property, c.der, algorithm);
        if (to_sign.empty()) fail(QUENZ_PKI_ERR_FAILURE);
        ses::bytes signature;
        if (!ses::sign_for_algorithm(signer.key.get(), to_sign.data(), to_sign.size(), &signature))
            fail(QUENZ_PKI_ERR_FAILURE);
        // The exact bytes that were signed are passed on for embedding. Encoding them a second
        // time could yield different bytes, and the signature would no longer match.
        const ses::bytes der = ses::encode_seal_signature(b.format, to_sign, c.der, algorithm, signature);
        if (der.empty()) fail(QUENZ_PKI_ERR_FAILURE);
        put_bytes(out, length, der);
        return QUENZ_PKI_OK;
    });
}

int QuenzPKISESFreeSeal(QUENZ_PKI_SES_SEAL_st* seal) {
    return free_handle(__func__, seal);
}
