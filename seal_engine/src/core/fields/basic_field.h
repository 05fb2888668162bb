// One signature field of a parsed document, as the verify side presents
// it: identity, place on the page, signature state, verification, and what
// a verification found out about the signer.
//
// Every public member takes the field's own (non-recursive) mutex. A field
// is shared between its verifier's list and the field handles given out,
// and stays usable after both its verify handle and a new parse.
#ifndef QUENZ_APP_SEAL_FIELDS_BASIC_FIELD_H
#define QUENZ_APP_SEAL_FIELDS_BASIC_FIELD_H

#include <time.h>

#include <memory>
#include <string>

#include "qv/base/thread_safe_object.h"

namespace quenz::app::seal {

// How the last verification of a field ended, beyond yes or no. Further
// checks of a signature (such as whether the document changed after it)
// record their findings here.
struct field_verification {
    bool attempted = false;  // a signed field was checked at least once
    bool valid = false;      // the last check found the signature valid
    int library_code = 0;    // the PDF library's (or its handler's) answer
    std::string error_text;  // the library's English text on failure
    // The handler could not check the signature (an algorithm or form it
    // does not know): not a verdict on it; error_text gives the reason.
    bool cannot_check = false;
    int time_kind = 0;  // 2 signingTime, 3 timestampTime, 4 the dictionary's M; 0 none
};

class basic_field : public qv::base::thread_safe_object {
public:
    explicit basic_field(int document_type) noexcept : document_type_(document_type) {}
    virtual ~basic_field() = default;
    basic_field(const basic_field&) = delete;
    basic_field& operator=(const basic_field&) = delete;

    // true when the signature is valid at `level` (0 to 4), or the field is
    // unsigned; a failed verification raises app_seal_exception (-14, or -4
    // when the signature cannot be checked at all) and keeps what an earlier
    // successful one recorded.
    virtual bool verify(int level) = 0;
    virtual bool is_signed() const = 0;
    // UTF-8; empty for a field without a name.
    virtual std::string get_name() const = 0;
    // Empty until a verification succeeded.
    virtual std::string get_signer_name() const = 0;
    virtual std::string get_signer_certificate() const = 0;
    // The signing time as a calendar record (year less 1900, month less 1);
    // raises app_seal_exception (0) while none is known or when it is not in
    // the digit form.
    virtual std::shared_ptr<struct tm> get_sign_datetime() const = 0;
    virtual std::string get_reason() const = 0;
    virtual std::string get_location() const = 0;
    // Top-left corner and size in whole page units, on the page as it is
    // displayed. These and get_page raise app_seal_exception (-20) for a
    // field that lies on no page.
    virtual int get_x() const = 0;
    virtual int get_y() const = 0;
    virtual int get_width() const = 0;
    virtual int get_height() const = 0;
    // 0-based.
    virtual int get_page() const = 0;
    // The signing time text as the verification returned it
    // ("YYYYMMDDhhmmssZ"); empty until a verification succeeded.
    virtual std::string get_sign_datetime_UTCTime() const = 0;
    virtual field_verification get_last_verification() const = 0;

    int get_document_type() const noexcept { return document_type_; }

private:
    const int document_type_;
};

}  // namespace quenz::app::seal

#endif
