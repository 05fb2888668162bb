// Signing a signature field.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

namespace quenz::pdf {

// Leaves making the signature to the caller's callback; contentsOffset points to 64 bits, so it
// can hold an offset past 4 GiB, while capacity stays within 32 bits.
int signature_field_sign(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, void* userData,
                         QuenzPdfSignCallback callback, const char* subFilter, uint32_t capacity,
                         uint64_t* contentsOffset);

}  // namespace quenz::pdf
