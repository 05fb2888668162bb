// The exported document functions: argument checks, then one call inside.
#include "core/edge.h"
#include "document/document.h"
#include "document/pages.h"
#include "document/update_writer.h"

using namespace quenz::pdf;

extern "C" {

// Exposes the PDF document to C: make an empty file handle, parse an input stream into it, then
// ask it for objects, pages, version and encryption state, or save an update. The handle from
// QuenzPdfNewPdfFile is what the file calls work on, and parsing has to come before reading
// existing content. Pages are handles of their own with their own free call. Saving works from
// state held by the file, so changed objects are registered and the output stream set before a
// save call that takes no stream.
QuenzPdfFile_st* QuenzPdfNewPdfFile() {
    return pdf_c_edge_ptr([&] { return new_pdf_file(); });
}

int QuenzPdfFreePdfFile(QuenzPdfFile_st* file) {
    return pdf_c_edge([&] { return free_pdf_file(file); });
}

int QuenzPdfFileParse(QuenzPdfFile_st* file, QuenzPdfInputStream_st* stream) {
    return pdf_c_edge([&]() -> int {
        if (!file || !stream) return QUENZ_PDF_E_ARGUMENT;
        return file_parse(file, stream);
    });
}

// Returned as a bare pointer with no status, so null is the one sign of failure; the trailer
// getter works the same way.
QuenzPdfObject_st* QuenzPdfFileGetRootObject(QuenzPdfFile_st* file) {
    return pdf_c_edge_ptr([&] { return file_get_root_object(file); });
}

QuenzPdfObject_st* QuenzPdfFileGetTrailerObject(QuenzPdfFile_st* file) {
    return pdf_c_edge_ptr([&] { return file_get_trailer_object(file); });
}

// version has to offer room for 4 chars; the [4] in the parameter is a plain pointer to the
// compiler, so a smaller array would not be caught.
int QuenzPdfFileGetVersion(QuenzPdfFile_st* file, char version[4]) {
    return pdf_c_edge([&]() -> int {
        if (!file || !version) return QUENZ_PDF_E_ARGUMENT;
        return file_get_version(file, version);
    });
}

int QuenzPdfFileGetCrossReferenceKinds(QuenzPdfFile_st* file, uint32_t* kinds) {
    return pdf_c_edge([&]() -> int {
        if (!file || !kinds) return QUENZ_PDF_E_ARGUMENT;
        return file_get_cross_reference_kinds(file, kinds);
    });
}

int QuenzPdfFileGetNextObjectNumber(QuenzPdfFile_st* file, uint64_t* number) {
    return pdf_c_edge([&]() -> int {
        if (!file || !number) return QUENZ_PDF_E_ARGUMENT;
        return file_get_next_object_number(file, number);
    });
}

int QuenzPdfFileSeek(QuenzPdfFile_st* file, uint64_t offset) {
    return pdf_c_edge([&]() -> int {
        if (!file) return QUENZ_PDF_E_ARGUMENT;
        return file_seek(file, offset);
    });
}

int QuenzPdfFileReadN(QuenzPdfFile_st* file, void* buffer, uint32_t count) {
    return pdf_c_edge([&]() -> int {
        // A null buffer is allowed when count is 0. There is no out parameter for a short count,
        // so the status alone tells whether count bytes arrived.
        if (!file || (!buffer && count)) return QUENZ_PDF_E_ARGUMENT;
        return file_read_n(file, buffer, count);
    });
}

int QuenzPdfDereferObjectByObjectNo(QuenzPdfFile_st* file, uint64_t number, uint32_t generation,
                                    QuenzPdfObject_st** object) {
    return pdf_c_edge([&]() -> int {
        // number and generation go on untested, including object number 0, which PDF reserves for
        // the free list.
        if (!file || !object) return QUENZ_PDF_E_ARGUMENT;
        return derefer_object_by_object_no(file, number, generation, object);
    });
}

int QuenzPdfFileReadObject(QuenzPdfFile_st* file, uint64_t number, uint32_t generation,
                           QuenzPdfObject_st** object) {
    return pdf_c_edge([&]() -> int {
        if (!file || !object) return QUENZ_PDF_E_ARGUMENT;
        return file_read_object(file, number, generation, object);
    });
}

int QuenzPdfFileGetObjectNoForEncrypt(QuenzPdfFile_st* file, QuenzPdfObject_st* object, uint64_t* number,
                                      uint32_t* generation) {
    return pdf_c_edge([&]() -> int {
        if (!file || !object || !number || !generation) return QUENZ_PDF_E_ARGUMENT;
        return file_get_object_no_for_encrypt(file, object, number, generation);
    });
}

int QuenzPdfIsEncryptObject(QuenzPdfFile_st* file, QuenzPdfObject_st* object, uint32_t* encrypted,
                            uint64_t* number, uint32_t* generation) {
    return pdf_c_edge([&]() -> int {
        // object is left out of this test, unlike in QuenzPdfFileGetObjectNoForEncrypt, so a null
        // object reaches is_encrypt_object.
        if (!file || !encrypted || !number || !generation) return QUENZ_PDF_E_ARGUMENT;
        return is_encrypt_object(file, object, encrypted, number, generation);
    });
}

int QuenzPdfFileIsEncrypt(QuenzPdfFile_st* file, uint32_t* encrypted, uint32_t* standard) {
    return pdf_c_edge([&]() -> int {
        // The returned int is a status, not the answer: the caller reads the answer from encrypted
        // and standard, and both pointers are required even if just one is of interest.
        if (!file || !encrypted || !standard) return QUENZ_PDF_E_ARGUMENT;
        return file_is_encrypt(file, encrypted, standard);
    });
}

int QuenzPdfFileVerifyUserPassword(QuenzPdfFile_st* file, const uint8_t* password, uint32_t length) {
    return pdf_c_edge([&] { return file_verify_user_password(file, password, length); });
}

int QuenzPdfFileVerifyOwnerPassword(QuenzPdfFile_st* file, const uint8_t* password, uint32_t length) {
    return pdf_c_edge([&] { return file_verify_owner_password(file, password, length); });
}

// There is no out parameter, so count and error code share the returned int; test it for an error
// before using it as a loop bound.
int QuenzPdfFileGetPageCount(QuenzPdfFile_st* file) {
    return pdf_c_edge([&] { return file_get_page_count(file); });
}

int QuenzPdfFileGetPage(QuenzPdfFile_st* file, uint32_t index, QuenzPdfPage_st** page) {
    return pdf_c_edge([&] { return file_get_page(file, index, page); });
}

QuenzPdfPage_st* QuenzPdfFileNewPageObject(QuenzPdfFile_st* file, QuenzPdfObject_st* pageDictionary,
                                           uint32_t number) {
    return pdf_c_edge_ptr([&] { return file_new_page_object(file, pageDictionary, number); });
}

QuenzPdfPage_st* QuenzPdfPageDup(QuenzPdfPage_st* page) {
    return pdf_c_edge_ptr([&] { return page_dup(page); });
}

int QuenzPdfFreePage(QuenzPdfPage_st* page) {
    return pdf_c_edge([&] { return free_page(page); });
}

QuenzPdfObject_st* QuenzPdfPageGetObject(QuenzPdfPage_st* page) {
    return pdf_c_edge_ptr([&] { return page_get_object(page); });
}

uint32_t QuenzPdfPageGetPageNo(QuenzPdfPage_st* page) {
    // The return type is an unsigned page number with no room for a status, so 0xFFFFFFFF is
    // handed over as the fallback value; check for it before using the number.
    return pdf_c_edge_value<uint32_t>(0xFFFFFFFFu, [&] { return page_get_page_no(page); });
}

int QuenzPdfPageGetRotate(QuenzPdfFile_st* file, QuenzPdfObject_st* pageDictionary, int64_t* rotate) {
    return pdf_c_edge([&] { return page_get_rotate(file, pageDictionary, rotate); });
}

int QuenzPdfFileSetOutputStream(QuenzPdfFile_st* file, QuenzPdfOutputStream_st* stream) {
    return pdf_c_edge([&]() -> int {
        if (!file) return QUENZ_PDF_E_ARGUMENT;
        return file_set_output_stream(file, stream);
    });
}

QuenzPdfObject_st* QuenzPdfNewIndirectReference(QuenzPdfFile_st* file, QuenzPdfObject_st* object) {
    // The lambda needs its declared return type: nullptr and a QuenzPdfObject_st* would otherwise
    // deduce to different types and fail to compile.
    return pdf_c_edge_ptr([&]() -> QuenzPdfObject_st* {
        if (!file || !object) return nullptr;
        return new_indirect_reference_to(file, object);
    });
}

int QuenzPdfFileAddUpdateObject(QuenzPdfFile_st* file, QuenzPdfObject_st* object) {
    return pdf_c_edge([&] { return file_add_update_object(file, object); });
}

int QuenzPdfFileSaveUpdateEx(QuenzPdfFile_st* file, QuenzPdfObject_st* target, uint64_t* targetOffset) {
    return pdf_c_edge([&] { return file_save_update_ex(file, target, targetOffset); });
}

int QuenzPdfFileSaveUpdate(QuenzPdfFile_st* file) {
    return pdf_c_edge([&] { return file_save_update(file); });
}

int QuenzPdfFileSaveUpdatePart(QuenzPdfFile_st* file, QuenzPdfOutputStream_st* stream,
                               QuenzPdfObject_st* target, uint64_t* targetOffset) {
    return pdf_c_edge([&]() -> int {
        // This save call takes its own stream, so a null one is refused; target and targetOffset
        // are passed on untested.
        if (!file || !stream) return QUENZ_PDF_E_ARGUMENT;
        return file_save_update_part(file, stream, target, targetOffset);
    });
}

int QuenzPdfFileSetDocumentInformation(QuenzPdfFile_st* file, const char* key, const char* utf8Value) {
    return pdf_c_edge([&]() -> int {
        // A null utf8Value is an error and not a request to remove the key, while an empty string
        // passes this test.
        if (!file || !key || !utf8Value) return QUENZ_PDF_E_ARGUMENT;
        return file_set_document_information(file, key, utf8Value);
    });
}

}  // extern "C"
