#include "pdfium_trial.h"

#include <cstring>

#include "../doc/form_callbacks.h"

namespace quenz_app_docrender {
namespace {

struct document_bytes {
    const unsigned char* data;
    std::uint64_t size;
};

int read_block(void* param, unsigned long position, unsigned char* buffer, unsigned long size) {
    const auto* bytes = static_cast<const document_bytes*>(param);
    if (position > bytes->size || size > bytes->size - position) return 0;
    std::memcpy(buffer, bytes->data + position, size);
    return 1;
}

}  // namespace

void run_pdfium_trial(const unsigned char* bytes, std::uint64_t size, const char* password,
                      stage_reporter report) {
    document_bytes source{bytes, size};
    FPDF_FILEACCESS access{};
    access.m_FileLen = static_cast<unsigned long>(size);
    access.m_GetBlock = &read_block;
    access.m_Param = &source;
    FPDF_DOCUMENT document = FPDF_LoadCustomDocument(&access, password);
    const int pages = document == nullptr ? 0 : FPDF_GetPageCount(document);
    report(trial_protocol::loaded);
    if (document == nullptr) return;

    form_callbacks callbacks;
    FPDF_FORMHANDLE form = callbacks.start(document);
    // PDFium loads the field tree at the first page whose form is loaded,
    // whichever page that is. The first page may be one it cannot load
    // while a later one loads: asking for the form's highlight loads the
    // tree here, as the renderer's first page view would.
    if (form != nullptr) FPDF_RemoveFormFieldHighlight(form);
    if (form != nullptr && pages > 0) {
        FPDF_PAGE page = FPDF_LoadPage(document, 0);
        if (page != nullptr) {
            FORM_OnAfterLoadPage(page, form);
            FORM_OnBeforeClosePage(page, form);
            FPDF_ClosePage(page);
        }
    }
    report(trial_protocol::formed);
    if (form != nullptr) FPDFDOC_ExitFormFillEnvironment(form);
    FPDF_CloseDocument(document);
}

}  // namespace quenz_app_docrender
