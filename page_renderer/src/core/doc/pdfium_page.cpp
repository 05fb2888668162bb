#include "pdfium_page.h"

#include <cstdint>
#include <memory>
#include <string>

#include "../log.h"
#include "bitmap.h"

namespace quenz_app_docrender {
namespace {

// Annotations, LCD-optimised text, halftone image scaling.
constexpr int kRenderFlags = FPDF_ANNOT | FPDF_LCD_TEXT | FPDF_RENDER_FORCEHALFTONE;
static_assert(kRenderFlags == 0x403, "rendering flags");

struct bitmap_destroyer {
    void operator()(fpdf_bitmap_t__* b) const noexcept { FPDFBitmap_Destroy(b); }
};
using bitmap_ptr = std::unique_ptr<fpdf_bitmap_t__, bitmap_destroyer>;

// Runs the page's open action when made and its close action when left,
// however the rendering ends; nothing for a document without a form
// environment. An action may show a form field's widgets (a hide action):
// after each, the unseen annotations are hidden again, for this rendering
// and for any later page that lists them.
class page_shown {
public:
    page_shown(FPDF_PAGE page, FPDF_FORMHANDLE form, const unseen_annotations& unseen)
        : page_(page), form_(form), unseen_(unseen) {
        if (form_ == nullptr) return;
        FORM_OnAfterLoadPage(page_, form_);
        FORM_DoPageAAction(page_, form_, FPDFPAGE_AACTION_OPEN);
        unseen_.hide();
    }
    ~page_shown() {
        if (form_ == nullptr) return;
        FORM_DoPageAAction(page_, form_, FPDFPAGE_AACTION_CLOSE);
        FORM_OnBeforeClosePage(page_, form_);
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

pdfium_page::~pdfium_page() {
    if (text_page_ != nullptr) FPDFText_ClosePage(text_page_);
    if (page_ != nullptr) FPDF_ClosePage(page_);
}

bitmap* pdfium_page::get_bitmap(int x, int y, int width, int height, int alpha, unsigned long color) {
    call_stack_tracer tracer("get_bitmap");
    if (page_ == nullptr || width <= 0 || height <= 0) return nullptr;

    // A 32-bit image larger than a BMP may hold could never be handed out;
    // refuse it before PDFium allocates and renders it.
    if (static_cast<std::int64_t>(width) * height > kMaxBmpPixelBytes / 4) {
        DOCRENDER_ERROR("bitmap of %d x %d pixels is too large", width, height);
        return nullptr;
    }

    // Annotations whose flags keep them off the screen are drawn by neither
    // call below.
    if (!unseen_) unseen_.emplace(page_);
    page_shown shown(page_, form_, *unseen_);

    bitmap_ptr pdf_bitmap(FPDFBitmap_Create(width, height, alpha));
    if (!pdf_bitmap) {
        DOCRENDER_ERROR("FPDFBitmap_Create fail, error code = %lu", FPDF_GetLastError());
        return nullptr;
    }
    // The whole image gets the background: the page may be placed at (x, y)
    // and leave the rest uncovered.
    FPDFBitmap_FillRect(pdf_bitmap.get(), 0, 0, width, height, color);
    FPDF_RenderPageBitmap(pdf_bitmap.get(), page_, x, y, width, height, 0, kRenderFlags);
    // Widgets (form fields, signature appearances) are drawn only here.
    if (form_ != nullptr) FPDF_FFLDraw(form_, pdf_bitmap.get(), page_, x, y, width, height, 0, kRenderFlags);

    const void* rows = FPDFBitmap_GetBuffer(pdf_bitmap.get());
    if (rows == nullptr) {
        DOCRENDER_ERROR("FPDFBitmap_GetBuffer fail, error code = %lu", FPDF_GetLastError());
        return nullptr;
    }
    const int stride = FPDFBitmap_GetStride(pdf_bitmap.get());
    const std::int64_t bytes = static_cast<std::int64_t>(stride) * height;
    if (stride < 4LL * width || bytes > kMaxBmpPixelBytes) {
        DOCRENDER_ERROR("unexpected bitmap stride %d for width %d", stride, width);
        return nullptr;
    }
    std::string copy(static_cast<const char*>(rows), static_cast<std::size_t>(bytes));

    auto* result = new bitmap(width, stride, height, alpha, static_cast<int>(color), std::move(copy));
    DOCRENDER_VERBOSE("width = %d", width);
    DOCRENDER_VERBOSE("stride = %d", stride);
    DOCRENDER_VERBOSE("height = %d", height);
    DOCRENDER_VERBOSE("alpha = %d", alpha);
    DOCRENDER_VERBOSE("color = %d", static_cast<int>(color));
    DOCRENDER_VERBOSE("buffer_str.length = %zu", result->get_buffer().size());
    return result;
}

}  // namespace quenz_app_docrender
