// A parsed document shared by the verifier that parsed it and by every
// field found in it: the last owner to go frees it (QuenzPdfFreePdfFile),
// so a field stays verifiable after its verify handle is released or its
// verifier has parsed another document.
//
// The PDF library uses a document from one thread at a time, and its
// streams have one read position. Every call into the library on the
// document, its pages, forms and fields (releasing them included) runs
// under the document's lock. The lock is recursive, so a step that holds
// it may drop field objects, whose release takes it too.
#ifndef QUENZ_APP_SEAL_VERIFIERS_PDF_DOCUMENT_H
#define QUENZ_APP_SEAL_VERIFIERS_PDF_DOCUMENT_H

#include <mutex>

#include "pdf_api.h"
#include "verifiers/signer_names.h"

namespace quenz::app::seal {

class pdf_document {
public:
    explicit pdf_document(file_ptr file) noexcept : file_(std::move(file)) {}
    pdf_document(const pdf_document&) = delete;
    pdf_document& operator=(const pdf_document&) = delete;

    QuenzPdfFile_st* get() const noexcept { return file_.get(); }
    std::recursive_mutex& mutex() const noexcept { return mutex_; }
    // Locks itself; needs no document lock.
    signer_names& signers() const noexcept { return signers_; }

private:
    file_ptr file_;
    mutable std::recursive_mutex mutex_;
    mutable signer_names signers_;
};

using document_lock = std::lock_guard<std::recursive_mutex>;

}  // namespace quenz::app::seal

#endif
