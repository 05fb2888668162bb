/*
 * Guards a verifier's input, password and field list with one lock, held from storing an input
 * until its parse ends.
 */
#include "verifiers/basic_verifier.h"

namespace quenz::app::seal {

namespace {
using lock_t = qv::base::thread_safe_object::scoped_lock;
}

void basic_verifier::set_input(std::shared_ptr<basic_io> input) {
    lock_t lock(*this);
    input_ = std::move(input);
    // Runs after the assignment, so an exception from here leaves the new input_ in place.
    document_parse();
}

void basic_verifier::set_document_password(const char* password) {
    lock_t lock(*this);
    document_password_.assign(password);
}

basic_verifier::field_list basic_verifier::get_fields() const {
    lock_t lock(*this);
    return fields_;
}

}  // namespace quenz::app::seal
