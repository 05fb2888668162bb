// Shown strings of Type0 fonts through the built-in Adobe-GB1 CMaps: the
// bytes split into codes and each code mapped to a CID. The tables, their
// selection by name (find_builtin_cmap) and CID -> Unicode
// (adobe_gb1_unicode) are in font_data/.
#pragma once

#include <cstdint>

#include "core/allocator.h"
#include "font_data/builtin_cmaps.h"

namespace quenz::pdf {

// One CID per code, k_no_value for a code the CMap does not map. Throws
// pdf_error(QUENZ_PDF_E_CMAP_CODE) at a position that no codespace range
// matches; std::bad_alloc.
pdf_vector<uint32_t> CMapText2CID(const QuenzPdfBuiltInCMap& cmap, const uint8_t* codes, uint32_t length);

}  // namespace quenz::pdf
