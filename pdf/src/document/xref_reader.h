// Reading the cross-reference sections of a document (document/xref_reader.cpp).
#pragma once

#include <cstdint>

#include "document/document.h"

namespace quenz::pdf {

// Reads every section from the one at `start` (the startxref offset)
// through the Prev and XRefStm chains into the document's subsections and
// sections, and sets its trailer; the document's input must be set. Throws
// pdf_error with the library's code (or bad_alloc) on failure.
void read_xref_sections(document* doc, uint64_t start);

}  // namespace quenz::pdf
