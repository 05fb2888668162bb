// Signature fields: made, read and given appearances.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

namespace quenz::pdf {

// Argument errors are returned but later failures are thrown as pdf_error, so callers have to be
// ready for both.
int new_signature_field(QuenzPdfFile_st* file, QuenzPdfPage_st* page, QuenzPdfAcroForm_st* form, int kind,
                        const char* utf8Name, const char* left, const char* bottom, const char* right,
                        const char* top, QuenzPdfSignatureField_st** field);
// Answers -1 when the page cannot be counted, which is different from 0 for a page without
// signature fields.
int page_get_signature_field_count(QuenzPdfFile_st* file, QuenzPdfPage_st* page);
// Takes an index below the count above. The handle made here has no form attached, unlike one
// created with a form.
int page_get_signature_field(QuenzPdfFile_st* file, QuenzPdfPage_st* page, uint32_t index,
                             QuenzPdfSignatureField_st** field);
// Accepts null and reports success for it.
int free_signature_field(QuenzPdfSignatureField_st* field);
// The result is a new reference for the caller to release, or null for a null field.
QuenzPdfObject_st* signature_field_get_object(QuenzPdfSignatureField_st* field);
int signature_field_get_name(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, char** utf8,
                             uint32_t* length);
// On success the four texts belong to the caller; all four outputs are required.
int signature_field_get_rect(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, char** left,
                             char** bottom, char** right, char** top);
int signature_field_get_type(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, uint32_t* kind);
// Answers 1 or 0 and no error code; 1 means that V holds something, not that it verifies.
int signature_field_has_signature(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field);
// Whether the field's V is a reference that leads to no object the newest
// cross-reference data defines (freed, pointed at other bytes, cut off);
// *number is then the object it names.
bool signature_value_unreadable(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, uint64_t* number);
int signature_field_get_v_filter(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, const char** name);
int signature_field_get_v_sub_filter(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                     const char** name);
// Uses the field's known page, then the widget's P, then a search of the pages' annotations.
int signature_field_get_page_no(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, uint32_t* pageIndex);
// Needs the right to fill in forms, not the wider right to modify that creating a field asks for.
int signature_field_add_value(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, const char* key,
                              QuenzPdfObject_st* value);
int signature_field_set_same_signature_value_field(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                                   const char* name);

}  // namespace quenz::pdf
