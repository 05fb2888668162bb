// The search-text handler registered at library load: it interprets one
// content stream at a time, lays the shown text out on lines and finds the
// keyword within a line.
#pragma once

#include <cstdint>

#include "quenz_pdf.h"

namespace quenz::pdf {

// A rectangle value as the result hands it out: two decimals at most,
// trailing zeros and point removed ("12.5", "12", "0", "-3.14"). Throws
// on no memory.
char* Double2String(double value);

}  // namespace quenz::pdf

extern "C" {
void* PdfNewSearchTextIteratorContext(void* userData, const char* keyword, uint32_t flags);
int PdfFreeSearchTextIteratorContext(void* context);
int PdfSearchInit(void* context, QuenzPdfFile_st* doc, QuenzPdfPage_st* page, QuenzPdfObject_st* content);
int PdfSearchNextText(void* context, QuenzPdfFile_st* doc);
int PdfGetSearchResult(void* context, QuenzPdfPage_st** page, char** x1, char** y1, char** x2, char** y2);
// Registers the handler above in the search-text registry.
int QuenzPdfRegesterDefaultSearchText(uint32_t* id);
}
