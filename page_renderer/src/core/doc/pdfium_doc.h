// A PDF document over PDFium, loaded from bytes in memory, with a form-fill
// environment so that form fields (signature appearances among them) are
// drawn when a page is rendered.
#ifndef QUENZ_APP_DOCRENDER_PDFIUM_DOC_H
#define QUENZ_APP_DOCRENDER_PDFIUM_DOC_H

#include <memory>

#include "../../pdfium/pdfium_api.h"
#include "doc.h"
#include "file_loader.h"

namespace quenz_app_docrender {

class pdfium_doc : public doc {
public:
    pdfium_doc();
    ~pdfium_doc() override;

    // Refuses a second load once a load has succeeded: PDFium keeps reading
    // the bytes of the first one.
    bool load(const unsigned char* bytes, unsigned long size, const char* password) override;
    page* get_page(int index) override;

    bool is_loaded() const { return document_ != nullptr; }

    // PDFium's block reader over the document's file_loader.
    static int _get_block(void* param, unsigned long position, unsigned char* buffer, unsigned long size);
    // The JavaScript platform's alert: document scripts never get a message
    // box from the renderer; answers 0.
    static int _form_alert(IPDF_JSPLATFORM* platform, FPDF_WIDESTRING message, FPDF_WIDESTRING title,
                           int type, int icon);

private:
    void close();

    std::unique_ptr<file_loader> loader_;
    FPDF_DOCUMENT document_ = nullptr;
    FPDF_FORMHANDLE form_ = nullptr;
    // PDFium keeps pointers to these two records for as long as the form-fill
    // environment lives, so they belong to the document object.
    FPDF_FORMFILLINFO form_info_{};
    IPDF_JSPLATFORM js_platform_{};
};

}  // namespace quenz_app_docrender

#endif
