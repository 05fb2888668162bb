#include "document/document.h"

#include <cstring>

#include "core/edge.h"
#include "core/limits.h"
#include "crypto/cipher.h"
#include "crypto/cipher_dispatch.h"
#include "io/output_stream.h"
#include "object/object_access.h"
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

void document_is_encrypt_object(document* doc, object* o, uint32_t* encrypted, uint64_t* number,
                                uint32_t* generation) {
    if (!doc) throw pdf_error(QUENZ_PDF_E_ARGUMENT);
    *encrypted = 0;
    if (!doc->security.encrypted() || !o) return;
    object* holder = get_parent_object_for_encrypt(doc, o);
    if (!holder) return;
    obj_ref held(holder);
    uint64_t n = 0;
    uint32_t g = 0;
    check(get_object_number(holder, &n, &g));
    if (!document_encrypts_holder(doc, n, g, holder_value(holder))) return;
    // With EncryptMetadata false the Metadata streams stay in clear.
    object* t = nullptr;
    if (doc->security.metadata_in_clear() && target_of(o, &t) == 0 && kind_of(t) == k_stream &&
        is_type(t->stream->dict, "Metadata"))
        return;
    *encrypted = 1;
    *number = n;
    *generation = g;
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

void document_decrypt(document* doc, bool stream_data, uint64_t number, uint32_t generation,
                      const uint8_t* data, uint64_t length, uint8_t** out, uint64_t* out_length) {
    check(document_cipher_ready(doc));
    check(cipher_handler_decrypt(doc->security.cipher(), nullptr, stream_data ? 1 : 0, number, generation,
                                 data, length, out, out_length));
}

void document_encrypt(document* doc, bool stream_data, uint64_t number, uint32_t generation,
                      const uint8_t* data, uint64_t length, uint8_t** out, uint64_t* out_length) {
    check(document_cipher_ready(doc));
    check(cipher_handler_encrypt(doc->security.cipher(), nullptr, stream_data ? 1 : 0, number, generation,
                                 data, length, out, out_length));
}

QuenzPdfStreamFilter_st* document_cipher_stage(document* doc, uint32_t mode, object* stream, uint64_t number,
                                               uint32_t generation) noexcept {
    if (!doc || !doc->security.cipher()) return nullptr;
    return new_cipher_handler_stream_filter(mode, doc, stream, number, generation);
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
    doc->signature_value.clear();
}

}  // namespace quenz::pdf

QuenzPdfFile_st::~QuenzPdfFile_st() {
    quenz::pdf::document_clear(this, true);
}

using namespace quenz::pdf;

namespace {

void verify_password(QuenzPdfFile_st* file, const uint8_t* password, uint32_t length, bool owner) {
    if (!file || (!password && length)) throw pdf_error(QUENZ_PDF_E_ARGUMENT);
    if (!file->security.encrypted() || !file->security.standard())
        throw pdf_error(QUENZ_PDF_E_NOT_STANDARD_SECURITY);
    object* encrypt = nullptr;
    object* trailer = file->source.trailer();
    if (!trailer || dictionary_get_value(file, trailer, "Encrypt", &encrypt) < 0)
        throw pdf_error(QUENZ_PDF_E_BAD_ENCRYPT);
    obj_ref held(encrypt);
    QuenzPdfCipherHandler_st* handler = nullptr;
    check(new_cipher_handler(file, encrypt, &handler));
    static const uint8_t empty = 0;
    const uint8_t* pw = password ? password : &empty;
    const int rc = owner ? cipher_handler_verify_owner_password(handler, pw, length)
                         : cipher_handler_verify_user_password(handler, pw, length);
    if (rc < 0) {
        cipher_release(handler);
        throw pdf_error(rc);
    }
    // Stages and contexts made with the old handler keep it alive.
    file->security.adopt_cipher(handler);
    file->security.password_verified(owner);
}

}  // namespace

namespace quenz::pdf {

QuenzPdfFile_st* new_pdf_file() {
    return make_record<document>();
}

int free_pdf_file(QuenzPdfFile_st* file) {
    if (!file) return QUENZ_PDF_OK;
    free_record(file);
    return QUENZ_PDF_OK;
}

int file_parse(QuenzPdfFile_st* file, QuenzPdfInputStream_st* stream) {
    document_clear(file, false);
    return document_parse(file, stream);
}

QuenzPdfObject_st* file_get_root_object(QuenzPdfFile_st* file) {
    return file ? dup(file->source.catalog()) : nullptr;
}

QuenzPdfObject_st* file_get_trailer_object(QuenzPdfFile_st* file) {
    return file ? dup(file->source.trailer()) : nullptr;
}

int file_get_version(QuenzPdfFile_st* file, char version[4]) {
    if (!file->source.input()) return QUENZ_PDF_E_NO_INPUT;
    std::memcpy(version, file->source.version(), 4);
    return QUENZ_PDF_OK;
}

int file_get_cross_reference_kinds(QuenzPdfFile_st* file, uint32_t* kinds) {
    *kinds = file->source.xref_kinds();
    return QUENZ_PDF_OK;
}

int file_get_next_object_number(QuenzPdfFile_st* file, uint64_t* number) {
    *number = file->source.next_free_number();
    return QUENZ_PDF_OK;
}

int file_seek(QuenzPdfFile_st* file, uint64_t offset) {
    if (!file->source.input()) return QUENZ_PDF_E_NO_INPUT;
    return stream_seek(file->source.input(), offset);
}

int file_read_n(QuenzPdfFile_st* file, void* buffer, uint32_t count) {
    if (!file->source.input()) return QUENZ_PDF_E_NO_INPUT;
    return stream_read_n(file->source.input(), static_cast<uint8_t*>(buffer), count);
}

int derefer_object_by_object_no(QuenzPdfFile_st* file, uint64_t number, uint32_t generation,
                                QuenzPdfObject_st** obj) {
    return document_lookup(file, number, generation, obj);
}

int file_read_object(QuenzPdfFile_st* file, uint64_t number, uint32_t generation, QuenzPdfObject_st** obj) {
    if (!file->source.input()) return QUENZ_PDF_E_NO_INPUT;
    // Lookups always give indirect objects (a compressed one is kept
    // wrapped in one with its number).
    return document_lookup(file, number, generation, obj);
}

int file_get_object_no_for_encrypt(QuenzPdfFile_st* file, QuenzPdfObject_st* obj, uint64_t* number,
                                   uint32_t* generation) {
    QuenzPdfObject_st* holder = get_parent_object_for_encrypt(file, obj);
    if (!holder) return QUENZ_PDF_E_NOT_FOUND;
    int rc = get_object_number(holder, number, generation);
    release(holder);
    return rc;
}

int is_encrypt_object(QuenzPdfFile_st* file, QuenzPdfObject_st* obj, uint32_t* encrypted, uint64_t* number,
                      uint32_t* generation) {
    document_is_encrypt_object(file, obj, encrypted, number, generation);
    return QUENZ_PDF_OK;
}

int file_is_encrypt(QuenzPdfFile_st* file, uint32_t* encrypted, uint32_t* standard) {
    *encrypted = file->security.encrypted();
    *standard = file->security.encrypted() ? file->security.standard() : 0;
    return QUENZ_PDF_OK;
}

int file_verify_user_password(QuenzPdfFile_st* file, const uint8_t* password, uint32_t length) {
    verify_password(file, password, length, false);
    return QUENZ_PDF_OK;
}

int file_verify_owner_password(QuenzPdfFile_st* file, const uint8_t* password, uint32_t length) {
    verify_password(file, password, length, true);
    return QUENZ_PDF_OK;
}

}  // namespace quenz::pdf
