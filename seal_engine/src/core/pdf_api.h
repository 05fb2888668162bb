// The PDF library's interface as the engine uses it, with owners for its
// handles so that every path of a seal releases them.
#ifndef QUENZ_APP_SEAL_PDF_API_H
#define QUENZ_APP_SEAL_PDF_API_H

#include <memory>

#include "quenz_pdf.h"
#include "quenz_pdf_scopers.h"

namespace quenz::app::seal {

using quenz::pdf::file_ptr;
using quenz::pdf::input_stream_ptr;
using quenz::pdf::object_ptr;
using quenz::pdf::output_stream_ptr;
using pdf_memory_ptr = quenz::pdf::memory_ptr;
using quenz::pdf::page_ptr;
using acro_form_ptr = quenz::pdf::acroform_ptr;
using signature_field_ptr = quenz::pdf::field_ptr;

// The library's "no AcroForm" answer.
constexpr int kPdfNoAcroForm = QUENZ_PDF_E_NO_ACROFORM;
// Room reserved in the document for the signature value (1 MiB).
constexpr uint32_t kMaxSignatureLength = 1048576;

// Each signature widget of each page, page by page: `visit(page_index, rc,
// field)` gets the library's answer for the widget and its handle (empty
// when the library gave none) and returns false to stop. Pages the library
// cannot give are passed over.
template <class Visit>
void for_each_page_widget(QuenzPdfFile_st* file, Visit&& visit) {
    const int pages = QuenzPdfFileGetPageCount(file);
    for (int i = 0; i < pages; ++i) {
        QuenzPdfPage_st* page_handle = nullptr;
        if (QuenzPdfFileGetPage(file, static_cast<uint32_t>(i), &page_handle) != 0) continue;
        page_ptr page(page_handle);
        const int count = QuenzPdfPageGetSignatureFieldCount(file, page.get());
        for (int k = 0; k < count; ++k) {
            QuenzPdfSignatureField_st* field = nullptr;
            const int got = QuenzPdfPageGetSignatureField(file, page.get(), static_cast<uint32_t>(k), &field);
            if (!visit(i, got, signature_field_ptr(field))) return;
        }
    }
}

}  // namespace quenz::app::seal

#endif
