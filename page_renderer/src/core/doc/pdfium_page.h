// A page of a pdfium_doc. Holds the PDFium page and its text page for its
// lifetime; shares (does not own) the document's form-fill handle.
#ifndef QUENZ_APP_DOCRENDER_PDFIUM_PAGE_H
#define QUENZ_APP_DOCRENDER_PDFIUM_PAGE_H

#include <optional>

#include "../../pdfium/pdfium_api.h"
#include "page.h"
#include "unseen_annotations.h"

namespace quenz_app_docrender {

class pdfium_page : public page {
public:
    pdfium_page() = default;
    ~pdfium_page() override;

    bitmap* get_bitmap(int x, int y, int width, int height, int alpha, unsigned long color) override;

    FPDF_FORMHANDLE get_form() const { return form_; }
    void set_form(FPDF_FORMHANDLE form) { form_ = form; }
    FPDF_PAGE get_page() const { return page_; }
    void set_page(FPDF_PAGE pdf_page) { page_ = pdf_page; }
    FPDF_TEXTPAGE get_text_page() const { return text_page_; }
    void set_text_page(FPDF_TEXTPAGE text_page) { text_page_ = text_page; }

private:
    FPDF_FORMHANDLE form_ = nullptr;
    FPDF_PAGE page_ = nullptr;
    FPDF_TEXTPAGE text_page_ = nullptr;
    // Read on the first rendering, before the page's actions first run.
    std::optional<unseen_annotations> unseen_;
};

}  // namespace quenz_app_docrender

#endif
