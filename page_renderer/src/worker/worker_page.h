// A page a worker holds for the renderer: PDFium's page, its text page
// and, with a form environment, its page view (the page's widgets and the
// fields below them, loaded as the page is opened), from its opening to
// its closing. It draws into memory the renderer gives it.
#ifndef QUENZ_APP_DOCRENDER_WORKER_PAGE_H
#define QUENZ_APP_DOCRENDER_WORKER_PAGE_H

#include <memory>

#include "../pdfium/pdfium_api.h"
#include "unseen_annotations.h"

namespace quenz_app_docrender {

class worker_page {
public:
    // Page `index` of `document`, with its form when `form` is not null;
    // null, with PDFium's error code, when PDFium cannot load it.
    static std::unique_ptr<worker_page> open(FPDF_DOCUMENT document, FPDF_FORMHANDLE form, int index,
                                             unsigned long* error);
    ~worker_page();
    worker_page(const worker_page&) = delete;
    worker_page& operator=(const worker_page&) = delete;

    // Points as displayed (a page turned by a quarter swaps them), and
    // clockwise quarter turns.
    double width() const;
    double height() const;
    int rotation() const;

    // Draws the page scaled to width x height with its top-left corner at
    // (x, y) of a width x height image filled with `color` (0xAARRGGBB):
    // 32-bit rows of `stride` bytes at `rows`, with alpha unless `alpha`
    // is 0. Form fields are drawn over the page; annotations the screen
    // must not show are not (unseen_annotations.h). False when PDFium
    // cannot make its bitmap over the rows.
    bool draw(int x, int y, int width, int height, int alpha, unsigned long color, void* rows, int stride);

    FPDF_PAGE page() const { return page_; }
    FPDF_FORMHANDLE form() const { return form_; }

private:
    worker_page(FPDF_PAGE page, FPDF_TEXTPAGE text_page, FPDF_FORMHANDLE form);

    FPDF_PAGE page_;
    FPDF_TEXTPAGE text_page_;
    FPDF_FORMHANDLE form_;
    // Read as the page is opened, before the page's actions first run.
    unseen_annotations unseen_;
};

}  // namespace quenz_app_docrender

#endif
