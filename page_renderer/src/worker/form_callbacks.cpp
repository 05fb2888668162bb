/*
 * Links the JavaScript platform into the form-fill record, both at version 1, and starts PDFium's
 * environment with them; callbacks not set here stay null.
 */
#include "form_callbacks.h"

namespace quenz_app_docrender {

form_callbacks::form_callbacks() {
    js_platform_.version = 1;
    js_platform_.app_alert = &form_callbacks::_alert;
    info_.version = 1;
    info_.m_pJsPlatform = &js_platform_;
}

FPDF_FORMHANDLE form_callbacks::start(FPDF_DOCUMENT document) {
    return FPDFDOC_InitFormFillEnvironment(document, &info_);
}

int form_callbacks::_alert(IPDF_JSPLATFORM*, FPDF_WIDESTRING, FPDF_WIDESTRING, int, int) {
    return 0;
}

}  // namespace quenz_app_docrender
