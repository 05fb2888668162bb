// A signature field of a document parsed by the PDF library.
//
// Everything but the signer is read when the field is built; the signer
// name, certificate and signing time come from the last successful
// verification. The field holds its PDF library handle and a share of its
// document, and releases the handle (under the document's lock) before its
// share of the document.
#ifndef QUENZ_APP_SEAL_FIELDS_QUENZ_PDF_FIELD_H
#define QUENZ_APP_SEAL_FIELDS_QUENZ_PDF_FIELD_H

#include <memory>
#include <string>

#include "fields/basic_field.h"
#include "pdf_api.h"
#include "verifiers/pdf_document.h"

namespace quenz::app::seal {

class quenz_pdf_field : public basic_field {
public:
    // Takes `field` over. `page_index` is the 0-based page the field was
    // found on, or -1 to ask the document. A field without a readable name
    // gets an empty one; a field on no page (or without a readable
    // rectangle) is built without a place. Raises app_seal_exception (-20)
    // when its page is there but cannot be measured.
    quenz_pdf_field(signature_field_ptr field, std::shared_ptr<pdf_document> document, int page_index = -1);
    ~quenz_pdf_field() override;

    bool verify(int level) override;
    bool is_signed() const override;
    std::string get_name() const override;
    std::string get_signer_name() const override;
    std::string get_signer_certificate() const override;
    std::shared_ptr<struct tm> get_sign_datetime() const override;
    std::string get_reason() const override;
    std::string get_location() const override;
    int get_x() const override;
    int get_y() const override;
    int get_width() const override;
    int get_height() const override;
    int get_page() const override;
    std::string get_sign_datetime_UTCTime() const override;
    field_verification get_last_verification() const override;

private:
    // Raises app_seal_exception (-20) for a field on no page. Called with
    // the lock held.
    void require_place() const;

    // Declared first, released last: the field handle goes before it.
    std::shared_ptr<pdf_document> document_;
    signature_field_ptr field_;
    bool signed_ = false;
    std::string name_;
    std::string signer_name_;
    std::string signer_certificate_;
    std::string sign_time_;
    // Whether the field lies on a page with a readable rectangle: without,
    // the page, position and size getters raise -20.
    bool placed_ = false;
    int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
    int page_ = 0;
    std::string type_;
    field_verification last_;
};

}  // namespace quenz::app::seal

#endif
