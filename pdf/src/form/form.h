// The form handle (the catalog's AcroForm and its list of signature fields)
// and the signature-field handle, shared by the form, appearance, signing
// and verification code.
#pragma once

#include <cstdint>

#include "object/object.h"

// Reference count = 1 (the creator's handle, until freed) + one per listed
// field + one per field handle handed out and not yet freed. The form and
// its listed fields go when a release leaves the count at or below the
// number of listed fields.
struct QuenzPdfAcroForm_st {
    quenz::pdf::object* acroform = nullptr;  // counted
    quenz::pdf::object* fields = nullptr;    // counted
    QuenzPdfMutex_st* lock = nullptr;        // guards list, count and refs
    QuenzPdfSignatureField_st** list = nullptr;
    int32_t count = 0;
    uint32_t capacity = 0;
    uint32_t refs = 0;
};

struct QuenzPdfSignatureField_st {
    QuenzPdfAcroForm_st* form = nullptr;  // the form whose list holds it, or none
    quenz::pdf::object* dict = nullptr;   // counted: the field (widget) dictionary
    // Entries the signature dictionary receives when the field is signed.
    quenz::pdf::object* values = nullptr;      // counted
    char* shared_name = nullptr;               // library memory
    quenz::pdf::object* appearance = nullptr;  // counted: merged into AP on signing
    quenz::pdf::object* page = nullptr;        // counted, or none
};

namespace quenz::pdf {

// Permission bits of the password handler the form operations need.
constexpr uint32_t k_right_modify = 0x08;
constexpr uint32_t k_right_fill = 0x20 | 0x100;

// The dictionary's own FT is the name Sig (FT is not inherited here).
bool is_signature_field(QuenzPdfFile_st* file, object* dict) noexcept;

// Queues a dictionary that changed: itself when it is indirect, else the
// indirect object `holder` it lives in. -48 when neither is indirect.
int queue_changed(QuenzPdfFile_st* file, object* changed, object* holder) noexcept;

// The form handle's bookkeeping (form/acroform.cpp), shared with the
// field handles (form/signature_field.cpp).

// Frees a field handle that no form lists, and what it holds.
void destroy_field(QuenzPdfSignatureField_st* f) noexcept;
// Drops one reference of the form; the last ones (those of its listed
// fields) go with it.
int form_release(QuenzPdfAcroForm_st* fm);
// Adds n references to the form under its lock.
void form_add_refs(QuenzPdfAcroForm_st* fm, uint32_t n);
// A field handle over dict; one more form reference when it belongs to one.
QuenzPdfSignatureField_st* make_field(QuenzPdfAcroForm_st* owner, object* dict, object* page);
// Appends a listed field under the form's lock (doubling the list).
void form_append(QuenzPdfAcroForm_st* fm, QuenzPdfSignatureField_st* f);
// Takes a listed field out again (a failed creation).
void form_remove(QuenzPdfAcroForm_st* fm, QuenzPdfSignatureField_st* f) noexcept;

}  // namespace quenz::pdf
