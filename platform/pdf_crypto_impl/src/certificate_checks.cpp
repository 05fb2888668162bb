// The certificate checks of levels 1 to 4.
#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <climits>
#include <memory>

#include "gm_sm2.h"
#include "revocation.h"
#include "store_paths.h"
#include "time_text.h"
#include "trust_cache.h"
#include "verifier_internal.h"

namespace quenz::pdf_crypto {
namespace {

// Clearing ASN1_STRFLGS_ESC_MSB from the RFC 2253 flags leaves bytes above 127 unescaped, so a
// name in UTF-8 stays readable in the message. A failure gives "?" instead of an error, since the
// text only fills out a message.
std::string name_text(const X509_NAME* name) {
    platform::bio_ptr bio(BIO_new(BIO_s_mem()));
    if (!bio || X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) < 0)
        return "?";
    char* data = nullptr;
    // The memory BIO keeps ownership of the bytes and does not end them with a null, so they are
    // copied by length while bio is alive.
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(n));
}

}  // namespace

x509_ptr decode_certificate(const uint8_t* der, size_t length) {
    if (der == nullptr || length == 0 || length > static_cast<size_t>(LONG_MAX)) return nullptr;
    const unsigned char* p = der;
    x509_ptr cert(d2i_X509(nullptr, &p, static_cast<long>(length)));
    ERR_clear_error();
    // d2i_X509 moves p past what it read, so p must land exactly on the end: a certificate
    // followed by even one extra byte is refused.
    if (!cert || p != der + length || !platform::attach_sm2_id(cert.get())) return nullptr;
    return cert;
}

std::vector<uint8_t> certificate_der(X509* cert) {
    unsigned char* buf = nullptr;
    // Given a null buffer, i2d_X509 allocates the output itself, hence the OPENSSL_free after the
    // copy.
    const int n = i2d_X509(cert, &buf);
    if (n <= 0) fail(kSignerCertificate, "signer certificate cannot be encoded");
    std::vector<uint8_t> der(buf, buf + n);
    OPENSSL_free(buf);
    return der;
}

// Both ends of the period count as valid. A date that cannot be read fails just like an expired
// certificate.
void check_validity(X509* cert, int64_t at, const char* role) {
    int64_t from = 0, to = 0;
    if (!platform::asn1_time_seconds(X509_get0_notBefore(cert), &from) ||
        !platform::asn1_time_seconds(X509_get0_notAfter(cert), &to) || at < from || at > to)
        fail(kCertificateTime,
             format_text("%s not valid at %s", role, platform::format_utc_text(at).c_str()));
}

void check_key_usage(X509* cert) {
    // Without the extension every use is allowed.
    const uint32_t usage = X509_get_key_usage(cert);
    ERR_clear_error();
    if (usage == UINT32_MAX) return;
    // Either bit is enough. A usage of 0x06 (certificate and CRL signing) masked with 0xC0 gives 0
    // and fails.
    if ((usage & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)) == 0)
        fail(kKeyUsage, "key usage of the signer certificate does not allow signatures");
}

// The trust snapshot is held to the end of the function because both the store and the CRLs used
// below belong to it.
void check_chain(X509* cert, const std::vector<x509_ptr>& untrusted, int64_t at, bool check_crls) {
    const std::shared_ptr<const trust_snapshot> trust = handler_trust().get(platform::default_trust_dir());
    // The stack borrows the certificates.
    std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> extra(
        sk_X509_new_null(), [](STACK_OF(X509) * s) { sk_X509_free(s); });
    if (!extra) fail(kNoMemory, "out of memory");
    for (const auto& x : untrusted)
        if (!sk_X509_push(extra.get(), x.get())) fail(kNoMemory, "out of memory");
    platform::x509_store_ctx_ptr ctx(X509_STORE_CTX_new());
    if (!ctx || X509_STORE_CTX_init(ctx.get(), trust->store.get(), cert, extra.get()) != 1)
        fail(kNoMemory, "out of memory");
    // The chain is judged at the given time instead of the current one.
    X509_VERIFY_PARAM_set_time(X509_STORE_CTX_get0_param(ctx.get()), static_cast<time_t>(at));
    const int ok = X509_verify_cert(ctx.get());
    const int err = X509_STORE_CTX_get_error(ctx.get());
    ERR_clear_error();
    if (ok != 1)
        fail(kTrust, std::string("certificate chain not trusted: ") + X509_verify_cert_error_string(err));
    if (check_crls) {
        // Every certificate below the anchor; the anchor itself is trusted
        // as it is.
        STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(ctx.get());
        // The chain runs from the signer up, so entry i + 1 is the issuer of entry i. With three
        // certificates, 0 and 1 are checked; a chain of one is not checked at all.
        for (int i = 0; i + 1 < sk_X509_num(chain); ++i) {
            X509* c = sk_X509_value(chain, i);
            const platform::revocation_status r =
                platform::check_revocation(c, sk_X509_value(chain, i + 1), trust->material.crls, at);
            if (r.status == platform::revocation_status::revoked) fail(kRevoked, "certificate revoked");
            // An unknown status stops the verification as a revoked one does, under its own code.
            if (r.status == platform::revocation_status::unknown)
                fail(kRevocationUnknown,
                     "revocation status unknown (no CRL for " + name_text(X509_get_issuer_name(c)) + ")");
        }
    }
}

}  // namespace quenz::pdf_crypto
