// Pages: found by number or index, their boxes, rotation and fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

namespace quenz::pdf {

// Declares the page operations over file, page and object handles: a page is fetched by index
// through an out-parameter or made from a dictionary and number, while the rotation is asked of
// the page dictionary, with no page needed.
int file_get_page_count(QuenzPdfFile_st* file);
int file_get_page(QuenzPdfFile_st* file, uint32_t index, QuenzPdfPage_st** page);
QuenzPdfPage_st* file_new_page_object(QuenzPdfFile_st* file, QuenzPdfObject_st* pageDictionary,
                                      uint32_t number);
QuenzPdfPage_st* page_dup(QuenzPdfPage_st* page);
int free_page(QuenzPdfPage_st* page);
QuenzPdfObject_st* page_get_object(QuenzPdfPage_st* page);
uint32_t page_get_page_no(QuenzPdfPage_st* page);
int page_get_rotate(QuenzPdfFile_st* file, QuenzPdfObject_st* pageDictionary, int64_t* rotate);

}  // namespace quenz::pdf
