/*
 * Produces the signature bytes that the PDF library asks for during signing. _sign_callback picks
 * the path: with a stamp in the context, the byte ranges are hashed and the digest is signed as an
 * electronic seal; otherwise the sub filter selects signed data, whose builder takes the ranges
 * block by block and emits output along the way. Both paths read through stream_range and look up
 * the signer's key pair before they sign. *signature_length holds the room on entry and the used
 * length on success; a failure leaves it unchanged.
 */
#include "signers/sign_callbacks.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "log.h"

namespace quenz::app::seal {

namespace {

constexpr int kBuilderSigning = QUENZ_PKI_MSG_SIGNING_BUILDER;
constexpr int kSesFormat = QUENZ_PKI_SES_FORMAT_V4;
constexpr char kSealProperty[] = "sign pdf";

// The release function is part of the type, so the deleter has no state and each pointer knows its
// matching library call. unique_ptr skips the deleter for null, so an output that was never filled
// in can be owned as well.
template <auto Release>
struct release_with {
    template <class P>
    void operator()(P* p) const noexcept {
        Release(p);
    }
};
using signed_data_ptr = std::unique_ptr<QUENZ_PKI_SIGNED_DATA_st, release_with<QuenzPKIMsgFreeSignedData>>;
using seal_ptr = std::unique_ptr<QUENZ_PKI_SES_SEAL_st, release_with<QuenzPKISESFreeSeal>>;
using hash_ptr = std::unique_ptr<QUENZ_PKI_HASH_HANDLE_st, release_with<QuenzPKICryptoFreeHash>>;
using crypto_memory = std::unique_ptr<unsigned char, release_with<QuenzPKICryptoFreeMemory>>;

const char* crypto_message(int code) {
    return QuenzPKIGetErrorMsg(code);
}
// For calls that report failure by returning null and so give no code of their own. Call it
// straight after the failure, before another library call can replace the last error.
const char* last_crypto_message() {
    return QuenzPKIGetErrorMsg(QuenzPKIGetLastError());
}

// Feeds [offset, offset + length) of the stream to `feed` in blocks.
template <class Feed>
int stream_range(const char* who, QuenzPdfInputStream_st* stream, std::uint64_t offset, std::uint64_t length,
                 Feed&& feed) {
    // The seek happens once; the reads below then continue from the stream's position, so `feed`
    // must not move the stream. `who` puts the calling function's name into the log lines.
    int rc = QuenzPdfInputStreamSeek(stream, offset);
    if (rc != 0) {
        SEAL_LOG_AS(who, QVLOG_LEVEL_ERROR, "QuenzPdfInputStreamSeek fail, error : %d", rc);
        return rc;
    }
    // Small ranges get a buffer of their own length, larger ones a full block. A range of 600 KiB
    // is read as 256, 256 and 88 KiB. An empty range allocates one byte, skips the loop and
    // answers 0.
    const std::uint32_t size = length < kSignBlockSize ? static_cast<std::uint32_t>(length) : kSignBlockSize;
    std::unique_ptr<unsigned char[]> block(new unsigned char[size != 0 ? size : 1]);
    std::uint64_t left = length;
    while (left != 0) {
        const std::uint32_t n = left < size ? static_cast<std::uint32_t>(left) : size;
        rc = QuenzPdfInputStreamReadN(stream, block.get(), n);
        if (rc != 0) {
            SEAL_LOG_AS(who, QVLOG_LEVEL_ERROR, "QuenzPdfInputStreamReadN fail, error : %d", rc);
            return rc;
        }
        // A nonzero answer from `feed` stops the streaming and goes back to the caller unchanged,
        // which is how kSignNoRoom and kSignRefused get out of the lambdas below.
        rc = feed(block.get(), n);
        if (rc != 0) return rc;
        left -= n;
    }
    return 0;
}

// Streams one range into the signed-data builder and appends what it emits
// at `position` of the signature buffer.
int _signed_data_update(QUENZ_PKI_SIGNED_DATA_st* builder, QuenzPdfInputStream_st* stream,
                        std::uint64_t offset, std::uint64_t length, std::uint32_t position,
                        std::uint8_t* signature, std::uint32_t capacity, std::uint32_t* new_position) {
    // The running write position, shared by the blocks of this range through the lambda's
    // reference capture. It never exceeds `capacity`, provided `position` did not.
    std::uint32_t at = position;
    const int rc = stream_range(
        "_signed_data_update", stream, offset, length, [&](const unsigned char* block, std::uint32_t n) {
            unsigned char* out = nullptr;
            unsigned int out_length = 0;
            const int r = QuenzPKIMsgSignedDataSignUpdate(builder, block, n, &out, &out_length);
            // Takes ownership before the result is tested, so the refusal and no-room returns
            // release the piece too.
            crypto_memory owned(out);
            if (r != QUENZ_PKI_OK) {
                SEAL_LOG_AS("_signed_data_update", QVLOG_LEVEL_ERROR,
                            "QuenzPKIMsgSignedDataSignUpdate fail, because: %s(%d).", crypto_message(r), r);
                return kSignRefused;
            }
            // Written as a subtraction because `at + out_length` could wrap around; `at` is at
            // most `capacity`, so the difference cannot. With capacity 100 and at 90, a piece of
            // 20 bytes is refused since 10 < 20.
            if (capacity - at < out_length) return kSignNoRoom;
            // The builder may emit nothing for a block, and then `out` can still be null, which
            // memcpy must not be given.
            if (out_length != 0) std::memcpy(signature + at, out, out_length);
            at += out_length;
            return 0;
        });
    // The caller's position moves only when the whole range went through.
    if (rc != 0) return rc;
    *new_position = at;
    return 0;
}

// The digest counterpart of _signed_data_update: hashing gives no output per block, so there is no
// buffer to track, and the caller fetches the digest once all ranges are in.
int _hash_update(QUENZ_PKI_HASH_HANDLE_st* hash, QuenzPdfInputStream_st* stream, std::uint64_t offset,
                 std::uint64_t length) {
    return stream_range(
        "_hash_update", stream, offset, length, [&](const unsigned char* block, std::uint32_t n) {
            const int r = QuenzPKICryptoHashUpdate(hash, block, n);
            if (r != QUENZ_PKI_OK) {
                SEAL_LOG_AS("_hash_update", QVLOG_LEVEL_ERROR,
                            "QuenzPKICryptoHashUpdate fail, because: %s(%d).", crypto_message(r), r);
                return kSignRefused;
            }
            return 0;
        });
}

}  // namespace

bool format_utc_time(const QUENZ_TIME* time, char (&text)[16]) {
    const int year = quenz_time_getyear(time), month = quenz_time_getmonth(time),
              day = quenz_time_getday(time);
    const int hour = quenz_time_gethour(time), minute = quenz_time_getminute(time),
              second = quenz_time_getsecond(time);
    // The checks also bound the text: four year digits, five pairs and the Z make 15 characters,
    // which with the terminator fill `text` exactly. Second 60 is let through for a leap second.
    // On false, `text` is left unwritten.
    if (year < 0 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 60)
        return false;
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02dZ", year, month, day, hour, minute, second);
    return true;
}

// Any answer other than QUENZ_PKI_OK counts as no match, so a failing match call also ends in -1.
int _get_crypto_sign_algo(QUENZ_CERT_st* certificate) {
    int algo = -1;
    if (QuenzPKICertMatch(certificate, "Algorithm='SM2'") == QUENZ_PKI_OK)
        algo = QUENZ_PKI_SIGN_ALG_SM2;
    else if (QuenzPKICertMatch(certificate, "Algorithm='RSA'") == QUENZ_PKI_OK)
        algo = QUENZ_PKI_SIGN_ALG_RSA;
    SEAL_VERBOSE("algo : %d", algo);
    return algo;
}

void _note_refusal(SignContext_st* context, int code) noexcept {
    context->refusal = code;
    // Text longer than 255 characters is cut and still terminated. Passing it through "%s" keeps
    // percent signs in the library's message from being read as format directives.
    std::snprintf(context->refusal_reason, sizeof context->refusal_reason, "%s", crypto_message(code));
}

bool _search_cert_keyPair(QUENZ_CERT_st* certificate, const char* pin, int* code_out) {
    int ignored = 0;
    // Gives the failure paths one place to write to, whether or not the caller wants the code. It
    // is not touched on success.
    int& failure = code_out != nullptr ? *code_out : ignored;
    // An empty PIN is handed on as null, the same as no PIN at all.
    const char* given = (pin != nullptr && pin[0] != '\0') ? pin : nullptr;
    QUENZ_PrivKey_Handle_st* keypair =
        QuenzPKICertGetCertKeyPair(certificate, QUENZ_PKI_SEARCH_BY_CERT, QUENZ_PKI_USAGE_SIGN, given);
    if (keypair == nullptr) {
        // Only the two "no such key" codes lead to the second search, by public key; any other
        // code ends here.
        const int code = QuenzPKIGetLastError();
        // A refused PIN must not be tried a second time: each try counts
        // against the device's retry counter.
        if (code != QUENZ_PKI_ERR_NO_PRIVATE_KEY && code != QUENZ_PKI_ERR_NOT_FOUND) {
            SEAL_ERROR("key pair search fail, because: %s(%d).", crypto_message(code), code);
            failure = code;
            return false;
        }
        keypair =
            QuenzPKICertGetCertKeyPair(certificate, QUENZ_PKI_SEARCH_BY_PUBKEY, QUENZ_PKI_USAGE_SIGN, given);
    }
    if (keypair == nullptr) {
        const int code = QuenzPKIGetLastError();
        SEAL_WARN("no key pair for the signer certificate: %s(%d).", crypto_message(code), code);
        failure = code;
        return false;
    }
    const int rc = QuenzPKICertSetCertKeyPair(certificate, keypair);
    // Released before `rc` is looked at, so neither outcome leaks the handle.
    QuenzPKICryptoFreeKeypair(keypair);
    if (rc != QUENZ_PKI_OK) {
        SEAL_ERROR("QuenzPKICertSetCertKeyPair fail, because: %s(%d).", crypto_message(rc), rc);
        failure = rc;
        return false;
    }
    return true;
}

int _signed_data_callback(int gm, SignContext_st* context, QuenzPdfInputStream_st* stream,
                          const std::uint64_t* byte_range, std::uint32_t count, std::uint8_t* signature,
                          std::uint32_t* signature_length) {
    const std::uint32_t capacity = *signature_length;
    signed_data_ptr builder(QuenzPKIMsgNewSignedData(kBuilderSigning));
    if (!builder) {
        SEAL_ERROR("QuenzPKIMsgNewSignedData fail, because: %s.", last_crypto_message());
        return kSignRefused;
    }
    int rc = QuenzPKIMsgSignedDataSetIntegerAttribute(builder.get(), QUENZ_PKI_MSG_ATTR_DETACHED, -1, 1);
    if (rc != QUENZ_PKI_OK) {
        SEAL_ERROR("set attribute [detached] fail , because: %s(%d).", crypto_message(rc), rc);
        return kSignRefused;
    }
    // Without a key pair found here the builder looks for one itself.
    _search_cert_keyPair(context->certificate, nullptr);
    // An empty PIN becomes null here as well. This is where the PIN reaches the library on this
    // path, so a refusal is noted in the context for the seal to report.
    const char* pin = (context->pin != nullptr && context->pin[0] != '\0') ? context->pin : nullptr;
    rc = QuenzPKIMsgSignedDataSetSignCert(builder.get(), context->certificate, pin);
    if (rc != QUENZ_PKI_OK) {
        SEAL_ERROR("set sign cert fail , because: %s(%d).", crypto_message(rc), rc);
        _note_refusal(context, rc);
        return kSignRefused;
    }
    // The GM sub filter fixes SM2 without asking the certificate; for the others the certificate's
    // own key decides, so an SM2 certificate also signs with SM2 under the PKCS#7 and CAdES
    // filters.
    const int algo = gm != 0 ? QUENZ_PKI_SIGN_ALG_SM2 : _get_crypto_sign_algo(context->certificate);
    if (algo == -1) {
        SEAL_ERROR("get sign algo fail");
        return kSignRefused;
    }
    rc = QuenzPKIMsgSignedDataSetIntegerAttribute(builder.get(), QUENZ_PKI_MSG_ATTR_SIGN_ALG, 0, algo);
    if (rc != QUENZ_PKI_OK) {
        SEAL_ERROR("set attribute [sign algo] fail , because: %s(%d).", crypto_message(rc), rc);
        return kSignRefused;
    }
    rc = QuenzPKIMsgSignedDataSetIntegerAttribute(builder.get(), QUENZ_PKI_MSG_ATTR_SIGNING_TIME, 0, 0);
    if (rc != QUENZ_PKI_OK) {
        SEAL_ERROR("set attribute [use signing time] fail , because: %s(%d).", crypto_message(rc), rc);
        return kSignRefused;
    }
    // The certificate digest follows the signature algorithm: SM3 goes with SM2, SHA-256 with RSA.
    const int cert_hash = algo == QUENZ_PKI_SIGN_ALG_SM2 ? QUENZ_PKI_HASH_SM3 : QUENZ_PKI_HASH_SHA256;
    rc = QuenzPKIMsgSignedDataSetIntegerAttribute(builder.get(), QUENZ_PKI_MSG_ATTR_SIGNING_CERT_V2, 0,
                                                  cert_hash);
    if (rc != QUENZ_PKI_OK) {
        SEAL_ERROR("set attribute [SigningCertificateV2 hash algo] fail , because: %s(%d).",
                   crypto_message(rc), rc);
        return kSignRefused;
    }

    unsigned char* out = nullptr;
    unsigned int out_length = 0;
    rc = QuenzPKIMsgSignedDataSignInit(builder.get(), &out, &out_length);
    crypto_memory init_bytes(out);
    if (rc != QUENZ_PKI_OK) {
        SEAL_ERROR("QuenzPKIMsgSignedDataSignInit fail , because: %s(%d).", crypto_message(rc), rc);
        return kSignRefused;
    }
    // Nothing has been written yet, so the first piece is measured against the whole buffer. Later
    // pieces are appended behind it in the order the builder emits them.
    if (out_length > capacity) return kSignNoRoom;
    if (out_length != 0) std::memcpy(signature, out, out_length);
    std::uint32_t position = out_length;
    // Frees the first piece now instead of holding it while the document streams through.
    init_bytes.reset();

    // `count` is the number of values, not of pairs. For {0, 1000, 5000, 2000} it is 4, and bytes
    // 0-999 and 5000-6999 are signed while 1000-4999 stay out. A last value without a partner is
    // ignored.
    for (std::uint32_t i = 0; i + 1 < count; i += 2) {
        rc = _signed_data_update(builder.get(), stream, byte_range[i], byte_range[i + 1], position, signature,
                                 capacity, &position);
        if (rc != 0) return rc;
    }

    // `out` still points at the first piece, already freed. Without this reset, a final call that
    // fails before setting it would make final_bytes free that memory a second time.
    out = nullptr;
    out_length = 0;
    rc = QuenzPKIMsgSignedDataSignFinal(builder.get(), &out, &out_length);
    crypto_memory final_bytes(out);
    if (rc != QUENZ_PKI_OK) {
        SEAL_ERROR("QuenzPKIMsgSignedDataSignFinal fail , because: %s(%d).", crypto_message(rc), rc);
        return kSignRefused;
    }
    // `position` is within `capacity` after the checks so far, so the subtraction cannot wrap.
    if (capacity - position < out_length) return kSignNoRoom;
    if (out_length != 0) std::memcpy(signature + position, out, out_length);
    *signature_length = position + out_length;
    return 0;
}

int _ses_seal_callback(SignContext_st* context, QuenzPdfInputStream_st* stream,
                       const std::uint64_t* byte_range, std::uint32_t count, std::uint8_t* signature,
                       std::uint32_t* signature_length) {
    const std::uint32_t capacity = *signature_length;
    seal_ptr seal(QuenzPKISESNewSeal(kSesFormat));
    if (!seal) {
        SEAL_ERROR("QuenzPKISESNewSeal fail, because: %s.", last_crypto_message());
        return kSignNoSealBuilder;
    }
    int rc = QuenzPKISESSealSetStamp(seal.get(), context->stamp);
    if (rc != QUENZ_PKI_OK) {
        SEAL_ERROR("set stamp fail, because: %s(%d).", crypto_message(rc), rc);
        return kSignRefused;
    }
    char time_text[16];
    if (!format_utc_time(context->time, time_text)) {
        SEAL_ERROR("set time fail, because: %s(%d).", "bad time value", QUENZ_PKI_ERR_INVALID_ARGUMENT);
        return kSignRefused;
    }
    rc = QuenzPKISESSealSetTime(seal.get(), time_text);
    if (rc != QUENZ_PKI_OK) {
        SEAL_ERROR("set time fail, because: %s(%d).", crypto_message(rc), rc);
        return kSignRefused;
    }
    // The seal signature call takes no PIN: the key pair is attached to the
    // certificate here with the PIN, so a device that needs one can sign (and
    // one that refuses the PIN fails here, before the document is hashed).
    if (!_search_cert_keyPair(context->certificate, context->pin, &context->refusal)) {
        SEAL_ERROR("the signer's key pair is not available");
        return kSignRefused;
    }
    // Read from the certificate once and used twice: it determines the digest algorithm here and
    // is passed to the signing call at the end, so the two always agree.
    const int algo = _get_crypto_sign_algo(context->certificate);
    if (algo == -1) {
        SEAL_ERROR("get sign algo fail");
        return kSignRefused;
    }
    const int hash_algo = QuenzPKISESSealGetHashAlgorithmFromSignAlgorithm(algo);
    if (hash_algo == -1) {
        SEAL_ERROR("get hash algo fail");
        return kSignRefused;
    }
    unsigned char* digest = nullptr;
    unsigned int digest_length = 0;
    {
        // The inner scope releases the hash handle before the seal is signed. The digest is
        // declared outside because it has to outlive the handle.
        hash_ptr hash(QuenzPKICryptoGetHashHandle(hash_algo));
        if (!hash) {
            SEAL_ERROR("QuenzPKICryptoGetHashHandle fail, because: %s.", last_crypto_message());
            return kSignRefused;
        }
        for (std::uint32_t i = 0; i + 1 < count; i += 2) {
            rc = _hash_update(hash.get(), stream, byte_range[i], byte_range[i + 1]);
            if (rc != 0) return rc;
        }
        rc = QuenzPKICryptoHashFinal(hash.get(), &digest, &digest_length);
    }
    // Owns the digest before the check of `rc`, which still holds the result of the final hash
    // call.
    crypto_memory digest_owner(digest);
    if (rc != QUENZ_PKI_OK) {
        SEAL_ERROR("QuenzPKICryptoHashFinal fail, because: %s(%d).", crypto_message(rc), rc);
        return kSignRefused;
    }
    rc = QuenzPKISESSealSetDataHash(seal.get(), digest, digest_length);
    digest_owner.reset();
    if (rc != QUENZ_PKI_OK) {
        SEAL_ERROR("set hash data, because: %s(%d).", crypto_message(rc), rc);
        return kSignRefused;
    }
    rc = QuenzPKISESSealSetProperty(seal.get(), kSealProperty);
    if (rc != QUENZ_PKI_OK) {
        SEAL_ERROR("set property fail, because: %s(%d).", crypto_message(rc), rc);
        return kSignRefused;
    }
    unsigned char* out = nullptr;
    unsigned int out_length = 0;
    // Comes last because the stamp, time, data hash and property set above have to be in the seal
    // when it is signed.
    rc = QuenzPKISESSealSign(seal.get(), context->certificate, algo, 0, &out, &out_length);
    crypto_memory signed_bytes(out);
    if (rc != QUENZ_PKI_OK) {
        SEAL_ERROR("seal sign fail, because: %s(%d).", crypto_message(rc), rc);
        _note_refusal(context, rc);
        return kSignRefused;
    }
    // The seal arrives as one piece, so a single comparison with the full room is enough and no
    // position is kept.
    if (out_length > capacity) return kSignNoRoom;
    if (out_length != 0) std::memcpy(signature, out, out_length);
    *signature_length = out_length;
    return 0;
}

// The last parameter is left unnamed and unused: both signing functions take the available room
// from *signature_length.
int _sign_callback(void* user_data, QuenzPdfFile_st*, QuenzPdfSignatureField_st*, const char* sub_filter,
                   QuenzPdfInputStream_st* stream, const std::uint64_t* byte_range, std::uint32_t count,
                   std::uint8_t* signature, std::uint32_t* signature_length, std::uint32_t) noexcept {
    // Nothing may unwind through the PDF library.
    try {
        auto* context = static_cast<SignContext_st*>(user_data);
        if (context == nullptr || context->certificate == nullptr || stream == nullptr ||
            byte_range == nullptr || signature == nullptr || signature_length == nullptr) {
            SEAL_ERROR("signing callback called without its context");
            return kSignRefused;
        }
        // The stamp is tested before the sub filter, so a seal structure is signed as a seal
        // whatever the filter says, even when it is null.
        if (context->stamp != nullptr)
            return _ses_seal_callback(context, stream, byte_range, count, signature, signature_length);
        if (sub_filter != nullptr) {
            if (std::strcmp(sub_filter, "adbe.pkcs7.detached") == 0 ||
                std::strcmp(sub_filter, "ETSI.CAdES.detached") == 0)
                return _signed_data_callback(0, context, stream, byte_range, count, signature,
                                             signature_length);
            if (std::strcmp(sub_filter, "GM.sm2cms.detached") == 0)
                return _signed_data_callback(1, context, stream, byte_range, count, signature,
                                             signature_length);
        }
        SEAL_ERROR("unsupported sub filter : %s", sub_filter != nullptr ? sub_filter : "(null)");
        return kSignUnsupportedSubFilter;
    } catch (const std::bad_alloc&) {
        // bad_alloc derives from std::exception, so this handler must stay first to give memory
        // shortage its own code. The block buffer in stream_range is one allocation that can end
        // here.
        SEAL_ERROR("out of memory");
        return QUENZ_PDF_E_NO_MEMORY;
    } catch (const std::exception& e) {
        SEAL_ERROR("%s", e.what());
        return kSignRefused;
    } catch (...) {
        SEAL_ERROR("unknown exception");
        return kSignRefused;
    }
}

}  // namespace quenz::app::seal
