// The PDF library's interface as the engine uses it, with owners for its
// handles so that every path of a seal releases them.
//
// While the library's document, page, form and signing functions are not
// in its header yet (they are being added), they are declared here exactly
// as the library will declare them, so the engine's code compiles; the
// build only links the sealing code once the library exports them.
#ifndef QUENZ_APP_SEAL_PDF_API_H
#define QUENZ_APP_SEAL_PDF_API_H

#include <memory>

#include "quenz_pdf.h"
#include "quenz_pdf_scopers.h"

#if !QUENZ_SEAL_PDF_HAS_DOCUMENTS
extern "C" {
typedef struct QuenzPdfPage_st QuenzPdfPage_st;
int QuenzPdfFileParse(QuenzPdfFile_st* file, QuenzPdfInputStream_st* stream);
int QuenzPdfFileGetPageCount(QuenzPdfFile_st* file);
int QuenzPdfFileGetPage(QuenzPdfFile_st* file, uint32_t index, QuenzPdfPage_st** page);
int QuenzPdfFreePage(QuenzPdfPage_st* page);
QuenzPdfObject_st* QuenzPdfPageGetObject(QuenzPdfPage_st* page);
int QuenzPdfPageGetRotate(QuenzPdfFile_st* file, QuenzPdfObject_st* pageDictionary, int64_t* rotate);
int QuenzPdfFileSetOutputStream(QuenzPdfFile_st* file, QuenzPdfOutputStream_st* stream);
}
#endif

#if !QUENZ_SEAL_PDF_HAS_FORMS
extern "C" {
typedef struct QuenzPdfAcroForm_st QuenzPdfAcroForm_st;
typedef struct QuenzPdfSignatureField_st QuenzPdfSignatureField_st;
typedef int (*QuenzPdfSignCallback)(void* userData, QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                    const char* subFilter, QuenzPdfInputStream_st* signedBytes,
                                    const uint64_t* byteRange, uint32_t count, uint8_t* signature,
                                    uint32_t* signatureLength, uint32_t capacity);
int QuenzPdfFileGetAcroForm(QuenzPdfFile_st* file, QuenzPdfAcroForm_st** form);
int QuenzPdfFileNewAcroForm(QuenzPdfFile_st* file, QuenzPdfAcroForm_st** form);
int QuenzPdfFreeAcroForm(QuenzPdfAcroForm_st* form);
int QuenzPdfAcroFormGetSignatureFieldCount(QuenzPdfFile_st* file, QuenzPdfAcroForm_st* form);
int QuenzPdfAcroFormGetSignatureField(QuenzPdfFile_st* file, QuenzPdfAcroForm_st* form, uint32_t index,
                                      QuenzPdfSignatureField_st** field);
int QuenzPdfNewSignatureField(QuenzPdfFile_st* file, QuenzPdfPage_st* page, QuenzPdfAcroForm_st* form, int kind,
                              const char* utf8Name, const char* left, const char* bottom, const char* right,
                              const char* top, QuenzPdfSignatureField_st** field);
int QuenzPdfFreeSignatureField(QuenzPdfSignatureField_st* field);
int QuenzPdfSignatureFieldGetName(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, char** utf8,
                                  uint32_t* length);
int QuenzPdfSignatureFieldHasSignature(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field);
int QuenzPdfSignatureFieldAddValue(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, const char* key,
                                   QuenzPdfObject_st* value);
int QuenzPdfSignatureFieldSetBitmapAP(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, int mode,
                                      const char* blendMode, QuenzPdfInputStream_st* picture,
                                      QuenzPdfObject_st** appearance);
int QuenzPdfSignatureFieldSign(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, void* userData,
                               QuenzPdfSignCallback callback, const char* subFilter, uint32_t capacity,
                               uint64_t* contentsOffset);
}
#endif

namespace quenz::app::seal {

using quenz::pdf::file_ptr;
using quenz::pdf::input_stream_ptr;
using quenz::pdf::object_ptr;
using quenz::pdf::output_stream_ptr;
using pdf_memory_ptr = quenz::pdf::memory_ptr;
using page_ptr = std::unique_ptr<QuenzPdfPage_st, quenz::pdf::free_with<QuenzPdfFreePage>>;
using acro_form_ptr = std::unique_ptr<QuenzPdfAcroForm_st, quenz::pdf::free_with<QuenzPdfFreeAcroForm>>;
using signature_field_ptr =
    std::unique_ptr<QuenzPdfSignatureField_st, quenz::pdf::free_with<QuenzPdfFreeSignatureField>>;

// The library's "no AcroForm" answer.
constexpr int kPdfNoAcroForm = -81;
// Room reserved in the document for the signature value (1 MiB).
constexpr uint32_t kMaxSignatureLength = 1048576;
// Inputs above this size are memory-mapped rather than read.
constexpr uint64_t kMapInputAbove = 52428800;

}  // namespace quenz::app::seal

#endif
