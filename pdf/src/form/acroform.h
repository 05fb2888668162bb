// The interactive form handle.
#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace quenz::pdf
