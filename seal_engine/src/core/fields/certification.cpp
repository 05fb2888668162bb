/*
 * Finds out which later changes a document's certifying signature permits. The document-wide
 * search walks the form's signature fields, skips those it cannot open or that carry no signature,
 * and asks the per-field reader about the others until one gives a nonzero P. A certification that
 * cannot be read counts as none and is only logged, so the walk goes on.
 */
#include "fields/certification.h"

#include "log.h"

namespace quenz::app::seal {

int signature_certification(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                            const std::string& name) {
    int permissions = 0;
    char* reason = nullptr;
    const int rc = QuenzPdfSignatureFieldGetCertification(file, field, &permissions, &reason);
    // Owned before rc is looked at, so the text is released on the error return too, yet lives
    // long enough for the log lines that print it.
    pdf_memory_ptr reason_owner(reason);
    if (rc != 0) {
        // Its verification fails for the same reason, and says so.
        SEAL_LOG_AS("certification", QVLOG_LEVEL_WARN, "%s: the certification cannot be read: %d %s",
                    name.c_str(), rc, reason != nullptr ? reason : "");
        return 0;
    }
    if (reason != nullptr)
        SEAL_LOG_AS("certification", QVLOG_LEVEL_WARN,
                    "%s names a certification (DocMDP) that is ignored: %s", name.c_str(), reason);
    else if (permissions > 0)
        SEAL_LOG_AS("certification", QVLOG_LEVEL_VERBOSE, "%s certifies the document (P %d)", name.c_str(),
                    permissions);
    return permissions;
}

int document_certification(QuenzPdfFile_st* file, QuenzPdfAcroForm_st* form) {
    const int count = QuenzPdfAcroFormGetSignatureFieldCount(file, form);
    for (int i = 0; i < count; ++i) {
        QuenzPdfSignatureField_st* handle = nullptr;
        if (QuenzPdfAcroFormGetSignatureField(file, form, static_cast<uint32_t>(i), &handle) != 0) continue;
        signature_field_ptr field(handle);
        // Anything but 1 skips the field, so an error answer is treated like an unsigned field.
        if (QuenzPdfSignatureFieldHasSignature(file, handle) != 1) continue;
        char* text = nullptr;
        uint32_t length = 0;
        const int named = QuenzPdfSignatureFieldGetName(file, handle, &text, &length);
        pdf_memory_ptr text_owner(text);
        // The name only serves the log: when it cannot be read it stays empty and the
        // certification is still checked.
        const std::string name = named == 0 && text != nullptr ? std::string(text, length) : std::string();
        if (const int permissions = signature_certification(file, handle, name)) return permissions;
    }
    return 0;
}

}  // namespace quenz::app::seal
