// C++ owners for libQuenzPdf handles: hold them in unique_ptr/shared_ptr so
// every path releases them with the library's own Free function.
#ifndef QUENZ_PDF_SCOPERS_H
#define QUENZ_PDF_SCOPERS_H

#ifndef __cplusplus
#error "quenz_pdf_scopers.h is C++ only"
#endif

#include <memory>

#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

namespace quenz::pdf {

template <auto F>
struct free_with {
    template <class T>
    void operator()(T* p) const noexcept {
        F(p);
    }
};

using object_ptr = std::unique_ptr<QuenzPdfObject_st, free_with<QuenzPdfFreeObject>>;
using file_ptr = std::unique_ptr<QuenzPdfFile_st, free_with<QuenzPdfFreePdfFile>>;
using input_stream_ptr = std::unique_ptr<QuenzPdfInputStream_st, free_with<QuenzPdfFreeInputStream>>;
using output_stream_ptr = std::unique_ptr<QuenzPdfOutputStream_st, free_with<QuenzPdfFreeOutputStream>>;
using filter_chain_ptr = std::unique_ptr<QuenzPdfStreamFilter_st, free_with<QuenzPdfFreeStreamFilter>>;
using mutex_ptr = std::unique_ptr<QuenzPdfMutex_st, free_with<QuenzPdfFreeMutex>>;
using page_ptr = std::unique_ptr<QuenzPdfPage_st, free_with<QuenzPdfFreePage>>;
using acroform_ptr = std::unique_ptr<QuenzPdfAcroForm_st, free_with<QuenzPdfFreeAcroForm>>;
using field_ptr = std::unique_ptr<QuenzPdfSignatureField_st, free_with<QuenzPdfFreeSignatureField>>;
using search_iterator_ptr =
    std::unique_ptr<QuenzPdfSearchTextIterator_st, free_with<QuenzPdfFreeSearchTextIterator>>;
// Buffers and texts handed out by the library.
using memory_ptr = std::unique_ptr<void, free_with<QuenzPdfFreeMemory>>;
template <class T>
using library_block = std::unique_ptr<T, free_with<QuenzPdfFreeMemory>>;

}  // namespace quenz::pdf

#endif
