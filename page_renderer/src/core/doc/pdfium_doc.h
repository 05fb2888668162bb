// A PDF document over PDFium, loaded from bytes in memory, with a form-fill
// environment so that form fields (signature appearances among them) are
// drawn when a page is rendered.
#ifndef QUENZ_APP_DOCRENDER_PDFIUM_DOC_H
#define QUENZ_APP_DOCRENDER_PDFIUM_DOC_H

#include <memory>

#include "../../pdfium/pdfium_api.h"
#include "doc.h"
#include "file_loader.h"
#include "form_callbacks.h"

namespace quenz_app_docrender {

class pdfium_doc : public doc {
public:
    pdfium_doc();
    ~pdfium_doc() override;

    // Refuses a second load once a load has succeeded: PDFium keeps reading
    // the bytes of the first one. Called without the PDFium lock: the
    // document is first tried in a child process (trial/trial_child.h),
    // which may take seconds while other threads render, and the lock is
    // taken for PDFium's own load only once the trial has answered.
    bool load(const unsigned char* bytes, unsigned long size, const char* password) override;
    page* get_page(int index) override;

    bool is_loaded() const { return document_ != nullptr; }

    // PDFium's block reader over the document's file_loader.
    static int _get_block(void* param, unsigned long position, unsigned char* buffer, unsigned long size);

private:
    void close();

    std::unique_ptr<file_loader> loader_;
    FPDF_DOCUMENT document_ = nullptr;
    FPDF_FORMHANDLE form_ = nullptr;
    // PDFium keeps pointers to these records for as long as the form-fill
    // environment lives, so they belong to the document object.
    form_callbacks form_callbacks_;
};

}  // namespace quenz_app_docrender

#endif
