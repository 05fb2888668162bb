// The settings of one sign handle, behind the signer's lock, and the three
// sealing operations a concrete signer implements.
//
// Every member takes the signer's (non-recursive) mutex for its whole run,
// except get_document_type (no lock) and set_sign_pages (once per page).
// The sealing operations of a concrete signer hold the same mutex for the
// whole seal and read the fields directly; code that runs while it is held
// must not call a locking member of the same signer.
#ifndef QUENZ_APP_SEAL_SIGNERS_BASIC_SIGNER_H
#define QUENZ_APP_SEAL_SIGNERS_BASIC_SIGNER_H

#include <memory>
#include <string>
#include <vector>

#include "io/basic_io.h"
#include "qv/base/thread_safe_object.h"
#include "secret_text.h"

namespace quenz::app::seal {

class basic_signer : public qv::base::thread_safe_object {
public:
    enum stamp_type_t { stamp_none = -1, stamp_ses = 0, stamp_picture = 1 };

    explicit basic_signer(int document_type);
    virtual ~basic_signer();
    basic_signer(const basic_signer&) = delete;
    basic_signer& operator=(const basic_signer&) = delete;

    // Seals at (x, y) (page units from the top-left corner of the displayed
    // first sign page) in a new field named from the local time, or named
    // `field_name`; the two middle integers carry no meaning. The third form
    // seals the existing field named `field_name`. Failures raise
    // app_seal_exception with the result code.
    virtual void seal(int x, int y, int, int) = 0;
    virtual void seal(int x, int y, int, int, const std::string& field_name) = 0;
    virtual void seal(const std::string& field_name) = 0;

    int get_document_type() const noexcept { return document_type_; }

    void set_input(std::shared_ptr<basic_io> input);
    void set_output(std::shared_ptr<basic_io> output);
    void set_certificate(const unsigned char* data, const unsigned long& size);
    // The PIN is copied into wiped memory; NULL clears it.
    void set_pin(const char* pin);
    void set_tsa_url(const std::string& url);
    void set_reason(const std::string& reason);
    void set_location(const std::string& location);
    // Kept in wiped memory like the PIN; never used to open the document.
    void set_document_password(const char* password);
    void set_sub_filter(const std::string& sub_filter);
    void set_sign_algorithm(int algorithm);
    void set_visible(bool visible);
    void set_size(unsigned int width, unsigned int height);
    void set_stamp(int type, const void* data, const unsigned long& size);
    // Appends the page unless the list holds it.
    void add_sign_page(int page);
    // add_sign_page for start..end in ascending order (nothing when start >
    // end); the list is not cleared first.
    void set_sign_pages(int start, int end);

    std::shared_ptr<basic_io> get_input() const;
    std::shared_ptr<basic_io> get_output() const;
    // Copies: a reference to a member would outlive the lock.
    std::string get_certificate() const;
    std::string get_reason() const;
    std::string get_location() const;
    std::string get_stamp_data() const;
    std::string get_sub_filter() const;
    std::string get_tsa_url() const;
    std::vector<int> get_sign_pages() const;
    bool has_sign_page(int page) const;
    int get_sign_algorithm() const;
    int get_stamp_type() const;
    bool get_visible() const;
    bool has_pin() const;
    // The stored size truncated toward zero.
    unsigned int get_width() const;
    unsigned int get_height() const;

protected:
    // Width and height both non-zero. The caller holds the lock.
    bool has_field_size_unlocked() const noexcept { return width_ != 0 && height_ != 0; }
    void add_sign_page_unlocked(int page);

    const int document_type_;
    std::shared_ptr<basic_io> input_;
    std::shared_ptr<basic_io> output_;
    std::string certificate_;
    int sign_algorithm_ = -1;
    std::string tsa_url_;
    bool visible_ = true;
    std::vector<int> sign_pages_;
    double width_ = 0;
    double height_ = 0;
    std::string reason_;
    std::string location_;
    int stamp_type_ = stamp_none;
    std::string stamp_data_;
    secret_text document_password_;
    secret_text pin_;
    std::string sub_filter_ = "adbe.pkcs7.detached";
};

}  // namespace quenz::app::seal

#endif
