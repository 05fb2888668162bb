#include "worker_document.h"

#include <cstring>

namespace quenz_app_docrender {

worker_document::worker_document(const unsigned char* bytes, std::uint64_t size) : bytes_{bytes, size} {}

worker_document::~worker_document() {
    if (form_ != nullptr) FPDFDOC_ExitFormFillEnvironment(form_);
    if (document_ != nullptr) FPDF_CloseDocument(document_);
}

int worker_document::_get_block(void* param, unsigned long position, unsigned char* buffer,
                                unsigned long size) {
    const auto* bytes = static_cast<const worker_document::source*>(param);
    if (bytes == nullptr || bytes->data == nullptr || buffer == nullptr) return 0;
    // Written so that position + size cannot wrap around.
    if (position > bytes->size || size > bytes->size - position) return 0;
    std::memcpy(buffer, bytes->data + position, size);
    return 1;
}

bool worker_document::load(const char* password, bool with_form, stage_reporter report,
                           unsigned long* error) {
    FPDF_FILEACCESS access{};
    access.m_FileLen = static_cast<unsigned long>(bytes_.size);
    access.m_GetBlock = &worker_document::_get_block;
    access.m_Param = &bytes_;
    document_ = FPDF_LoadCustomDocument(&access, password);
    if (document_ == nullptr) {
        *error = FPDF_GetLastError();
        return false;
    }
    page_count_ = FPDF_GetPageCount(document_);
    report(worker_protocol::loaded);
    if (!with_form) return true;

    form_ = form_callbacks_.start(document_);
    if (form_ == nullptr) {
        *error = FPDF_GetLastError();
        return false;
    }
    // PDFium loads the field tree at the first page view, of whichever
    // page: asking for the form's highlight loads it here, inside the
    // load's own budget, rather than in some page's.
    FPDF_RemoveFormFieldHighlight(form_);
    report(worker_protocol::formed);
    return true;
}

}  // namespace quenz_app_docrender
