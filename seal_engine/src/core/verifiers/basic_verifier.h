// The verify side of one document: its input, the list of its signature
// fields, and the parse and verify operations a concrete verifier
// implements.
//
// set_input, set_document_password and get_fields take the verifier's
// (non-recursive) mutex; document_parse runs while set_input holds it.
// verify works on a copy of the list and takes no verifier lock, so each
// field serialises its own verification.
#ifndef QUENZ_APP_SEAL_VERIFIERS_BASIC_VERIFIER_H
#define QUENZ_APP_SEAL_VERIFIERS_BASIC_VERIFIER_H

#include <memory>
#include <vector>

#include "fields/basic_field.h"
#include "io/basic_io.h"
#include "qv/base/thread_safe_object.h"
#include "secret_text.h"

namespace quenz::app::seal {

class basic_verifier : public qv::base::thread_safe_object {
public:
    using field_list = std::vector<std::shared_ptr<basic_field>>;

    explicit basic_verifier(int document_type) noexcept : document_type_(document_type) {}
    virtual ~basic_verifier() = default;
    basic_verifier(const basic_verifier&) = delete;
    basic_verifier& operator=(const basic_verifier&) = delete;

    // Replaces the parsed document and the field list; raises
    // app_seal_exception on failure. Called with the lock held.
    virtual void document_parse() = 0;
    // Verifies the fields in list order at `level` and stops at the first
    // that fails (its app_seal_exception); raises -15 without fields.
    virtual bool verify(int level) = 0;

    int get_document_type() const noexcept { return document_type_; }

    // Stores the document and parses it at once; failures of the parse are
    // raised from here.
    void set_input(std::shared_ptr<basic_io> input);
    // Kept in wiped memory; nothing reads it.
    void set_document_password(const char* password);
    // A copy of the list: the fields themselves are shared.
    field_list get_fields() const;

protected:
    const int document_type_;
    std::shared_ptr<basic_io> input_;
    secret_text document_password_;
    field_list fields_;
};

}  // namespace quenz::app::seal

#endif
