// The PDF library's interface as the engine uses it, with owners for its
// handles so that every path of a seal releases them.
#ifndef QUENZ_APP_SEAL_PDF_API_H
#define QUENZ_APP_SEAL_PDF_API_H

#include <memory>

#include "quenz_pdf.h"
#include "quenz_pdf_scopers.h"

namespace quenz::app::seal {

using quenz::pdf::file_ptr;
using quenz::pdf::input_stream_ptr;
using quenz::pdf::object_ptr;
using quenz::pdf::output_stream_ptr;
using pdf_memory_ptr = quenz::pdf::memory_ptr;
using quenz::pdf::page_ptr;
using acro_form_ptr = quenz::pdf::acroform_ptr;
using signature_field_ptr = quenz::pdf::field_ptr;

// The library's "no AcroForm" answer.
constexpr int kPdfNoAcroForm = QUENZ_PDF_E_NO_ACROFORM;
// Room reserved in the document for the signature value (1 MiB).
constexpr uint32_t kMaxSignatureLength = 1048576;
// Inputs above this size are memory-mapped rather than read.
constexpr uint64_t kMapInputAbove = 52428800;

}  // namespace quenz::app::seal

#endif
