// The interactive form handle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

namespace quenz::pdf {

int file_get_acro_form(QuenzPdfFile_st* file, QuenzPdfAcroForm_st** form);
int file_new_acro_form(QuenzPdfFile_st* file, QuenzPdfAcroForm_st** form);
int free_acro_form(QuenzPdfAcroForm_st* form);
QuenzPdfObject_st* acro_form_get_object(QuenzPdfAcroForm_st* form);
int acro_form_get_signature_field_count(QuenzPdfFile_st* file, QuenzPdfAcroForm_st* form);
int acro_form_get_signature_field(QuenzPdfFile_st* file, QuenzPdfAcroForm_st* form, uint32_t index,
                                  QuenzPdfSignatureField_st** field);

// The signature fields of the form's Fields array, in the order the form
// handle lists them, which is the order verification reads them in: each
// entry that is a signature field itself (FT Sig), and the signature
// fields among the Kids of an entry that is not (one level down). An entry
// or kid that cannot be loaded is left out; a Kids entry that cannot be
// read throws. `visit` gets each as the array holds it: a reference,
// resolved, or a direct dictionary. Whatever else judges "the document's
// signatures" asks here, so that nothing counts as signed that
// verification never reads.
void for_each_listed_signature_field(QuenzPdfFile_st* file, QuenzPdfObject_st* fields, void* context,
                                     void (*visit)(void* context, QuenzPdfObject_st* field));

template <class Visit>
void for_each_listed_signature_field(QuenzPdfFile_st* file, QuenzPdfObject_st* fields, Visit&& visit) {
    for_each_listed_signature_field(file, fields, &visit, [](void* context, QuenzPdfObject_st* field) {
        (*static_cast<std::remove_reference_t<Visit>*>(context))(field);
    });
}

}  // namespace quenz::pdf
