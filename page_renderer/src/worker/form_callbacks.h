// The records PDFium's form-fill environment is started with. PDFium keeps
// pointers into them for as long as the environment lives, so they belong
// to the document that started it.
#ifndef QUENZ_APP_DOCRENDER_FORM_CALLBACKS_H
#define QUENZ_APP_DOCRENDER_FORM_CALLBACKS_H

#include "../pdfium/pdfium_api.h"

namespace quenz_app_docrender {

class form_callbacks {
public:
    form_callbacks();
    // PDFium keeps pointers into the records for as long as the environment
    // lives: they never move.
    form_callbacks(const form_callbacks&) = delete;
    form_callbacks& operator=(const form_callbacks&) = delete;

    // FPDFDOC_InitFormFillEnvironment over these records: PDFium loads the
    // document's interactive form (its field tree) here.
    FPDF_FORMHANDLE start(FPDF_DOCUMENT document);

    // The JavaScript platform's alert: document scripts never get a message
    // box from the renderer; answers 0.
    static int _alert(IPDF_JSPLATFORM* platform, FPDF_WIDESTRING message, FPDF_WIDESTRING title, int type,
                      int icon);

private:
    FPDF_FORMFILLINFO info_{};
    IPDF_JSPLATFORM js_platform_{};
};

}  // namespace quenz_app_docrender

#endif
