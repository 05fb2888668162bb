// Detached signed data (CMS), streamed: SignInit builds the signer, every
// SignUpdate feeds content through the CMS data BIO, SignFinal signs and
// hands out the whole DER (the earlier pieces are empty).
//
// SM2 needs more than OpenSSL 3.0's CMS code does by itself: the signer
// context gets the GM identity and the SignerInfo the SM2 signature
// algorithm. Every signature carries signingTime from the library's clock
// and, when asked, the ESS signing-certificate-v2 attribute.
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/ess.h>
#include <openssl/x509.h>

#include <algorithm>

#include "api_export.h"
#include "digests.h"
#include "edge.h"
#include "gm_sm2.h"
#include "handles.h"
#include "signer_key.h"
#include "stub_clock.h"
#include "time_text.h"

using namespace quenz::pki;
namespace qp = quenz::platform;

namespace {

using builder = QUENZ_PKI_SIGNED_DATA_st;

// The SM2 signature algorithm of GM/T 0010 SignerInfos.
constexpr char kOidSm2Sign[] = "1.2.156.10197.1.301.1";

// Gives back what the builder owns. Each pointer is nulled after its release, so a second call
// finds nothing left to free. BIO_free_all is used because CMS_dataInit returns a chain of BIOs,
// not a single one.
void release(builder& b) {
    BIO_free_all(b.content);
    b.content = nullptr;
    CMS_ContentInfo_free(b.cms);
    b.cms = nullptr;
    EVP_PKEY_free(b.key);
    b.key = nullptr;
    if (b.cert != nullptr) qp::cert_unref(b.cert);
    b.cert = nullptr;
}

// Gate for the setters: settings may change until SignInit moves the stage on. After that the CMS
// structure has been built from them, and a late change would have no effect on it.
builder& preparing(QUENZ_PKI_SIGNED_DATA_st* h) {
    builder& b = live(h);
    if (b.stage != builder::state::preparing) fail(QUENZ_PKI_ERR_OUT_OF_ORDER);
    return b;
}

// Empties OpenSSL's error queue before throwing, so that stale entries are not mistaken for the
// result of a later call on the same thread.
[[noreturn]] void openssl_failed(int code = QUENZ_PKI_ERR_FAILURE) {
    ERR_clear_error();
    fail(code);
}

// Adds the time as a signed attribute, so the signature covers it. It has to be in place before
// CMS_dataFinal, which adds a system-clock time when none is found. The add1 call copies the
// value, and t is freed on return.
void add_signing_time(CMS_SignerInfo* si) {
    qp::asn1_time_ptr t(ASN1_TIME_new());
    if (!t || !qp::set_asn1_time(t.get(), qp::stub_now().seconds)) openssl_failed(QUENZ_PKI_ERR_NO_MEMORY);
    if (CMS_signed_add1_attr_by_NID(si, NID_pkcs9_signingTime, t->type, t.get(), -1) != 1) openssl_failed();
}

// Binds the signer certificate into the signed attributes by its hash, using the digest chosen
// through the SIGNING_CERT_V2 attribute. The structure is encoded to DER first, because the
// attribute call takes a ready-made SEQUENCE.
void add_signing_certificate_v2(CMS_SignerInfo* si, X509* cert, int hash_alg) {
    const EVP_MD* md = digest_for_id(hash_alg);
    if (md == nullptr) fail(QUENZ_PKI_ERR_UNSUPPORTED);
    ESS_SIGNING_CERT_V2* ess = OSSL_ESS_signing_cert_v2_new_init(md, cert, nullptr, 0);
    if (ess == nullptr) openssl_failed();
    unsigned char* der = nullptr;
    // With a null output pointer i2d allocates the buffer itself. It is handed to an owner below
    // because the attribute call keeps its own copy.
    const int len = i2d_ESS_SIGNING_CERT_V2(ess, &der);
    ESS_SIGNING_CERT_V2_free(ess);
    if (len <= 0) openssl_failed();
    qp::ossl_mem_ptr<unsigned char> owned(der);
    if (CMS_signed_add1_attr_by_NID(si, NID_id_smime_aa_signingCertificateV2, V_ASN1_SEQUENCE, der, len) != 1)
        openssl_failed();
}

// Builds the CMS structure in a required order: content info, signer, SM2 adjustments, signed
// attributes, extra certificates, and last the BIO that takes the content. A failure may leave
// b.cms partly built; release() frees it with the handle.
void begin_signing(builder& b) {
    if (b.cert == nullptr || b.key == nullptr) fail(QUENZ_PKI_ERR_OUT_OF_ORDER);
    const bool sm2 = qp::is_sm2_key(b.key);
    int algorithm = b.sign_algorithm;
    // Zero means no algorithm was chosen, so it follows from the key. An elliptic-curve key that
    // is not SM2 defaults to RSA here and is then refused by the check below, as it is not an RSA
    // key either.
    if (algorithm == 0) algorithm = sm2 ? QUENZ_PKI_SIGN_ALG_SM2 : QUENZ_PKI_SIGN_ALG_RSA;
    // The algorithm must fit the key: an RSA certificate asked to sign
    // with SM2 fails instead of producing a mislabelled signature.
    if ((algorithm == QUENZ_PKI_SIGN_ALG_SM2 && !sm2) ||
        (algorithm == QUENZ_PKI_SIGN_ALG_RSA && !qp::is_rsa_key(b.key)))
        fail(QUENZ_PKI_ERR_UNSUPPORTED);
    const EVP_MD* md = sm2 ? EVP_sm3() : EVP_sha256();

    // CMS_PARTIAL and CMS_STREAM postpone the signature until CMS_dataFinal, after content has
    // been streamed. CMS_BINARY prevents line-ending translation, which would change the bytes
    // being hashed.
    unsigned int flags = CMS_PARTIAL | CMS_BINARY | CMS_STREAM;
    // With this flag the content is hashed but left out of the output; without it the output
    // carries the content as well.
    if (b.detached) flags |= CMS_DETACHED;
    b.cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, flags);
    if (b.cms == nullptr) openssl_failed();
    // CMS_KEY_PARAM makes OpenSSL create the signer's key context right away; the SM2 branch needs
    // it to set the identity before anything is signed. CMS_NOSMIMECAP leaves out the S/MIME
    // capabilities attribute.
    CMS_SignerInfo* si = CMS_add1_signer(b.cms, b.cert->x509, b.key, md,
                                         CMS_PARTIAL | CMS_BINARY | CMS_NOSMIMECAP | CMS_KEY_PARAM);
    if (si == nullptr) openssl_failed();
    if (sm2) {
        EVP_PKEY_CTX* pctx = CMS_SignerInfo_get0_pkey_ctx(si);
        // The SM2 identity is hashed in with the message, so signer and verifier must use the same
        // one. It has to be set before hashing starts.
        if (pctx == nullptr || EVP_PKEY_CTX_set1_id(pctx, qp::kSm2Id, qp::kSm2IdLength) <= 0)
            openssl_failed();
        X509_ALGOR* signature_alg = nullptr;
        // Yields a pointer into the SignerInfo, so writing through it changes the structure itself
        // and it must not be freed.
        CMS_SignerInfo_get0_algs(si, nullptr, nullptr, nullptr, &signature_alg);
        ASN1_OBJECT* oid = OBJ_txt2obj(kOidSm2Sign, 1);
        if (signature_alg == nullptr || oid == nullptr ||
            X509_ALGOR_set0(signature_alg, oid, V_ASN1_UNDEF, nullptr) != 1) {
            // X509_ALGOR_set0 takes over the OID only when it succeeds. On the failure paths it
            // still belongs to this function; freeing null is harmless.
            ASN1_OBJECT_free(oid);
            openssl_failed();
        }
    }
    add_signing_time(si);
    if (b.signing_cert_hash != 0) add_signing_certificate_v2(si, b.cert->x509, b.signing_cert_hash);
    for (const auto& der : b.chain) {
        const unsigned char* p = der.data();
        // The parsed certificate is released at the end of each round, because CMS_add1_cert takes
        // a reference of its own.
        qp::x509_ptr extra(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
        if (!extra) continue;  // an unreadable chain file leaves the chain shorter
        if (CMS_add1_cert(b.cms, extra.get()) != 1) ERR_clear_error();  // duplicates are refused
    }
    // Comes after the signer was added, because the BIO chain gets its digest filters from the
    // digest algorithms registered in the structure. Content written before that would not be
    // hashed.
    b.content = CMS_dataInit(b.cms, nullptr);
    if (b.content == nullptr) openssl_failed();
    ERR_clear_error();
}

// Marks the builder unusable after a failure in the middle of signing (a
// call refused for its arguments or its order changes nothing).
template <class F>
int signing_step(const char* name, QUENZ_PKI_SIGNED_DATA_st* h, F&& f) {
    return int_call(name, [&] {
        builder& b = live(h);
        try {
            return f(b);
        } catch (const pki_error& e) {
            // The stage test keeps failures outside the signing stage from changing anything: a
            // builder still preparing stays configurable, and a finished one stays finished.
            if (b.stage == builder::state::signing && e.code != QUENZ_PKI_ERR_OUT_OF_ORDER &&
                e.code != QUENZ_PKI_ERR_INVALID_ARGUMENT)
                b.stage = builder::state::failed;
            throw;
        } catch (...) {
            if (b.stage == builder::state::signing) b.stage = builder::state::failed;
            throw;
        }
    });
}

}  // namespace

QUENZ_PKI_SIGNED_DATA_st* QuenzPKIMsgNewSignedData(int kind) {
    return handle_call(__func__, [&] {
        if (kind != QUENZ_PKI_MSG_SIGNING_BUILDER) fail(QUENZ_PKI_ERR_UNSUPPORTED);
        return new builder;
    });
}

int QuenzPKIMsgSignedDataSetIntegerAttribute(QUENZ_PKI_SIGNED_DATA_st* h, int attribute, int index,
                                             int value) {
    return int_call(__func__, [&] {
        builder& b = preparing(h);
        // Each case validates index and value before storing, so a refused call keeps the earlier
        // setting. DETACHED takes index -1, the other attributes index 0.
        switch (attribute) {
            case QUENZ_PKI_MSG_ATTR_DETACHED:
                if (index != -1) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
                if (value != 0 && value != 1) fail(QUENZ_PKI_ERR_UNSUPPORTED);
                b.detached = value == 1;
                break;
            case QUENZ_PKI_MSG_ATTR_SIGN_ALG:
                if (index != 0) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
                if (value != QUENZ_PKI_SIGN_ALG_SM2 && value != QUENZ_PKI_SIGN_ALG_RSA)
                    fail(QUENZ_PKI_ERR_UNSUPPORTED);
                // Not compared with the certificate's key here, since the certificate may be set
                // later. begin_signing makes that check.
                b.sign_algorithm = value;
                break;
            case QUENZ_PKI_MSG_ATTR_SIGNING_TIME:
                // signingTime is always added from the library's clock
                // (OpenSSL would add one from the system clock otherwise).
                if (index != 0) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
                if (value != 0) fail(QUENZ_PKI_ERR_UNSUPPORTED);
                break;
            case QUENZ_PKI_MSG_ATTR_SIGNING_CERT_V2:
                if (index != 0) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
                // Zero switches the attribute off; other values must name a digest known to
                // digest_for_id.
                if (value != 0 && digest_for_id(value) == nullptr) fail(QUENZ_PKI_ERR_UNSUPPORTED);
                b.signing_cert_hash = value;
                break;
            default:
                fail(QUENZ_PKI_ERR_UNSUPPORTED);
        }
        return QUENZ_PKI_OK;
    });
}

int QuenzPKIMsgSignedDataSetSignCert(QUENZ_PKI_SIGNED_DATA_st* h, QUENZ_CERT_st* cert, const char* pin) {
    return int_call(__func__, [&] {
        builder& b = preparing(h);
        QUENZ_CERT_st& c = live_cert(cert);
        // An empty PIN is treated like a missing one. The lookup comes before any change to the
        // builder, so when it fails the signer set earlier stays in place.
        signer_key found = find_signer_key(c, pin != nullptr && *pin != '\0' ? pin : nullptr);
        std::vector<std::vector<uint8_t>> chain;
        try {
            // The signer certificate is skipped because CMS_add1_signer already puts it into the
            // structure.
            for (auto& der : found.keypair->certificates_der())
                if (der != c.der) chain.push_back(std::move(der));
        } catch (const pki_error&) {
            chain.clear();  // the signer certificate alone still verifies
        }
        // Replaces an earlier signer as a unit: key, certificate reference and chain change
        // together, so that one signer's key is not paired with another's certificate.
        EVP_PKEY_free(b.key);
        b.key = found.key.release();
        if (b.cert != nullptr) qp::cert_unref(b.cert);
        b.cert = qp::cert_ref(&c);
        b.chain = std::move(chain);
        return QUENZ_PKI_OK;
    });
}

int QuenzPKIMsgSignedDataSignInit(QUENZ_PKI_SIGNED_DATA_st* h, unsigned char** out, unsigned int* length) {
    preset(out, length);
    return signing_step(__func__, h, [&](builder& b) {
        if (out == nullptr || length == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        // Tested while the stage is still preparing, so a caller who forgot the certificate can
        // set it and call again.
        if (b.stage != builder::state::preparing || b.cert == nullptr) fail(QUENZ_PKI_ERR_OUT_OF_ORDER);
        // The stage moves on before the work starts, so that signing_step marks the builder failed
        // if begin_signing stops halfway. A repeated init on a half-built structure would
        // overwrite pointers that still need freeing.
        b.stage = builder::state::signing;
        begin_signing(b);
        put_bytes(out, length, nullptr, 0);
        return QUENZ_PKI_OK;
    });
}

int QuenzPKIMsgSignedDataSignUpdate(QUENZ_PKI_SIGNED_DATA_st* h, const void* data, unsigned int length,
                                    unsigned char** out, unsigned int* out_length) {
    preset(out, out_length);
    return signing_step(__func__, h, [&](builder& b) {
        if ((data == nullptr && length > 0) || out == nullptr || out_length == nullptr)
            fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        if (b.stage != builder::state::signing) fail(QUENZ_PKI_ERR_OUT_OF_ORDER);
        const auto* p = static_cast<const unsigned char*>(data);
        for (unsigned int done = 0; done < length;) {
            // BIO_write takes an int length, so large input is split into pieces of at most
            // 1073741824 bytes. An input of 3000000000 bytes goes out as two full pieces and one
            // of 852516352. A zero length skips the loop.
            const unsigned int chunk = std::min(length - done, 1u << 30);
            if (BIO_write(b.content, p + done, static_cast<int>(chunk)) != static_cast<int>(chunk))
                openssl_failed();
            done += chunk;
        }
        put_bytes(out, out_length, nullptr, 0);
        return QUENZ_PKI_OK;
    });
}

int QuenzPKIMsgSignedDataSignFinal(QUENZ_PKI_SIGNED_DATA_st* h, unsigned char** out, unsigned int* length) {
    preset(out, length);
    return signing_step(__func__, h, [&](builder& b) {
        if (out == nullptr || length == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        if (b.stage != builder::state::signing) fail(QUENZ_PKI_ERR_OUT_OF_ORDER);
        // Takes the finished digests from the BIO chain and computes the signature over the signed
        // attributes.
        if (CMS_dataFinal(b.cms, b.content) != 1) openssl_failed();
        unsigned char* der = nullptr;
        const int n = i2d_CMS_ContentInfo(b.cms, &der);
        if (n <= 0) openssl_failed();
        qp::ossl_mem_ptr<unsigned char> owned(der);
        put_bytes(out, length, der, static_cast<size_t>(n));
        // Set last: if encoding or copying the result fails, the stage is still signing and
        // signing_step turns it into failed. A further SignFinal after success is out of order.
        b.stage = builder::state::finished;
        return QUENZ_PKI_OK;
    });
}

int QuenzPKIMsgFreeSignedData(QUENZ_PKI_SIGNED_DATA_st* h) {
    return free_handle(__func__, h, [](builder& b) { release(b); });
}
