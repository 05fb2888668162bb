// The MediaBox of a page, as the seal and the verification of a field both
// read it: on the page itself or inherited from its ancestors in the page
// tree (a walk bounded in depth, so a Parent chain that loops ends).
#ifndef QUENZ_APP_SEAL_FIELDS_PAGE_SIZE_H
#define QUENZ_APP_SEAL_FIELDS_PAGE_SIZE_H

#include "fields/field_rect.h"
#include "pdf_api.h"

namespace quenz::app::seal {

// Raises app_seal_exception with -20: "get pdf dictionary value fail" for
// a MediaBox that is not an array of four numbers, "get page size fail"
// when neither the page nor an ancestor has one. Log lines carry the
// function name "_quenz_pdf_get_pdf_size".
page_box _quenz_pdf_get_pdf_size(QuenzPdfFile_st* file, QuenzPdfObject_st* page);

}  // namespace quenz::app::seal

#endif
