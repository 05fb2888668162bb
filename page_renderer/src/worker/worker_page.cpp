#include "worker_page.h"

#include <new>

namespace quenz_app_docrender {
namespace {

// Annotations, LCD-optimised text, halftone image scaling.
constexpr int kRenderFlags = FPDF_ANNOT | FPDF_LCD_TEXT | FPDF_RENDER_FORCEHALFTONE;
static_assert(kRenderFlags == 0x403, "rendering flags");

struct bitmap_destroyer {
    void operator()(fpdf_bitmap_t__* b) const noexcept { FPDFBitmap_Destroy(b); }
};
using bitmap_ptr = std::unique_ptr<fpdf_bitmap_t__, bitmap_destroyer>;

// Runs the page's open action when a drawing begins and its close action
// when it ends, however it ends; nothing for a document without a form
// environment. An action may show a form field's widgets (a hide action):
// after each, the unseen annotations are hidden again, for this drawing
// and for any later page that lists them.
class page_shown {
public:
    page_shown(FPDF_PAGE page, FPDF_FORMHANDLE form, const unseen_annotations& unseen)
        : page_(page), form_(form), unseen_(unseen) {
        if (form_ == nullptr) return;
        FORM_DoPageAAction(page_, form_, FPDFPAGE_AACTION_OPEN);
        unseen_.hide();
    }
    ~page_shown() {
        if (form_ == nullptr) return;
        FORM_DoPageAAction(page_, form_, FPDFPAGE_AACTION_CLOSE);
        unseen_.hide();
    }
    page_shown(const page_shown&) = delete;
    page_shown& operator=(const page_shown&) = delete;

private:
    FPDF_PAGE page_;
    FPDF_FORMHANDLE form_;
    const unseen_annotations& unseen_;
};

}  // namespace

std::unique_ptr<worker_page> worker_page::open(FPDF_DOCUMENT document, FPDF_FORMHANDLE form, int index,
                                               unsigned long* error) {
    FPDF_PAGE page = FPDF_LoadPage(document, index);
    if (page == nullptr) {
        *error = FPDF_GetLastError();
        return nullptr;
    }
    FPDF_TEXTPAGE text_page = FPDFText_LoadPage(page);
    if (text_page == nullptr) {
        *error = FPDF_GetLastError();
        FPDF_ClosePage(page);
        return nullptr;
    }
    return std::unique_ptr<worker_page>(new worker_page(page, text_page, form));
}

worker_page::worker_page(FPDF_PAGE page, FPDF_TEXTPAGE text_page, FPDF_FORMHANDLE form)
    : page_(page), text_page_(text_page), form_(form), unseen_(page) {
    // The page's view: PDFium loads its widgets, and the fields they
    // hang from, here rather than at its first drawing.
    if (form_ != nullptr) FORM_OnAfterLoadPage(page_, form_);
}

worker_page::~worker_page() {
    if (form_ != nullptr) FORM_OnBeforeClosePage(page_, form_);
    FPDFText_ClosePage(text_page_);
    FPDF_ClosePage(page_);
}

double worker_page::width() const {
    return FPDF_GetPageWidth(page_);
}

double worker_page::height() const {
    return FPDF_GetPageHeight(page_);
}

int worker_page::rotation() const {
    return FPDFPage_GetRotation(page_);
}

bool worker_page::draw(int x, int y, int width, int height, int alpha, unsigned long color, void* rows,
                       int stride) {
    const page_shown shown(page_, form_, unseen_);
    bitmap_ptr bitmap(
        FPDFBitmap_CreateEx(width, height, alpha != 0 ? FPDFBitmap_BGRA : FPDFBitmap_BGRx, rows, stride));
    if (!bitmap) return false;
    // The whole image gets the background: the page may be placed at (x, y)
    // and leave the rest uncovered.
    FPDFBitmap_FillRect(bitmap.get(), 0, 0, width, height, color);
    FPDF_RenderPageBitmap(bitmap.get(), page_, x, y, width, height, 0, kRenderFlags);
    // Widgets (form fields, signature appearances) are drawn only here.
    if (form_ != nullptr) FPDF_FFLDraw(form_, bitmap.get(), page_, x, y, width, height, 0, kRenderFlags);
    return true;
}

}  // namespace quenz_app_docrender
