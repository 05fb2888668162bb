// The verifier over the PDF library: parses the document, registers the
// signature-verification handler library (once per process), collects the
// signature fields from the AcroForm or, when it lists none, page by page,
// and verifies them in order.
#ifndef QUENZ_APP_SEAL_VERIFIERS_QUENZ_PDF_VERIFIER_H
#define QUENZ_APP_SEAL_VERIFIERS_QUENZ_PDF_VERIFIER_H

#include <memory>

#include "verifiers/basic_verifier.h"
#include "verifiers/pdf_document.h"

namespace quenz::app::seal {

class quenz_pdf_verifier : public basic_verifier {
public:
    quenz_pdf_verifier() noexcept : quenz_pdf_verifier(0) {}
    explicit quenz_pdf_verifier(int document_type) noexcept : basic_verifier(document_type) {}
    ~quenz_pdf_verifier() override;

    void document_parse() override;
    bool verify(int level) override;

private:
    // Shared with the fields found in it.
    std::shared_ptr<pdf_document> document_;
};

}  // namespace quenz::app::seal

#endif
