// Appearance streams of signature fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

namespace quenz::pdf {

// blendMode and appearance may be null. A returned appearance is the caller's to release. Some
// failures, such as an object that is no image, are thrown as pdf_error.
int signature_field_set_bitmap_object_ap(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, int mode,
                                         const char* blendMode, QuenzPdfObject_st* image,
                                         QuenzPdfObject_st** appearance);
// Loads the picture first, then proceeds as above.
int signature_field_set_bitmap_ap(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, int mode,
                                  const char* blendMode, QuenzPdfInputStream_st* picture,
                                  QuenzPdfObject_st** appearance);
// Replaces the whole AP, not one mode.
int signature_field_set_ap_object(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                  QuenzPdfObject_st* ap);

}  // namespace quenz::pdf
