// The exported form functions: argument checks, then one call inside.
#include "core/edge.h"
#include "form/acroform.h"
#include "form/appearance.h"
#include "form/sign.h"
#include "form/signature_field.h"
#include "form/verify.h"

using namespace quenz::pdf;

extern "C" {

// Exposes the signature side of PDF forms to C: get or create the form, reach signature fields
// through the form or a page, set their values and appearance, then sign, verify or check them.
// Form and field handles are separate from the file, so calls that work on them often take the
// file as well, and each kind has its own free call. Many answers leave through out parameters
// beside an int status; the field counts and the has-signature query put theirs in the int itself.
int QuenzPdfFileGetAcroForm(QuenzPdfFile_st* file, QuenzPdfAcroForm_st** form) {
    return pdf_c_edge([&]() -> int {
        if (!file || !form) return QUENZ_PDF_E_ARGUMENT;
        return file_get_acro_form(file, form);
    });
}

int QuenzPdfFileNewAcroForm(QuenzPdfFile_st* file, QuenzPdfAcroForm_st** form) {
    return pdf_c_edge([&]() -> int {
        if (!file || !form) return QUENZ_PDF_E_ARGUMENT;
        return file_new_acro_form(file, form);
    });
}

int QuenzPdfFreeAcroForm(QuenzPdfAcroForm_st* form) {
    return pdf_c_edge([&] { return free_acro_form(form); });
}

QuenzPdfObject_st* QuenzPdfAcroFormGetObject(QuenzPdfAcroForm_st* form) {
    return pdf_c_edge_ptr([&] { return acro_form_get_object(form); });
}

// The count shares the returned int with error codes, so test it for an error before using it to
// bound the index given to QuenzPdfAcroFormGetSignatureField.
int QuenzPdfAcroFormGetSignatureFieldCount(QuenzPdfFile_st* file, QuenzPdfAcroForm_st* form) {
    return pdf_c_edge([&] { return acro_form_get_signature_field_count(file, form); });
}

int QuenzPdfAcroFormGetSignatureField(QuenzPdfFile_st* file, QuenzPdfAcroForm_st* form, uint32_t index,
                                      QuenzPdfSignatureField_st** field) {
    return pdf_c_edge([&]() -> int {
        if (!file || !form || !field) return QUENZ_PDF_E_ARGUMENT;
        return acro_form_get_signature_field(file, form, index, field);
    });
}

// The rectangle is given as text in the order left, bottom, right, top, the usual order of a PDF
// rectangle array. Swapping two of them still compiles, since each is a const char*.
// QuenzPdfSignatureFieldGetRect hands the four back in the same order.
int QuenzPdfNewSignatureField(QuenzPdfFile_st* file, QuenzPdfPage_st* page, QuenzPdfAcroForm_st* form,
                              int kind, const char* utf8Name, const char* left, const char* bottom,
                              const char* right, const char* top, QuenzPdfSignatureField_st** field) {
    return pdf_c_edge([&] {
        return new_signature_field(file, page, form, kind, utf8Name, left, bottom, right, top, field);
    });
}

int QuenzPdfPageGetSignatureFieldCount(QuenzPdfFile_st* file, QuenzPdfPage_st* page) {
    return pdf_c_edge([&] { return page_get_signature_field_count(file, page); });
}

int QuenzPdfPageGetSignatureField(QuenzPdfFile_st* file, QuenzPdfPage_st* page, uint32_t index,
                                  QuenzPdfSignatureField_st** field) {
    return pdf_c_edge([&]() -> int {
        if (!file || !page || !field) return QUENZ_PDF_E_ARGUMENT;
        return page_get_signature_field(file, page, index, field);
    });
}

int QuenzPdfFreeSignatureField(QuenzPdfSignatureField_st* field) {
    return pdf_c_edge([&] { return free_signature_field(field); });
}

QuenzPdfObject_st* QuenzPdfSignatureFieldGetObject(QuenzPdfSignatureField_st* field) {
    return pdf_c_edge_ptr([&] { return signature_field_get_object(field); });
}

int QuenzPdfSignatureFieldGetName(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, char** utf8,
                                  uint32_t* length) {
    return pdf_c_edge([&] { return signature_field_get_name(file, field, utf8, length); });
}

int QuenzPdfSignatureFieldGetRect(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, char** left,
                                  char** bottom, char** right, char** top) {
    return pdf_c_edge([&] { return signature_field_get_rect(file, field, left, bottom, right, top); });
}

int QuenzPdfSignatureFieldGetType(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, uint32_t* kind) {
    return pdf_c_edge([&]() -> int {
        // kind comes out as uint32_t while QuenzPdfNewSignatureField takes it as int, so convert
        // before comparing the two.
        if (!file || !field || !kind) return QUENZ_PDF_E_ARGUMENT;
        return signature_field_get_type(file, field, kind);
    });
}

int QuenzPdfSignatureFieldHasSignature(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field) {
    return pdf_c_edge([&] { return signature_field_has_signature(file, field); });
}

// The name comes back as a const char* with no length, unlike the char* and length pair of
// QuenzPdfSignatureFieldGetName, so treat it as read-only text.
int QuenzPdfSignatureFieldGetVFilter(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                     const char** name) {
    return pdf_c_edge([&]() -> int {
        if (!file || !field || !name) return QUENZ_PDF_E_ARGUMENT;
        return signature_field_get_v_filter(file, field, name);
    });
}

int QuenzPdfSignatureFieldGetVSubFilter(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                        const char** name) {
    return pdf_c_edge([&]() -> int {
        if (!file || !field || !name) return QUENZ_PDF_E_ARGUMENT;
        return signature_field_get_v_sub_filter(file, field, name);
    });
}

// The index has its own out parameter, so a value of 0 cannot be mistaken for a status.
int QuenzPdfSignatureFieldGetPageNo(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                    uint32_t* pageIndex) {
    return pdf_c_edge([&]() -> int {
        if (!file || !field || !pageIndex) return QUENZ_PDF_E_ARGUMENT;
        return signature_field_get_page_no(file, field, pageIndex);
    });
}

int QuenzPdfSignatureFieldAddValue(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, const char* key,
                                   QuenzPdfObject_st* value) {
    return pdf_c_edge([&]() -> int {
        // key and value are left out of this test and reach signature_field_add_value as given,
        // null included.
        if (!file || !field) return QUENZ_PDF_E_ARGUMENT;
        return signature_field_add_value(file, field, key, value);
    });
}

int QuenzPdfSignatureFieldSetSameSignatureValueField(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                                     const char* name) {
    return pdf_c_edge([&]() -> int {
        if (!file || !field || !name) return QUENZ_PDF_E_ARGUMENT;
        return signature_field_set_same_signature_value_field(file, field, name);
    });
}

int QuenzPdfSignatureFieldSetBitmapAP(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, int mode,
                                      const char* blendMode, QuenzPdfInputStream_st* picture,
                                      QuenzPdfObject_st** appearance) {
    return pdf_c_edge([&]() -> int {
        // No argument is tested at this level; file, field, picture and the appearance pointer go
        // on unchanged.
        return signature_field_set_bitmap_ap(file, field, mode, blendMode, picture, appearance);
    });
}

// Takes the same arguments as QuenzPdfSignatureFieldSetBitmapAP, except that the picture arrives
// as a PDF object, such as the one QuenzPdfLoadImage hands out, and not as a stream to read.
int QuenzPdfSignatureFieldSetBitmapObjectAP(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, int mode,
                                            const char* blendMode, QuenzPdfObject_st* image,
                                            QuenzPdfObject_st** appearance) {
    return pdf_c_edge([&]() -> int {
        return signature_field_set_bitmap_object_ap(file, field, mode, blendMode, image, appearance);
    });
}

int QuenzPdfSignatureFieldSetAPObject(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                      QuenzPdfObject_st* ap) {
    return pdf_c_edge([&]() -> int {
        // ap is required, so passing null is an error and not a way to clear the appearance.
        if (!file || !field || !ap) return QUENZ_PDF_E_ARGUMENT;
        return signature_field_set_ap_object(file, field, ap);
    });
}

int QuenzPdfSignatureFieldSign(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, void* userData,
                               QuenzPdfSignCallback callback, const char* subFilter, uint32_t capacity,
                               uint64_t* contentsOffset) {
    // The arguments go straight to signature_field_sign. capacity is 32 bits but contentsOffset
    // 64, so a position past 4 GiB still fits.
    return pdf_c_edge([&] {
        return signature_field_sign(file, field, userData, callback, subFilter, capacity, contentsOffset);
    });
}

int QuenzPdfSignatureFieldVerifySignature(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                          uint32_t level, uint8_t** certificate, uint32_t* certificateLength,
                                          int* timeType, char** time, char** errorText) {
    return pdf_c_edge([&]() -> int {
        // A null errorText ends the call before anything is verified, so a caller cannot opt out
        // of the text. file, field and the remaining out pointers go on untested to
        // signature_field_verify_signature.
        if (!errorText) return QUENZ_PDF_E_ARGUMENT;
        return signature_field_verify_signature(file, field, level, certificate, certificateLength, timeType,
                                                time, errorText);
    });
}

int QuenzPdfSignatureFieldCheckIntegrity(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                         int* coverage, char** reasonText) {
    return pdf_c_edge([&]() -> int {
        // Follows the same rule as verification: with no place to put the reason, the check does
        // not run. coverage is passed on untested.
        if (!reasonText) return QUENZ_PDF_E_ARGUMENT;
        return signature_field_check_integrity(file, field, coverage, reasonText);
    });
}

// Has the same parameter types as QuenzPdfSignatureFieldCheckIntegrity, so the compiler cannot
// tell the two calls apart if one is used for the other; there the int* receives coverage, here
// permissions.
int QuenzPdfSignatureFieldGetCertification(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                           int* permissions, char** reasonText) {
    return pdf_c_edge([&]() -> int {
        if (!reasonText) return QUENZ_PDF_E_ARGUMENT;
        return signature_field_get_certification(file, field, permissions, reasonText);
    });
}

}  // extern "C"
