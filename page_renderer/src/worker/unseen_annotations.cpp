#include "unseen_annotations.h"

#include <memory>

namespace quenz_app_docrender {
namespace {

constexpr int kOffScreen = FPDF_ANNOT_FLAG_HIDDEN | FPDF_ANNOT_FLAG_NOVIEW;

struct annotation_closer {
    void operator()(fpdf_annotation_t__* annotation) const noexcept { FPDFPage_CloseAnnot(annotation); }
};
using annotation_ptr = std::unique_ptr<fpdf_annotation_t__, annotation_closer>;

// Whether PDFium's reading `read` of the annotation's /F is the entry's own
// integer from 0 to 2^31 - 1. PDFium reads numbers from 2^31 to 2^32 - 1
// and negative ones as negative integers, larger ones as 0, a real as its
// integer part and true as 1. A real's value tells it apart unless it is
// whole; the value behind a reference cannot be asked for, and is taken as
// PDFium reads it. Such a real may then keep off the screen what the
// integrity check counts as seen, never the other way round.
bool reads_as_integer(FPDF_ANNOTATION annotation, int read) {
    if (read < 0) return false;
    switch (FPDFAnnot_GetValueType(annotation, "F")) {
        case FPDF_OBJECT_NUMBER: {
            float value = 0;
            return FPDFAnnot_GetNumberValue(annotation, "F", &value) != 0 &&
                   value == static_cast<float>(read);
        }
        case FPDF_OBJECT_REFERENCE:
            return true;
        default:
            return false;
    }
}

}  // namespace

unseen_annotations::unseen_annotations(FPDF_PAGE page) : page_(page) {
    const int count = FPDFPage_GetAnnotCount(page);
    for (int i = 0; i < count; ++i) {
        const annotation_ptr annotation(FPDFPage_GetAnnot(page, i));
        if (!annotation) continue;
        const int read = FPDFAnnot_GetFlags(annotation.get());
        if (!reads_as_integer(annotation.get(), read)) {
            // No flags at all: nothing keeps it off the screen.
            if (read != 0) FPDFAnnot_SetFlags(annotation.get(), 0);
            continue;
        }
        if ((read & kOffScreen) == 0) continue;
        positions_.push_back(i);
        if ((read & FPDF_ANNOT_FLAG_HIDDEN) == 0)
            FPDFAnnot_SetFlags(annotation.get(), read | FPDF_ANNOT_FLAG_HIDDEN);
    }
}

void unseen_annotations::hide() const {
    for (const int i : positions_) {
        const annotation_ptr annotation(FPDFPage_GetAnnot(page_, i));
        if (!annotation) continue;
        const int flags = FPDFAnnot_GetFlags(annotation.get());
        if ((flags & FPDF_ANNOT_FLAG_HIDDEN) == 0)
            FPDFAnnot_SetFlags(annotation.get(), flags | FPDF_ANNOT_FLAG_HIDDEN);
    }
}

}  // namespace quenz_app_docrender
