/*
 * Completes one signature field and signs it. The signing time and the picture go into the field
 * first, then the library's signing call runs with a context that the callback works from. The
 * picture is either the stamp data itself or comes out of a seal structure, which must first
 * verify and list the signer. The first step that fails ends the work with its answer code, and
 * what earlier steps put into the field is not taken back here.
 */
#include "fields/seal_field.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "fields/ses_stamp_check.h"
#include "log.h"
#include "quenz_util.h"
#include "signers/pin_check.h"
#include "signers/sign_callbacks.h"

namespace quenz::app::seal {

namespace {

// Makes a deleter type out of a C release function, so a unique_ptr can own a library object.
// unique_ptr does not call it for a null pointer.
template <auto Release>
struct release_with {
    template <class P>
    void operator()(P* p) const noexcept {
        Release(p);
    }
};
using time_ptr = std::unique_ptr<QUENZ_TIME, release_with<quenz_time_free>>;
using stamp_ptr = std::unique_ptr<QUENZ_PKI_SES_STAMP_st, release_with<QuenzPKISESFreeStamp>>;
using crypto_memory = std::unique_ptr<unsigned char, release_with<QuenzPKICryptoFreeMemory>>;
using crypto_text = std::unique_ptr<char, release_with<QuenzPKICryptoFreeMemory>>;

// Success is 1 here, while the PDF library's calls answer 0 for success, so the two kinds of
// result must not be mixed up.
constexpr int kAnswerOk = 1;
constexpr int kAnswerFail = 0;
constexpr int kAnswerNoStream = -3;
constexpr int kAnswerSignFail = -13;
// The key device refused the signer's PIN, or needs one and none was given.
constexpr int kAnswerPinRefused = -2;
// The input ended before the bytes it was parsed from: it was shortened
// while it was sealed.
constexpr int kAnswerInputChanged = -12;

// The picture goes under N (the normal appearance).
constexpr int kNormalAppearance = QUENZ_PDF_AP_NORMAL;

// Entry "M" of the signature: the signing time as a PDF date in UTC.
int _set_signing_time(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, const QUENZ_TIME* time) {
    call_stack_tracer tracer("_set_signing_time");
    char utc[16];
    if (!format_utc_time(time, utc)) {
        SEAL_ERROR("get now fail");
        return kAnswerFail;
    }
    // Large enough: "D:" and at most 15 characters from utc, with the closing NUL, take 18 bytes.
    char text[32];
    std::snprintf(text, sizeof text, "D:%s", utc);
    SEAL_VERBOSE("signing time : %s", text);
    // This function's reference to the string is dropped on return, whether or not the field took
    // the value.
    object_ptr value(QuenzPdfNewUTF8LiteralString(file, nullptr, text));
    if (!value) {
        SEAL_ERROR("QuenzPdfNewUTF8LiteralString fail");
        return kAnswerFail;
    }
    const int rc = QuenzPdfSignatureFieldAddValue(file, field, "M", value.get());
    if (rc != 0) {
        SEAL_ERROR("QuenzPdfSignatureFieldAddValue fail, error : %d", rc);
        return kAnswerFail;
    }
    return kAnswerOk;
}

}  // namespace

int _set_bitmap_ap(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, const unsigned char* picture,
                   unsigned long length) {
    call_stack_tracer tracer("_set_bitmap_ap");
    input_stream_ptr stream(QuenzPdfNewMemoryInputStream(picture, 0, length, 1));
    if (!stream) {
        SEAL_ERROR("QuenzPdfNewMemoryInputStream fail");
        return kAnswerNoStream;
    }
    QuenzPdfObject_st* appearance = nullptr;
    const int rc =
        QuenzPdfSignatureFieldSetBitmapAP(file, field, kNormalAppearance, nullptr, stream.get(), &appearance);
    // The stream reads the caller's picture bytes and is needed only for the call above, so it
    // goes before the result is examined.
    stream.reset();
    // The field keeps its own reference to the appearance.
    object_ptr appearance_owner(appearance);
    if (rc != 0) {
        SEAL_ERROR("QuenzPdfSignatureFieldSetBitmapAP fail, error : %d", rc);
        return kAnswerFail;
    }
    return kAnswerOk;
}

int _sign_in_signature_field(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                             const std::string& sub_filter, int stamp_type, const std::string& stamp_data,
                             QUENZ_CERT_st* signer, const char* pin) {
    call_stack_tracer tracer("_sign_in_signature_field");
    // One moment for the signing time, the seal structure's check and the
    // seal signature.
    time_ptr now(quenz_time_nowutctime());
    if (!now) {
        SEAL_ERROR("get now fail");
        return kAnswerFail;
    }
    int rc = _set_signing_time(file, field, now.get());
    if (rc != kAnswerOk) return rc;

    // Lives outside the branch because the signing context points to it later. For a plain picture
    // it stays null, and the context then carries no seal structure.
    stamp_ptr stamp;
    const auto* bytes = reinterpret_cast<const unsigned char*>(stamp_data.data());
    // Type 1 is a bare picture; any other value is decoded as a seal structure.
    if (stamp_type == 1) {
        rc = _set_bitmap_ap(file, field, bytes, stamp_data.size());
        if (rc != kAnswerOk) return rc;
    } else {
        stamp.reset(QuenzPKISESStampDecode(bytes, static_cast<unsigned int>(stamp_data.size())));
        if (!stamp) {
            SEAL_ERROR("QuenzPKISESStampDecode fail, error : %d", QuenzPKIGetLastError());
            return kAnswerFail;
        }
        // The structure is verified before its signer list is consulted, so a list from a
        // structure that fails is never used. The check logs its own reasons, unlike a signer that
        // is simply not listed, which is logged below.
        if (!_verify_ses_stamp(stamp.get(), now.get())) return kAnswerFail;
        if (!_check_cert_in_ses_stamp(stamp.get(), signer)) {
            SEAL_ERROR("the signer certificate is not listed in the seal");
            return kAnswerFail;
        }
        char* type = nullptr;
        unsigned char* picture = nullptr;
        unsigned int picture_length = 0;
        int width = 0, height = 0;
        rc = QuenzPKISESStampGetPicture(stamp.get(), &type, &picture, &picture_length, &width, &height);
        // Both buffers get owners before the result is tested, so a failed call cannot leak what
        // it had already handed out.
        crypto_text type_owner(type);
        crypto_memory picture_owner(picture);
        if (rc != QUENZ_PKI_OK) {
            SEAL_ERROR("QuenzPKISESStampGetPicture fail, error : %d", rc);
            return kAnswerFail;
        }
        // The picture's type is not needed. The picture itself must stay until the appearance has
        // been set from it.
        type_owner.reset();
        rc = _set_bitmap_ap(file, field, picture, picture_length);
        if (rc != kAnswerOk) return rc;
    }

    SignContext_st context;
    // The context borrows the signer, the stamp and the time, so they must outlive the signing
    // call; the local owners above see to that for the last two.
    context.certificate = signer;
    context.stamp = stamp.get();
    context.time = now.get();
    // A missing PIN and an empty one look the same to the callback.
    context.pin = pin != nullptr ? pin : "";
    uint64_t offset = 0;
    rc = QuenzPdfSignatureFieldSign(file, field, &context, _sign_callback, sub_filter.c_str(),
                                    kMaxSignatureLength, &offset);
    if (rc != 0) {
        SEAL_ERROR("QuenzPdfSignatureFieldSign fail, error : %d", rc);
        // Looked at before the library's own code, because a refused PIN would otherwise be
        // answered as a general signing failure.
        if (_is_pin_refusal(context.refusal)) {
            _log_pin_refusal(context.refusal, context.refusal_reason);
            return kAnswerPinRefused;
        }
        if (rc == QUENZ_PDF_E_COPY_SHORT || rc == QUENZ_PDF_E_END_OF_STREAM) {
            SEAL_ERROR("the input ended before the bytes it was parsed from: it changed while it was sealed");
            return kAnswerInputChanged;
        }
        return kAnswerSignFail;
    }
    return kAnswerOk;
}

}  // namespace quenz::app::seal
