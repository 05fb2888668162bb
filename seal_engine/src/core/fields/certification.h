// The certification a signed document carries: its first signature may
// say, through a DocMDP transform the catalog names, which changes may
// follow it (P 1 none, 2 filling forms and signing, 3 also annotations).
// The PDF library reads it as the signed revision has it; sealing must not
// break it, and verification says when a signature's claim to certify
// counts for nothing.
#ifndef QUENZ_APP_SEAL_FIELDS_CERTIFICATION_H
#define QUENZ_APP_SEAL_FIELDS_CERTIFICATION_H

#include <string>

#include "pdf_api.h"

namespace quenz::app::seal {

// The P (1 to 3) with which the field's signature certifies the document,
// or 0. A signature that names a DocMDP transform counting for nothing (not
// the document's first signature, not named by the catalog) is logged so;
// `name` is the field's, for the log.
int signature_certification(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, const std::string& name);

// The P with which a signature of the form certifies the document, or 0.
int document_certification(QuenzPdfFile_st* file, QuenzPdfAcroForm_st* form);

}  // namespace quenz::app::seal

#endif
