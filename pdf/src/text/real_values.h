// Real numbers: made from doubles, added, subtracted, read as text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

namespace quenz::pdf {

int object_get_real(QuenzPdfObject_st* obj, double* value);
// Throws a pdf_error for a failure past the argument check (every caller
// runs it inside an edge or code_of).
int object_get_real_string(QuenzPdfObject_st* obj, char** text);
QuenzPdfObject_st* new_real_string(const char* text);
QuenzPdfObject_st* new_real_from_double(uint32_t decimals, double value);
QuenzPdfObject_st* real_add(QuenzPdfObject_st* a, QuenzPdfObject_st* b);
QuenzPdfObject_st* real_sub(QuenzPdfObject_st* a, QuenzPdfObject_st* b);

}  // namespace quenz::pdf
