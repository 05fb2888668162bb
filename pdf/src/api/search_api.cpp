// The exported keyword search: argument checks, then the iterator.
#include "core/edge.h"
#include "search/search_iterator.h"

using namespace quenz::pdf;

extern "C" {

int QuenzPdfNewSearchTextIterator(QuenzPdfFile_st* file, uint32_t page, const char* keyword, uint32_t flags,
                                  QuenzPdfSearchTextIterator_st** iterator) {
    return pdf_c_edge([&]() -> int {
        // The order matters: keyword is tested for null before its first byte is read. An empty
        // keyword is refused like a null one. page and flags are passed on without a range test.
        if (!file || !keyword || !*keyword || !iterator) return QUENZ_PDF_E_ARGUMENT;
        *iterator = search_iterator_new(file, page, keyword, flags);
        return QUENZ_PDF_OK;
    });
}

int QuenzPdfSearchNextText(QuenzPdfFile_st* file, QuenzPdfSearchTextIterator_st* iterator) {
    return pdf_c_edge([&]() -> int {
        if (!file || !iterator) return QUENZ_PDF_E_ARGUMENT;
        // The iterator answers yes or no, which becomes a status here: a hit gives QUENZ_PDF_OK,
        // no hit gives QUENZ_PDF_E_NOT_FOUND. A loop over results should therefore treat
        // QUENZ_PDF_E_NOT_FOUND as its normal end.
        return search_iterator_next(file, iterator) ? QUENZ_PDF_OK : QUENZ_PDF_E_NOT_FOUND;
    });
}

int QuenzPdfSearchTextGetFailedPage(QuenzPdfSearchTextIterator_st* iterator, uint32_t* page) {
    return pdf_c_edge([&]() -> int {
        if (!iterator || !page) return QUENZ_PDF_E_ARGUMENT;
        *page = search_iterator_failed_page(iterator);
        return QUENZ_PDF_OK;
    });
}

int QuenzPdfSearchTextGetResult(QuenzPdfFile_st* file, QuenzPdfSearchTextIterator_st* iterator,
                                QuenzPdfPage_st** page, char** x1, char** y1, char** x2, char** y2) {
    return pdf_c_edge([&]() -> int {
        // All five out pointers are required, even if a caller wants just the page. file must be
        // set too, although the result is taken from the iterator alone.
        if (!file || !iterator || !page || !x1 || !y1 || !x2 || !y2) return QUENZ_PDF_E_ARGUMENT;
        return search_iterator_result(iterator, page, x1, y1, x2, y2);
    });
}

int QuenzPdfFreeSearchTextIterator(QuenzPdfSearchTextIterator_st* iterator) {
    // This call is made directly, without pdf_c_edge, and the status is QUENZ_PDF_OK whatever the
    // argument.
    search_iterator_free(iterator);
    return QUENZ_PDF_OK;
}

}  // extern "C"
