// Certificate path verification for TLS peers: trust anchors and
// intermediates given by the caller, CRLs from the trust directory (no
// network), an optional verification time and critical extensions the
// caller handles itself.
#include <openssl/err.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cctype>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "api_export.h"
#include "cert_object.h"
#include "edge.h"
#include "handles.h"
#include "revocation.h"
#include "store_paths.h"
#include "stub_clock.h"
#include "time_text.h"
#include "trust_store.h"

// Checks a peer's certificate path with OpenSSL and turns the outcome into a status of its own. A
// handle gathers anchors, intermediates, a time, options and ignored extension OIDs;
// QuenzPKICertVerify reads them and leaves them in place, so one handle can serve several checks.
// OpenSSL first builds and verifies the chain, with verify_callback ruling on unhandled critical
// extensions. Only a valid chain with a CRL option set goes on to the revocation check. Revocation
// details are heap memory that the caller gives back through QuenzPKICertFreeRevokedCert.
struct QUENZ_PKI_CERT_VERIFY_st {
    static constexpr uint32_t kMagic = 0x51564659;  // "QVFY"
    uint32_t magic = kMagic;
    quenz::platform::x509_store_ptr roots;
    // Each entry holds a reference of its own, since the stack built for a check merely borrows
    // the certificates.
    std::vector<quenz::platform::x509_ptr> intermediates;
    // While this is false, a check takes its time from stub_now and ignores the field below.
    bool has_time = false;
    int64_t time = 0;
    int option = 0;
    std::set<std::string> ignored_extensions;  // dotted OIDs
};

using namespace quenz::pki;
namespace qp = quenz::platform;

namespace {

constexpr int kKnownOptions = QUENZ_PKI_VERIFY_CRL_LEAF | QUENZ_PKI_VERIFY_CRL_ALL | QUENZ_PKI_VERIFY_STRICT;

// The last argument of OBJ_obj2txt forces dotted digits, so texts made here compare equal whether
// or not OpenSSL has a name for the OID. It returns the full length even when it cuts the text, so
// 128 or more means truncation and yields an empty string.
std::string oid_text(const ASN1_OBJECT* obj) {
    char buf[128];
    const int n = OBJ_obj2txt(buf, sizeof buf, obj, 1);
    return n > 0 && n < static_cast<int>(sizeof buf) ? std::string(buf) : std::string();
}

// "YYYYMMDDhhmmssZ" or "YYYYMMDDhhmmss.fZ" with 1 to 9 fraction digits
// (the fraction is below the resolution of certificate times).
bool parse_verify_time(const char* text, int64_t* out) {
    if (text == nullptr) return false;
    std::string s(text);
    const size_t dot = s.find('.');
    if (dot != std::string::npos) {
        // The dot must follow the 14 digits of date and time. Sizes run from 17 for one fraction
        // digit to 25 for nine: 20240102030405.25Z has 18 characters and is passed on as
        // 20240102030405Z.
        if (dot != 14 || s.size() < 17 || s.size() > 25 || s.back() != 'Z') return false;
        for (size_t i = dot + 1; i + 1 < s.size(); ++i)
            if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
        s = s.substr(0, 14) + "Z";
    } else if (s.size() != 15 || s.back() != 'Z') {
        return false;
    }
    return qp::parse_utc_text(s.c_str(), out);
}

// Accepts an unhandled critical extension only when every unhandled
// critical extension of the certificate is one the caller named.
int verify_callback(int ok, X509_STORE_CTX* ctx) {
    // Any other error keeps OpenSSL's own answer, so naming an extension cannot excuse a bad
    // signature or an expired certificate.
    if (ok || X509_STORE_CTX_get_error(ctx) != X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION) return ok;
    const auto* v = static_cast<const QUENZ_PKI_CERT_VERIFY_st*>(X509_STORE_CTX_get_app_data(ctx));
    X509* cert = X509_STORE_CTX_get_current_cert(ctx);
    if (v == nullptr || cert == nullptr) return 0;
    for (int i = 0; i < X509_get_ext_count(cert); ++i) {
        X509_EXTENSION* ext = X509_get_ext(cert, i);
        // OpenSSL raises this error once for a certificate, not once for each extension, so the
        // whole list is walked. One critical extension that neither OpenSSL nor the caller handles
        // is enough to refuse.
        if (!X509_EXTENSION_get_critical(ext) || X509_supported_extension(ext)) continue;
        if (v->ignored_extensions.count(oid_text(X509_EXTENSION_get_object(ext))) == 0) return 0;
    }
    return 1;
}

QUENZ_PKI_REVOKED_CERT_st* revocation_info(const qp::revocation_status& r) {
    // Zeroed memory leaves both text pointers null, so the handler below can free serial_number
    // whichever of the two texts failed.
    auto* info = static_cast<QUENZ_PKI_REVOKED_CERT_st*>(std::calloc(1, sizeof(QUENZ_PKI_REVOKED_CERT_st)));
    if (info == nullptr) fail(QUENZ_PKI_ERR_NO_MEMORY);
    info->reason = r.reason;
    try {
        info->serial_number = lib_text(r.serial_hex);
        info->revocation_time = lib_text(
            r.status == qp::revocation_status::revoked ? qp::format_utc_text(r.revoked_at) : std::string());
    } catch (...) {
        std::free(info->serial_number);
        std::free(info);
        throw;
    }
    return info;
}

}  // namespace

QUENZ_PKI_CERT_VERIFY_st* QuenzPKICertNewVerify(void) {
    return handle_call(__func__, [] {
        auto v = std::make_unique<QUENZ_PKI_CERT_VERIFY_st>();
        v->roots.reset(X509_STORE_new());
        if (!v->roots) fail(QUENZ_PKI_ERR_NO_MEMORY);
        return v.release();
    });
}

int QuenzPKICertVerifySetVerifyTime(QUENZ_PKI_CERT_VERIFY_st* ctx, const char* time) {
    return int_call(__func__, [&] {
        QUENZ_PKI_CERT_VERIFY_st& v = live(ctx);
        int64_t t = 0;
        // The text is parsed into a local first, so a bad one leaves an earlier time in force.
        if (!parse_verify_time(time, &t)) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        v.time = t;
        v.has_time = true;
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICertVerifySetOption(QUENZ_PKI_CERT_VERIFY_st* ctx, int option) {
    return int_call(__func__, [&] {
        QUENZ_PKI_CERT_VERIFY_st& v = live(ctx);
        if ((option & ~kKnownOptions) != 0) fail(QUENZ_PKI_ERR_UNSUPPORTED);
        // Replaces the earlier options instead of adding to them; a caller who wants two flags
        // must pass both in one call.
        v.option = option;
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICertVerifyAddRootCert(QUENZ_PKI_CERT_VERIFY_st* ctx, QUENZ_CERT_st* cert) {
    return int_call(__func__, [&] {
        QUENZ_PKI_CERT_VERIFY_st& v = live(ctx);
        QUENZ_CERT_st& c = live_cert(cert);
        if (X509_STORE_add_cert(v.roots.get(), c.x509) != 1) {
            // The reason has to be read before the queue is cleared, as it tells a repeated anchor
            // from a real failure.
            const unsigned long e = ERR_peek_last_error();
            ERR_clear_error();
            // The same anchor twice is no error.
            if (ERR_GET_REASON(e) != X509_R_CERT_ALREADY_IN_HASH_TABLE) fail(QUENZ_PKI_ERR_FAILURE);
        }
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICertVerifyAddCACert(QUENZ_PKI_CERT_VERIFY_st* ctx, QUENZ_CERT_st* cert) {
    return int_call(__func__, [&] {
        QUENZ_PKI_CERT_VERIFY_st& v = live(ctx);
        QUENZ_CERT_st& c = live_cert(cert);
        // The extra reference belongs to the vector entry, so the caller may free its certificate
        // handle before the check runs.
        if (X509_up_ref(c.x509) != 1) fail(QUENZ_PKI_ERR_FAILURE);
        v.intermediates.emplace_back(c.x509);
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICertVerifyAddIgnoreExtension(QUENZ_PKI_CERT_VERIFY_st* ctx, const char* oid) {
    return int_call(__func__, [&] {
        QUENZ_PKI_CERT_VERIFY_st& v = live(ctx);
        if (oid == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        // Only dotted digits are accepted here, not names such as keyUsage. Going through an
        // object and back gives the same spelling that verify_callback looks up.
        qp::asn1_object_ptr obj(OBJ_txt2obj(oid, 1));
        ERR_clear_error();
        if (!obj) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        v.ignored_extensions.insert(oid_text(obj.get()));
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICertVerify(QUENZ_PKI_CERT_VERIFY_st* ctx, QUENZ_CERT_st* cert, int* status,
                       QUENZ_PKI_REVOKED_CERT_st** revocation) {
    preset(revocation);
    // Set before anything can fail, so a caller who overlooks the return value does not read a
    // stale VALID.
    if (status != nullptr) *status = QUENZ_PKI_VERIFY_STATUS_INVALID;
    return int_call(__func__, [&] {
        QUENZ_PKI_CERT_VERIFY_st& v = live(ctx);
        QUENZ_CERT_st& c = live_cert(cert);
        if (status == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        const int64_t at = v.has_time ? v.time : qp::stub_now().seconds;

        STACK_OF(X509)* untrusted = sk_X509_new_null();
        if (untrusted == nullptr) fail(QUENZ_PKI_ERR_NO_MEMORY);
        // sk_X509_free drops the stack alone; the certificates in it still belong to the handle.
        // The owner is declared before the store context, so the stack outlives the context that
        // points to it.
        std::unique_ptr<STACK_OF(X509), void (*)(STACK_OF(X509)*)> untrusted_owner(
            untrusted, [](STACK_OF(X509) * s) { sk_X509_free(s); });
        for (const auto& x : v.intermediates)
            if (!sk_X509_push(untrusted, x.get())) fail(QUENZ_PKI_ERR_NO_MEMORY);
        qp::x509_store_ctx_ptr sctx(X509_STORE_CTX_new());
        if (!sctx || X509_STORE_CTX_init(sctx.get(), v.roots.get(), c.x509, untrusted) != 1)
            fail(QUENZ_PKI_ERR_NO_MEMORY);
        X509_STORE_CTX_set_app_data(sctx.get(), &v);
        X509_STORE_CTX_set_verify_cb(sctx.get(), &verify_callback);
        X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(sctx.get());
        // Sets the time OpenSSL tests validity periods against, in place of the system clock; the
        // same value is used for the revocation check below.
        X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(at));
        if (v.option & QUENZ_PKI_VERIFY_STRICT) X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_X509_STRICT);
        const int ok = X509_verify_cert(sctx.get());
        ERR_clear_error();
        // A rejected path is a result, not a failed call: the return value is QUENZ_PKI_OK and the
        // verdict is in status.
        if (ok != 1) {
            *status = QUENZ_PKI_VERIFY_STATUS_INVALID;
            return QUENZ_PKI_OK;
        }
        *status = QUENZ_PKI_VERIFY_STATUS_VALID;
        if ((v.option & (QUENZ_PKI_VERIFY_CRL_LEAF | QUENZ_PKI_VERIFY_CRL_ALL)) == 0) return QUENZ_PKI_OK;

        qp::trust_material trust;
        std::string error;
        // If the directory cannot be loaded, the check goes on with an empty CRL list rather than
        // failing the call.
        if (!qp::load_trust_dir(qp::default_trust_dir(), &trust, &error)) trust.crls.clear();
        STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(sctx.get());
        // The chain runs from the peer to its anchor, and each certificate is checked against the
        // next one as issuer. With peer, CA and root, CRL_ALL checks entries 0 and 1 and CRL_LEAF
        // entry 0. A chain of one has no issuer entry, so nothing is checked and the status stays
        // VALID.
        const int checked = (v.option & QUENZ_PKI_VERIFY_CRL_ALL) ? sk_X509_num(chain) - 1 : 1;
        for (int i = 0; i < checked && i + 1 < sk_X509_num(chain); ++i) {
            const qp::revocation_status r =
                qp::check_revocation(sk_X509_value(chain, i), sk_X509_value(chain, i + 1), trust.crls, at);
            // The first certificate that is not good settles the status, and those above it are
            // not looked at.
            if (r.status == qp::revocation_status::good) continue;
            *status = r.status == qp::revocation_status::revoked ? QUENZ_PKI_VERIFY_STATUS_REVOKED
                                                                 : QUENZ_PKI_VERIFY_STATUS_UNKNOWN;
            if (revocation != nullptr) *revocation = revocation_info(r);
            return QUENZ_PKI_OK;
        }
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICertFreeRevokedCert(QUENZ_PKI_REVOKED_CERT_st* revocation) {
    return int_call(__func__, [&] {
        if (revocation == nullptr) return QUENZ_PKI_OK;
        std::free(revocation->serial_number);
        std::free(revocation->revocation_time);
        std::free(revocation);
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICertFreeVerify(QUENZ_PKI_CERT_VERIFY_st* ctx) {
    return free_handle(__func__, ctx);
}
