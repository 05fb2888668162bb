// The boxes of a page, as the seal and the verification of a field read
// them: on the page itself or inherited from its ancestors in the page tree
// (a walk bounded in depth, so a Parent chain that loops ends).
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

// The part of the page a viewer shows: the CropBox (on the page or
// inherited) clipped to `media`, the page's MediaBox; the MediaBox itself
// when there is no CropBox or it cannot be read.
page_box visible_page_box(QuenzPdfFile_st* file, QuenzPdfObject_st* page, const page_box& media);

}  // namespace quenz::app::seal

#endif
