/*
 * Decides whether a decoded seal structure may be used at a given moment and by a given signer.
 * One check has the library verify the structure at that time. The other walks its signer list,
 * which holds either certificates or digests of them, and stops at the first match; a digest is
 * compared with the signer's thumbprint under the algorithm the entry names. Errors and plain
 * mismatches both come back as false, and only the log can tell them apart.
 */
#include "fields/ses_stamp_check.h"

#include <cstring>
#include <memory>

#include "log.h"
#include "signers/sign_callbacks.h"

namespace quenz::app::seal {

namespace {

template <auto Release>
struct release_with {
    template <class P>
    void operator()(P* p) const noexcept {
        Release(p);
    }
};
using cert_ptr = std::unique_ptr<QUENZ_CERT_st, release_with<QuenzPKICertFreeCert>>;
using crypto_memory = std::unique_ptr<unsigned char, release_with<QuenzPKICryptoFreeMemory>>;
using crypto_text = std::unique_ptr<char, release_with<QuenzPKICryptoFreeMemory>>;

const char* crypto_message(int code) {
    return QuenzPKIGetErrorMsg(code);
}

bool _check_cert_hash(QUENZ_CERT_st* signer, const char* name, const unsigned char* digest,
                      unsigned int length) {
    call_stack_tracer tracer("_check_cert_hash");
    const int hash = ses_digest_hash_id(name);
    // An algorithm missing from the table makes the entry a mismatch, without a log line, and the
    // caller goes on to the next one.
    if (hash == 0) return false;
    unsigned char* thumbprint = nullptr;
    unsigned int thumbprint_length = 0;
    const int rc = QuenzPKICertGetCertHashAttribute(signer, QUENZ_PKI_CERT_ATTR_THUMBPRINT, hash, &thumbprint,
                                                    &thumbprint_length);
    crypto_memory owned(thumbprint);
    if (rc != QUENZ_PKI_OK) {
        SEAL_ERROR("Unable to get cert thumbprint, because: %s(%d).", crypto_message(rc), rc);
        return false;
    }
    // Lengths are compared first, so memcmp never reads past the shorter buffer: a 20-byte digest
    // against a 32-byte thumbprint is refused without looking at the bytes.
    return thumbprint_length == length && (length == 0 || std::memcmp(thumbprint, digest, length) == 0);
}

}  // namespace

bool _verify_ses_stamp(QUENZ_PKI_SES_STAMP_st* stamp, const QUENZ_TIME* time) {
    call_stack_tracer tracer("_verify_ses_stamp");
    const int format = QuenzPKISESStampGetFormat(stamp);
    if (format != QUENZ_PKI_SES_FORMAT_V4) {
        SEAL_ERROR("Error ses stamp format");
        return false;
    }
    char utc[16];
    if (!format_utc_time(time, utc)) {
        SEAL_ERROR("get now fail");
        return false;
    }
    // Judged at the time passed in and not at the current clock, so the caller can use one moment
    // for this check and for the signature.
    const int rc = QuenzPKISESStampVerify(stamp, utc);
    if (rc != QUENZ_PKI_OK) {
        SEAL_ERROR("ses stamp verify fail, because: %s(%d).", crypto_message(rc), rc);
        return false;
    }
    return true;
}

int ses_digest_hash_id(const char* name) {
    if (name == nullptr) return 0;
    struct row {
        const char* name;
        int hash;
    };
    // 0 is the answer for an unknown name, so a hash id added here must not be 0. Case counts:
    // "sha256" is not found.
    static const row kNames[] = {
        {"SM3", QUENZ_PKI_HASH_SM3},
        {"1.2.156.10197.1.401", QUENZ_PKI_HASH_SM3},
        {"SHA-256", QUENZ_PKI_HASH_SHA256},
        {"SHA256", QUENZ_PKI_HASH_SHA256},
        {"2.16.840.1.101.3.4.2.1", QUENZ_PKI_HASH_SHA256},
        {"SHA-1", QUENZ_PKI_HASH_SHA1},
        {"SHA1", QUENZ_PKI_HASH_SHA1},
        {"1.3.14.3.2.26", QUENZ_PKI_HASH_SHA1},
    };
    for (const row& r : kNames)
        if (std::strcmp(name, r.name) == 0) return r.hash;
    return 0;
}

bool _check_cert_in_ses_stamp(QUENZ_PKI_SES_STAMP_st* stamp, QUENZ_CERT_st* signer) {
    call_stack_tracer tracer("_check_cert_in_ses_stamp");
    const int type = QuenzPKISESStampGetCertListType(stamp);
    if (type == -1) {
        // The error code is fetched at once, before another library call could replace it.
        const int code = QuenzPKIGetLastError();
        SEAL_ERROR("get cert list type fail, because: %s(%d).", crypto_message(code), code);
        return false;
    }
    SEAL_VERBOSE("ses stamp cert list type : %d", type);
    if (type == QUENZ_PKI_SES_CERT_LIST_CERTS) {
        const int count = QuenzPKISESStampGetCertCount(stamp);
        for (int i = 0; i < count; ++i) {
            cert_ptr listed(QuenzPKISESStampGetCert(stamp, i));
            // One unreadable entry does not end the search: if entry 0 fails and entry 1 is the
            // signer, the answer is still true.
            if (!listed) continue;
            // The comparison answers with a status code, so equality is QUENZ_PKI_OK and not a
            // plain true.
            if (QuenzPKICertEqual(listed.get(), signer) == QUENZ_PKI_OK) return true;
        }
        return false;
    }
    if (type == QUENZ_PKI_SES_CERT_LIST_DIGESTS) {
        const int count = QuenzPKISESStampGetCertDigestCount(stamp);
        for (int i = 0; i < count; ++i) {
            char* name = nullptr;
            unsigned char* digest = nullptr;
            unsigned int length = 0;
            if (QuenzPKISESStampGetCertDigest(stamp, i, &name, &digest, &length) != QUENZ_PKI_OK) {
                // The owners do not exist yet at this point, so whatever a failed call handed out
                // is freed by hand before the next entry.
                QuenzPKICryptoFreeMemory(name);
                QuenzPKICryptoFreeMemory(digest);
                continue;
            }
            // Owned per entry: both buffers are released at the end of each round, also when a
            // match returns early.
            crypto_text name_owner(name);
            crypto_memory digest_owner(digest);
            if (_check_cert_hash(signer, name, digest, length)) return true;
        }
        return false;
    }
    // A list of any other type matches no signer.
    return false;
}

}  // namespace quenz::app::seal
