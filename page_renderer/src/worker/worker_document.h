// The document a worker holds: PDFium's document over the bytes of the
// renderer's memory file, and its form-fill environment (unless the
// renderer asks for none: a form whose field tree ran out of its budget
// once is left out of every later worker of the document).
//
// PDFium reads some parts of a document by walking a tree once per path
// through it: loading counts the pages by walking the page tree where its
// root's Count cannot be used, the form environment walks the field tree
// from the AcroForm's Fields, a page's form walks it again from every
// widget the page lists. These are the calls whose work the bytes do not
// bound; the renderer bounds each call of its worker instead.
#ifndef QUENZ_APP_DOCRENDER_WORKER_DOCUMENT_H
#define QUENZ_APP_DOCRENDER_WORKER_DOCUMENT_H

#include <cstdint>

#include "../pdfium/pdfium_api.h"
#include "../protocol/worker_protocol.h"
#include "form_callbacks.h"

namespace quenz_app_docrender {

// Called as each stage of a load is reached.
using stage_reporter = void (*)(worker_protocol::stage reached);

class worker_document {
public:
    // Over `size` bytes at `bytes`, which outlive the document.
    worker_document(const unsigned char* bytes, std::uint64_t size);
    ~worker_document();
    worker_document(const worker_document&) = delete;
    worker_document& operator=(const worker_document&) = delete;

    // Loads the document with `password` (may be null), counts its pages,
    // reports `loaded`; then, `with_form`, starts the form environment and
    // has PDFium load the whole field tree, and reports `formed`. False,
    // with PDFium's error code, when PDFium refuses the document or its
    // form environment.
    bool load(const char* password, bool with_form, stage_reporter report, unsigned long* error);

    FPDF_DOCUMENT document() const { return document_; }
    // Null without a form environment.
    FPDF_FORMHANDLE form() const { return form_; }
    int page_count() const { return page_count_; }

    // The bytes PDFium reads.
    struct source {
        const unsigned char* data;
        std::uint64_t size;
    };
    // PDFium's block reader over a `source`.
    static int _get_block(void* param, unsigned long position, unsigned char* buffer, unsigned long size);

private:
    source bytes_;
    FPDF_DOCUMENT document_ = nullptr;
    FPDF_FORMHANDLE form_ = nullptr;
    form_callbacks form_callbacks_;
    int page_count_ = 0;
};

}  // namespace quenz_app_docrender

#endif
