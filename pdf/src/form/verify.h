// Verifying signature fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

namespace quenz::pdf {

// Declares three separate checks on one signature field of an open file: its signature, its
// integrity and its certification. Each returns an int and hands its findings, a text among them,
// back through the pointers that end its parameter list.
int signature_field_verify_signature(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, uint32_t level,
                                     uint8_t** certificate, uint32_t* certificateLength, int* timeType,
                                     char** time, char** errorText);
int signature_field_check_integrity(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, int* coverage,
                                    char** reasonText);
int signature_field_get_certification(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                      int* permissions, char** reasonText);

}  // namespace quenz::pdf
