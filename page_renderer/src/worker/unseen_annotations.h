// The annotations of a page that the screen must not show, read from their
// flags (/F) the way the PDF library's integrity check reads them, and kept
// out of both of PDFium's drawing calls.
//
// The flags count only as an integer from 0 to 2^31 - 1, direct or
// indirect; any other value (a larger or negative number, a real, another
// kind of object) counts as no flags at all. With those flags, Hidden or
// NoView keeps an annotation off the screen (with ToggleNoView it would
// show only while pointed at, which a still page never is).
//
// PDFium reads the entry its own way (numbers from 2^31 to 2^32 - 1 and
// negative ones as negative integers, reals truncated, true as 1), draws
// signature widgets whatever NoView says, and its page actions may clear
// the flags of a form field's widgets (a hide action). So the flags are
// read once, before the page's actions run, and written back into PDFium's
// copy of the document: an unseen annotation gets Hidden, which both
// drawing calls honour, and a value the reading ignores becomes 0. hide()
// gives the unseen ones Hidden again after anything that may have changed
// their flags.
#ifndef QUENZ_APP_DOCRENDER_UNSEEN_ANNOTATIONS_H
#define QUENZ_APP_DOCRENDER_UNSEEN_ANNOTATIONS_H

#include <vector>

#include "../pdfium/pdfium_api.h"

namespace quenz_app_docrender {

class unseen_annotations {
public:
    // Reads the flags of `page`'s annotations and writes them back into
    // PDFium's copy as described above.
    explicit unseen_annotations(FPDF_PAGE page);

    // Marks every unseen annotation Hidden again.
    void hide() const;

private:
    FPDF_PAGE page_;
    // Positions in the page's Annots array of the unseen annotations.
    std::vector<int> positions_;
};

}  // namespace quenz_app_docrender

#endif
