#include "document/document.h"

#include <cstring>

#include "core/edge.h"
#include "core/limits.h"
#include "crypto/cipher.h"
#include "stream/stream_record.h"

namespace quenz::pdf {

namespace {

// The value an indirect holder stands for.
object* holder_value(object* holder) {
    if (is_indirect(holder)) return holder->ind.value;
    if (is_reference(holder) && holder->ref.resolved) return holder->ref.target;
    return nullptr;
}

bool is_type(object* dict, const char* type) {
    if (!dict || kind_of(dict) != k_dictionary) return false;
    object* t = dict_find(dict->dict, "Type");
    object* name = nullptr;
    return t && target_of(t, &name) == 0 && kind_of(name) == k_name &&
           std::strcmp(name->name.text, type) == 0;
}

}  // namespace

bool document_encrypts_holder(document* doc, uint64_t number, uint32_t generation, object* value) noexcept {
    if (!doc || !doc->security.encrypted()) return false;
    if (doc->security.is_encrypt_dictionary(number, generation, value)) return false;
    if (value && kind_of(value) == k_stream && value->stream->dict && is_type(value->stream->dict, "XRef"))
        return false;
    return true;
}

int document_is_encrypt_object(document* doc, object* o, uint32_t* encrypted, uint64_t* number,
                               uint32_t* generation) noexcept {
    if (!doc) return QUENZ_PDF_E_ARGUMENT;
    *encrypted = 0;
    if (!doc->security.encrypted() || !o) return QUENZ_PDF_OK;
    object* holder = QuenzPdfGetParentObjectForEncrypt(doc, o);
    if (!holder) return QUENZ_PDF_OK;
    obj_ref held(holder);
    uint64_t n = 0;
    uint32_t g = 0;
    int rc = QuenzPdfGetObjectNumber(holder, &n, &g);
    if (rc < 0) return rc;
    if (!document_encrypts_holder(doc, n, g, holder_value(holder))) return QUENZ_PDF_OK;
    // With EncryptMetadata false the Metadata streams stay in clear.
    object* t = nullptr;
    if (doc->security.metadata_in_clear() && target_of(o, &t) == 0 && kind_of(t) == k_stream &&
        is_type(t->stream->dict, "Metadata"))
        return QUENZ_PDF_OK;
    *encrypted = 1;
    *number = n;
    *generation = g;
    return QUENZ_PDF_OK;
}

object* document_new_indirect_reference(document* doc, object* o) {
    obj_ref r(new_reference(doc->source.next_free_number(), 0));
    r->ref.attempted = 1;
    r->ref.resolved = 1;
    r->ref.target = dup(o);
    r->type = reference_bit | kind_of(o);
    set_parent_link(o, r.get());
    doc->source.take_free_number();
    return r.release_ownership();
}

int document_cipher_ready(const document* doc) noexcept {
    if (!doc) return QUENZ_PDF_E_NO_CIPHER_HANDLER;
    return doc->security.cipher_ready();
}

int document_decrypt(document* doc, bool stream_data, uint64_t number, uint32_t generation,
                     const uint8_t* data, uint64_t length, uint8_t** out, uint64_t* out_length) noexcept {
    int rc = document_cipher_ready(doc);
    if (rc < 0) return rc;
    return QuenzPdfCipherHandlerDecrypt(doc->security.cipher(), nullptr, stream_data ? 1 : 0, number,
                                        generation, data, length, out, out_length);
}

int document_encrypt(document* doc, bool stream_data, uint64_t number, uint32_t generation,
                     const uint8_t* data, uint64_t length, uint8_t** out, uint64_t* out_length) noexcept {
    int rc = document_cipher_ready(doc);
    if (rc < 0) return rc;
    return QuenzPdfCipherHandlerEncrypt(doc->security.cipher(), nullptr, stream_data ? 1 : 0, number,
                                        generation, data, length, out, out_length);
}

QuenzPdfStreamFilter_st* document_cipher_stage(document* doc, uint32_t mode, object* stream, uint64_t number,
                                               uint32_t generation) noexcept {
    if (!doc || !doc->security.cipher()) return nullptr;
    return QuenzPdfNewCipherHandlerStreamFilter(mode, doc, stream, number, generation);
}

void document_clear(document* doc, bool free_output) noexcept {
    // The font records and the page index hold references into the graph,
    // the security state and the update references to objects of it: they
    // go before the graph.
    doc->forms.clear();
    doc->security.clear();
    doc->update.clear(free_output);
    // The graph holds cycles (a page's Parent, the Kids of its parent):
    // everything read from the input, and everything the trailer reaches,
    // is freed at once whatever the counts.
    object* trailer = doc->source.clear();
    doc->cache.clear(trailer);
}

}  // namespace quenz::pdf

QuenzPdfFile_st::~QuenzPdfFile_st() {
    quenz::pdf::document_clear(this, true);
}

using namespace quenz::pdf;

namespace {

int verify_password(QuenzPdfFile_st* file, const uint8_t* password, uint32_t length, bool owner) {
    if (!file || (!password && length)) return QUENZ_PDF_E_ARGUMENT;
    if (!file->security.encrypted() || !file->security.standard()) return QUENZ_PDF_E_NOT_STANDARD_SECURITY;
    object* encrypt = nullptr;
    object* trailer = file->source.trailer();
    if (!trailer || QuenzPdfDictionaryGetValue(file, trailer, "Encrypt", &encrypt) < 0)
        return QUENZ_PDF_E_BAD_ENCRYPT;
    obj_ref held(encrypt);
    QuenzPdfCipherHandler_st* handler = nullptr;
    int rc = QuenzPdfNewCipherHandler(file, encrypt, &handler);
    if (rc < 0) return rc;
    static const uint8_t empty = 0;
    const uint8_t* pw = password ? password : &empty;
    rc = owner ? QuenzPdfCipherHandlerVerifyOwnerPassword(handler, pw, length)
               : QuenzPdfCipherHandlerVerifyUserPassword(handler, pw, length);
    if (rc < 0) {
        cipher_release(handler);
        return rc;
    }
    // Stages and contexts made with the old handler keep it alive.
    file->security.adopt_cipher(handler);
    file->security.password_verified(owner);
    return QUENZ_PDF_OK;
}

}  // namespace

extern "C" {

QuenzPdfFile_st* QuenzPdfNewPdfFile(void) {
    return pdf_c_edge_ptr([] { return make_record<document>(); });
}

int QuenzPdfFreePdfFile(QuenzPdfFile_st* file) {
    if (!file) return QUENZ_PDF_OK;
    free_record(file);
    return QUENZ_PDF_OK;
}

int QuenzPdfFileParse(QuenzPdfFile_st* file, QuenzPdfInputStream_st* stream) {
    if (!file || !stream) return QUENZ_PDF_E_ARGUMENT;
    document_clear(file, false);
    return document_parse(file, stream);
}

QuenzPdfObject_st* QuenzPdfFileGetRootObject(QuenzPdfFile_st* file) {
    return file ? dup(file->source.catalog()) : nullptr;
}

QuenzPdfObject_st* QuenzPdfFileGetTrailerObject(QuenzPdfFile_st* file) {
    return file ? dup(file->source.trailer()) : nullptr;
}

int QuenzPdfFileGetVersion(QuenzPdfFile_st* file, char version[4]) {
    if (!file || !version) return QUENZ_PDF_E_ARGUMENT;
    if (!file->source.input()) return QUENZ_PDF_E_NO_INPUT;
    std::memcpy(version, file->source.version(), 4);
    return QUENZ_PDF_OK;
}

int QuenzPdfFileGetCrossReferenceKinds(QuenzPdfFile_st* file, uint32_t* kinds) {
    if (!file || !kinds) return QUENZ_PDF_E_ARGUMENT;
    *kinds = file->source.xref_kinds();
    return QUENZ_PDF_OK;
}

int QuenzPdfFileGetNextObjectNumber(QuenzPdfFile_st* file, uint64_t* number) {
    if (!file || !number) return QUENZ_PDF_E_ARGUMENT;
    *number = file->source.next_free_number();
    return QUENZ_PDF_OK;
}

int QuenzPdfFileSeek(QuenzPdfFile_st* file, uint64_t offset) {
    if (!file) return QUENZ_PDF_E_ARGUMENT;
    if (!file->source.input()) return QUENZ_PDF_E_NO_INPUT;
    return stream_seek(file->source.input(), offset);
}

int QuenzPdfFileReadN(QuenzPdfFile_st* file, void* buffer, uint32_t count) {
    if (!file || (!buffer && count)) return QUENZ_PDF_E_ARGUMENT;
    if (!file->source.input()) return QUENZ_PDF_E_NO_INPUT;
    return stream_read_n(file->source.input(), static_cast<uint8_t*>(buffer), count);
}

int QuenzPdfDereferObjectByObjectNo(QuenzPdfFile_st* file, uint64_t number, uint32_t generation,
                                    QuenzPdfObject_st** object) {
    if (!file || !object) return QUENZ_PDF_E_ARGUMENT;
    return document_lookup(file, number, generation, object);
}

int QuenzPdfFileReadObject(QuenzPdfFile_st* file, uint64_t number, uint32_t generation,
                           QuenzPdfObject_st** object) {
    if (!file || !object) return QUENZ_PDF_E_ARGUMENT;
    if (!file->source.input()) return QUENZ_PDF_E_NO_INPUT;
    // Lookups always give indirect objects (a compressed one is kept
    // wrapped in one with its number).
    return document_lookup(file, number, generation, object);
}

int QuenzPdfFileGetObjectNoForEncrypt(QuenzPdfFile_st* file, QuenzPdfObject_st* object, uint64_t* number,
                                      uint32_t* generation) {
    if (!file || !object || !number || !generation) return QUENZ_PDF_E_ARGUMENT;
    QuenzPdfObject_st* holder = QuenzPdfGetParentObjectForEncrypt(file, object);
    if (!holder) return QUENZ_PDF_E_NOT_FOUND;
    int rc = QuenzPdfGetObjectNumber(holder, number, generation);
    release(holder);
    return rc;
}

int QuenzPdfIsEncryptObject(QuenzPdfFile_st* file, QuenzPdfObject_st* object, uint32_t* encrypted,
                            uint64_t* number, uint32_t* generation) {
    if (!file || !encrypted || !number || !generation) return QUENZ_PDF_E_ARGUMENT;
    return document_is_encrypt_object(file, object, encrypted, number, generation);
}

int QuenzPdfFileIsEncrypt(QuenzPdfFile_st* file, uint32_t* encrypted, uint32_t* standard) {
    if (!file || !encrypted || !standard) return QUENZ_PDF_E_ARGUMENT;
    *encrypted = file->security.encrypted() ? 1 : 0;
    *standard = file->security.encrypted() && file->security.standard() ? 1 : 0;
    return QUENZ_PDF_OK;
}

int QuenzPdfFileVerifyUserPassword(QuenzPdfFile_st* file, const uint8_t* password, uint32_t length) {
    return pdf_c_edge([&] { return verify_password(file, password, length, false); });
}

int QuenzPdfFileVerifyOwnerPassword(QuenzPdfFile_st* file, const uint8_t* password, uint32_t length) {
    return pdf_c_edge([&] { return verify_password(file, password, length, true); });
}

}  // extern "C"
