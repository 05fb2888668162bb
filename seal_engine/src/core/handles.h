// The one place where the exported opaque handles meet the objects behind
// them. A handle is a small holder of one shared reference to its object;
// freeing the handle drops that reference, and the object goes with its
// last reference (a field handle shares its field with the verifier's
// list, so it outlives its verify handle).
#ifndef QUENZ_APP_SEAL_HANDLES_H
#define QUENZ_APP_SEAL_HANDLES_H

#include <memory>

#include "QUENZ_APP_SEAL.h"
#include "edge.h"
#include "fields/basic_field.h"
#include "input_trace.h"
#include "signers/quenz_pdf_signer.h"
#include "verifiers/basic_verifier.h"

struct QUENZ_APP_SEAL_SIGN_st {
    std::shared_ptr<quenz::app::seal::quenz_pdf_signer> signer;
};

struct QUENZ_APP_SEAL_VERIFY_st {
    std::shared_ptr<quenz::app::seal::basic_verifier> verifier;
};

struct QUENZ_APP_SEAL_FIELD_st {
    std::shared_ptr<quenz::app::seal::basic_field> field;
};

namespace quenz::app::seal {

// The signer behind a handle, or NULL for a NULL or empty handle.
inline quenz_pdf_signer* signer_of(QUENZ_APP_SEAL_SIGN_st* handle) noexcept {
    return qv::base::object_of(handle, &QUENZ_APP_SEAL_SIGN_st::signer);
}

// The verifier behind a handle, or NULL for a NULL or empty handle.
inline basic_verifier* verifier_of(QUENZ_APP_SEAL_VERIFY_st* handle) noexcept {
    return qv::base::object_of(handle, &QUENZ_APP_SEAL_VERIFY_st::verifier);
}

// The field behind a handle, or NULL for a NULL or empty handle.
inline basic_field* field_of(QUENZ_APP_SEAL_FIELD_st* handle) noexcept {
    return qv::base::object_of(handle, &QUENZ_APP_SEAL_FIELD_st::field);
}

// The body of the exported Free function `fn` of a handle kind: -1 for
// NULL, else the handle (and its reference) goes and the answer is 1.
template <class Handle>
int free_handle(const char* fn, Handle* handle) noexcept {
    return frame::free_handle(fn, handle, [](Handle* h) { delete h; });
}

}  // namespace quenz::app::seal

#endif
