/*
 * Reads a signature field's name, page, displayed rectangle, signed state and type once, at
 * construction, and keeps them as plain values for the getters. Verification runs later, on
 * request: it calls the library under the document's lock, copies the results out and records the
 * attempt. The signer's name, certificate and signing time change only when an attempt succeeds.
 * Where both locks are needed, the field's own is taken first and the document's inside it. The
 * signing time is kept as text and parsed each time a caller wants it as a date.
 */
#include "fields/quenz_pdf_field.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>

#include "app_seal_exception.h"
#include "edge.h"
#include "fields/certification.h"
#include "fields/field_rect.h"
#include "fields/page_size.h"
#include "log.h"
#include "verifiers/verify_handler.h"

namespace quenz::app::seal {

namespace {

using lock_t = qv::base::thread_safe_object::scoped_lock;
using pdf_text = quenz::pdf::library_block<char>;
using pdf_bytes = quenz::pdf::library_block<uint8_t>;

// Used for problems the constructor survives: the field is still built, with an empty name, no
// place or an unknown type.
#define FIELD_WARN(...) SEAL_LOG_AS("quenz_pdf_field", QVLOG_LEVEL_WARN, __VA_ARGS__)

const char* type_text(uint32_t kind) noexcept {
    switch (kind) {
        case QUENZ_PDF_FIELD_WIDGET:
            return "Widget Type";
        case QUENZ_PDF_FIELD_SIGANNOT:
            return "SigAnnot Type";
        default:
            return "Unknown Type";
    }
}

// Says where a verified time came from, for the success line that verify writes to the log.
const char* time_kind_text(int kind) noexcept {
    switch (kind) {
        case 1:
            return "now";
        case 2:
            return "signingTime";
        case 3:
            return "timestampTime";
        case 4:
            return "M";
        default:
            return "unknownTime";
    }
}

// A rectangle coordinate as the library writes it ("491.5", "-0.25"),
// read the same way in every process locale; 0 for anything else.
double coordinate(const char* text) noexcept {
    if (text == nullptr) return 0;
    const char* end = text + std::strlen(text);
    double value = 0;
    // Parsing stops at the first character that does not fit, so "12.5pt" gives 12.5. A leading
    // space or plus sign is not accepted, so "+3" gives 0.
    if (std::from_chars(text, end, value).ec != std::errc()) return 0;
    return value;
}

// Saturates where a plain cast would change the value: a page index of 3000000000 becomes
// 2147483647.
int clamp_int(long long value) noexcept {
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

}  // namespace

quenz_pdf_field::quenz_pdf_field(signature_field_ptr field, std::shared_ptr<pdf_document> document,
                                 int page_index)
    : basic_field(0), document_(std::move(document)), field_(std::move(field)) {
    // Both parameters have been moved from by now, so the body has to use the members.
    if (!document_ || !field_) THROW_APP_SEAL("get signature field name fail", kFail);
    // Held to the end of the constructor, because the library calls below work on the file shared
    // with the document's other fields.
    document_lock doc(document_->mutex());
    QuenzPdfFile_st* file = document_->get();
    QuenzPdfSignatureField_st* handle = field_.get();

    // The name, UTF-8 as stored, up to a NUL inside it. A field whose name
    // is missing or cannot be read (an encrypted string that does not
    // decrypt) has an empty name: it does not make the document's other
    // signatures unverifiable.
    {
        char* text = nullptr;
        uint32_t length = 0;
        const int rc = QuenzPdfSignatureFieldGetName(file, handle, &text, &length);
        // Takes the buffer over before the result is looked at, so that it is released on every
        // path, after name_ has made its copy.
        pdf_text owner(text);
        if (rc == 0 && text != nullptr) {
            // The length bounds the search, so the text need not end in a NUL: the five bytes of
            // "ab\0cd" give "ab".
            name_.assign(text, strnlen(text, length));
        } else if (rc == QUENZ_PDF_E_NOT_FOUND) {
            FIELD_WARN("signature field without a name");
        } else {
            // A success code that comes without text lands here too and is logged as error 0.
            FIELD_WARN("QuenzPdfSignatureFieldGetName fail, error : %d", rc);
        }
    }

    // Where it lies: the page (the library finds the page of a widget that
    // does not name it) and the rectangle, of the field or of its widget. A
    // field on no page is listed all the same; only its place is unknown.
    placed_ = true;
    // An index from the caller is taken as it is; only a negative one makes the library search for
    // the page.
    if (page_index >= 0) {
        page_ = page_index;
    } else {
        uint32_t index = 0;
        const int rc = QuenzPdfSignatureFieldGetPageNo(file, handle, &index);
        if (rc == 0) {
            page_ = clamp_int(index);
        } else {
            FIELD_WARN("QuenzPdfSignatureFieldGetPageNo fail, error : %d", rc);
            placed_ = false;
        }
    }

    field_rect rect;
    {
        char *left = nullptr, *bottom = nullptr, *right = nullptr, *top = nullptr;
        const int rc = QuenzPdfSignatureFieldGetRect(file, handle, &left, &bottom, &right, &top);
        // The owners keep the four texts alive while the raw pointers are parsed below, and
        // release them when the parsing failed as well.
        pdf_text l(left), b(bottom), r(right), t(top);
        if (rc == 0) {
            rect.left = coordinate(left);
            rect.bottom = coordinate(bottom);
            rect.right = coordinate(right);
            rect.top = coordinate(top);
        } else {
            FIELD_WARN("QuenzPdfSignatureFieldGetRect fail, error : %d", rc);
            // A known page does not help without a rectangle: the whole place is given up, and
            // page_ is set to -1 further down.
            placed_ = false;
        }
    }

    // The page is opened only to convert the rectangle into displayed coordinates, so a field
    // without a place never touches it.
    if (placed_) {
        QuenzPdfPage_st* page_handle = nullptr;
        // page_ cannot be negative here: it is either the caller's index, already tested, or an
        // unsigned number clamped to the int range.
        const int rc = QuenzPdfFileGetPage(file, static_cast<uint32_t>(page_), &page_handle);
        page_ptr page(page_handle);
        if (rc != 0 || !page) {
            SEAL_LOG_AS("_quenz_pdf_get_pdf_size", QVLOG_LEVEL_ERROR, "QuenzPdfFileGetPage fail, error : %d",
                        rc);
            THROW_APP_SEAL("get page size fail", kErrPage);
        }
        // Declared after the page, so it is released before the page is.
        object_ptr page_object(QuenzPdfPageGetObject(page.get()));
        if (!page_object) {
            SEAL_LOG_AS("_quenz_pdf_get_pdf_size", QVLOG_LEVEL_ERROR, "QuenzPdfPageGetObject fail");
            THROW_APP_SEAL("get pdf file root object fail", kErrPage);
        }
        const page_box box = _quenz_pdf_get_pdf_size(file, page_object.get());
        int64_t rotate = 0;
        // A rotation that cannot be read counts as none, and the field keeps its place.
        if (QuenzPdfPageGetRotate(file, page_object.get(), &rotate) != 0) rotate = 0;
        // Where the field shows on the displayed page: the frame callers place
        // seals in and draw fields in.
        const shown_rect shown = shown_rect_on_page(box, normalise_rotation(rotate), rect);
        x_ = clamp_int(shown.x);
        y_ = clamp_int(shown.y);
        width_ = clamp_int(shown.width);
        height_ = clamp_int(shown.height);
    } else {
        // The getters raise before they would return this value, so it shows only in the log lines
        // of verify.
        page_ = -1;
    }

    // Only an answer of exactly 1 counts as signed; an error code leaves the field unsigned.
    signed_ = QuenzPdfSignatureFieldHasSignature(file, handle) == 1;

    uint32_t kind = 0;
    const int rc = QuenzPdfSignatureFieldGetType(file, handle, &kind);
    if (rc != 0) FIELD_WARN("QuenzPdfSignatureFieldGetType fail, error : %d", rc);
    // After a failed call 0 is passed in place of whatever the call left in kind.
    type_ = type_text(rc == 0 ? kind : 0);
}

quenz_pdf_field::~quenz_pdf_field() {
    if (document_) {
        document_lock doc(document_->mutex());
        // Released by hand while the lock is held. Left to the members' own destruction, the
        // handle would go after the lock had been given back.
        field_.reset();
    }
}

// Returns true for a signature that verified and also for a field without one, which leaves last_
// as it was; is_signed tells the two apart. A signed field that does not pass raises, and the
// details stay in last_.
bool quenz_pdf_field::verify(int level) {
    call_stack_tracer tracer("verify");
    lock_t lock(*this);
    // For the log only: a field without a place has page_ at -1, which prints as 4294967295.
    const unsigned page = static_cast<unsigned>(page_);
    if (!signed_) {
        SEAL_WARN("%u\t%s\t%s\tno signature\n", page, name_.c_str(), type_.c_str());
        return true;
    }

    int rc = 0;
    std::string certificate, time_text, error_text;
    int time_kind = 0;
    bool has_error_text = false;
    {
        // The document's lock covers the library calls and the copying of their results. The
        // signer lookup and the final logging run after it is released.
        document_lock doc(document_->mutex());
        // What it certifies, if anything: the library judges the document
        // by it; the log says when its claim to certify counts for nothing.
        signature_certification(document_->get(), field_.get(), name_);
        uint8_t* cert_bytes = nullptr;
        uint32_t cert_length = 0;
        char* time = nullptr;
        char* error = nullptr;
        rc = QuenzPdfSignatureFieldVerifySignature(document_->get(), field_.get(),
                                                   static_cast<uint32_t>(level), &cert_bytes, &cert_length,
                                                   &time_kind, &time, &error);
        pdf_bytes cert_owner(cert_bytes);
        pdf_text time_owner(time), error_owner(error);
        // The certificate is binary and may hold zero bytes, so it is copied by length; the time
        // and the error are copied up to their NUL.
        if (cert_bytes != nullptr) certificate.assign(reinterpret_cast<const char*>(cert_bytes), cert_length);
        if (time != nullptr) time_text = time;
        if (error != nullptr) {
            error_text = error;
            // Keeps an empty message apart from no message at all: only the latter is logged as
            // "none".
            has_error_text = true;
        }
    }

    // Each path below moves this into last_ before it raises or returns, so get_last_verification
    // can explain a failure after the exception was caught.
    field_verification outcome;
    outcome.attempted = true;
    outcome.library_code = rc;
    outcome.error_text = error_text;
    outcome.time_kind = time_kind;
    // Tested before the general failure, which would raise kErrVerify and leave cannot_check
    // unset.
    if (rc == kVerifyHandlerCannotCheck) {
        // Neither valid nor forged: the engine's "algorithm not supported".
        outcome.cannot_check = true;
        last_ = std::move(outcome);
        SEAL_ERROR("%u\t%s\t%s\tCannot Verify,reason:%s\n", page, name_.c_str(), type_.c_str(),
                   has_error_text ? error_text.c_str() : "none");
        THROW_APP_SEAL("signature cannot be verified", kErrAlgorithm);
    }
    if (rc != 0) {
        // The signer's name, certificate and time are left alone, so they still describe the last
        // success, if there was one.
        last_ = std::move(outcome);
        SEAL_ERROR("%u\t%s\t%s\tVerify Fail,error Msg:%s\n", page, name_.c_str(), type_.c_str(),
                   has_error_text ? error_text.c_str() : "none");
        THROW_APP_SEAL("verify signature fail", kErrVerify);
    }

    std::string dn;
    // The library accepted the signature, but without a signer name the attempt still fails.
    // library_code stays 0 in this case, so error_text is what identifies it.
    if (!document_->signers().name_of(certificate, dn)) {
        outcome.error_text = "Unable to decode certificate";
        last_ = std::move(outcome);
        SEAL_ERROR("Unable to decode certificate");
        THROW_APP_SEAL("Unable to decode certificate", kErrVerify);
    }

    outcome.valid = true;
    last_ = std::move(outcome);
    // The locals are emptied by these moves, which is why the log line below reads the members.
    signer_name_ = std::move(dn);
    sign_time_ = std::move(time_text);
    signer_certificate_ = std::move(certificate);
    SEAL_LOG(QVLOG_LEVEL_INFO, "%u\t%s\t%s\tVerify Success,time:%s(%s),sign cert display name:%s\n", page,
             name_.c_str(), type_.c_str(), sign_time_.c_str(), time_kind_text(time_kind),
             signer_name_.c_str());
    return true;
}

bool quenz_pdf_field::is_signed() const {
    lock_t lock(*this);
    return signed_;
}

std::string quenz_pdf_field::get_name() const {
    lock_t lock(*this);
    return name_;
}

// A copy made under the lock, since verify may replace the string on another thread.
std::string quenz_pdf_field::get_signer_name() const {
    lock_t lock(*this);
    return signer_name_;
}

std::string quenz_pdf_field::get_signer_certificate() const {
    lock_t lock(*this);
    return signer_certificate_;
}

std::shared_ptr<struct tm> quenz_pdf_field::get_sign_datetime() const {
    // The called getter takes the lock and gives it back, so the parsing works on a private copy.
    const std::string text = get_sign_datetime_UTCTime();
    // Empty until a verification has succeeded, and also when the successful one yielded no time.
    if (text.empty()) {
        SEAL_ERROR("sign time empty");
        THROW_APP_SEAL("sign time empty", kFail);
    }
    auto result = std::make_shared<struct tm>();
    std::memset(result.get(), 0, sizeof(struct tm));
    // Fixed widths split the digits: "20240131235959" reads as 2024, 1, 31, 23, 59, 59, and
    // anything after the seconds is ignored.
    const int read = std::sscanf(text.c_str(), "%04d%02d%02d%02d%02d%02d", &result->tm_year, &result->tm_mon,
                                 &result->tm_mday, &result->tm_hour, &result->tm_min, &result->tm_sec);
    if (read < 1) {
        SEAL_ERROR("sign time format error");
        THROW_APP_SEAL("sign time format error", kFail);
    }
    // struct tm counts years from 1900 and months from 0, so January 2024 becomes 124 and 0. The
    // weekday and the day of the year are not worked out and stay 0.
    result->tm_year -= 1900;
    result->tm_mon -= 1;
    return result;
}

// Neither is read from the signature.
std::string quenz_pdf_field::get_reason() const {
    return std::string();
}
std::string quenz_pdf_field::get_location() const {
    return get_reason();
}

// Position and size are in the frame of the displayed page, with its rotation applied, and not the
// raw numbers of the PDF rectangle.
int quenz_pdf_field::get_x() const {
    lock_t lock(*this);
    require_place();
    return x_;
}

int quenz_pdf_field::get_y() const {
    lock_t lock(*this);
    require_place();
    return y_;
}

int quenz_pdf_field::get_width() const {
    lock_t lock(*this);
    require_place();
    return width_;
}

int quenz_pdf_field::get_height() const {
    lock_t lock(*this);
    require_place();
    return height_;
}

int quenz_pdf_field::get_page() const {
    lock_t lock(*this);
    require_place();
    return page_;
}

// placed_ is settled in the constructor and not changed afterwards, so a field that raises here
// will do so for its whole life.
void quenz_pdf_field::require_place() const {
    if (!placed_) THROW_APP_SEAL("signature field on no page", kErrPage);
}

std::string quenz_pdf_field::get_sign_datetime_UTCTime() const {
    lock_t lock(*this);
    return sign_time_;
}

field_verification quenz_pdf_field::get_last_verification() const {
    lock_t lock(*this);
    return last_;
}

}  // namespace quenz::app::seal
