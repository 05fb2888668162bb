#include "document/document.h"

#include <cstring>

#include "core/edge.h"
#include "core/limits.h"
#include "crypto/cipher.h"
#include "crypto/cipher_dispatch.h"
#include "document/input_view.h"
#include "document/page_index.h"
#include "io/output_stream.h"
#include "object/object_access.h"
#include "search/font_table.h"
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
    if (!doc || !doc->encrypted) return false;
    if (doc->encrypt_is_indirect && number == doc->encrypt_number && generation == doc->encrypt_generation)
        return false;
    if (value && doc->encrypt_dict && value == doc->encrypt_dict) return false;
    if (value && kind_of(value) == k_stream && value->stream->dict && is_type(value->stream->dict, "XRef"))
        return false;
    return true;
}

int document_is_encrypt_object(document* doc, object* o, uint32_t* encrypted, uint64_t* number,
                               uint32_t* generation) noexcept {
    if (!doc) return QUENZ_PDF_E_ARGUMENT;
    *encrypted = 0;
    if (!doc->encrypted || !o) return QUENZ_PDF_OK;
    object* holder = get_parent_object_for_encrypt(doc, o);
    if (!holder) return QUENZ_PDF_OK;
    obj_ref held(holder);
    uint64_t n = 0;
    uint32_t g = 0;
    int rc = get_object_number(holder, &n, &g);
    if (rc < 0) return rc;
    if (!document_encrypts_holder(doc, n, g, holder_value(holder))) return QUENZ_PDF_OK;
    // With EncryptMetadata false the Metadata streams stay in clear.
    object* t = nullptr;
    if (doc->metadata_in_clear && target_of(o, &t) == 0 && kind_of(t) == k_stream &&
        is_type(t->stream->dict, "Metadata"))
        return QUENZ_PDF_OK;
    *encrypted = 1;
    *number = n;
    *generation = g;
    return QUENZ_PDF_OK;
}

const fixed_text* document_fixed_text(const document* doc, const object* array) noexcept {
    if (!doc) return nullptr;
    for (const fixed_text& entry : doc->fixed_texts) {
        if (entry.array == array) return &entry;
    }
    return nullptr;
}

object* document_new_indirect_reference(document* doc, object* o) {
    obj_ref r(new_reference(doc->next_free_number, 0));
    r->ref.attempted = 1;
    r->ref.resolved = 1;
    r->ref.target = dup(o);
    r->type = reference_bit | kind_of(o);
    set_parent_link(o, r.get());
    ++doc->next_free_number;
    return r.release_ownership();
}

int document_cipher_ready(const document* doc) noexcept {
    if (!doc || !doc->cipher) return QUENZ_PDF_E_NO_CIPHER_HANDLER;
    if (doc->standard_security && !doc->user_password_verified && !doc->owner_password_verified)
        return QUENZ_PDF_E_PASSWORD_REQUIRED;
    return QUENZ_PDF_OK;
}

int document_decrypt(document* doc, bool stream_data, uint64_t number, uint32_t generation,
                     const uint8_t* data, uint64_t length, uint8_t** out, uint64_t* out_length) noexcept {
    int rc = document_cipher_ready(doc);
    if (rc < 0) return rc;
    return cipher_handler_decrypt(doc->cipher, nullptr, stream_data ? 1 : 0, number, generation, data, length,
                                  out, out_length);
}

int document_encrypt(document* doc, bool stream_data, uint64_t number, uint32_t generation,
                     const uint8_t* data, uint64_t length, uint8_t** out, uint64_t* out_length) noexcept {
    int rc = document_cipher_ready(doc);
    if (rc < 0) return rc;
    return cipher_handler_encrypt(doc->cipher, nullptr, stream_data ? 1 : 0, number, generation, data, length,
                                  out, out_length);
}

QuenzPdfStreamFilter_st* document_cipher_stage(document* doc, uint32_t mode, object* stream, uint64_t number,
                                               uint32_t generation) noexcept {
    if (!doc || !doc->cipher) return nullptr;
    return new_cipher_handler_stream_filter(mode, doc, stream, number, generation);
}

void document_clear(document* doc, bool free_output) noexcept {
    // Font records hold references into the graph: they go first.
    QuenzPdfFreeFontInfoTable(doc->font_table);
    doc->font_table = nullptr;
    document_detach_input_view(doc);
    stream_release(doc->input);
    doc->input = nullptr;
    doc->subsections.clear();
    // Before the graph goes: a section's trailer may be the document's.
    for (xref_section& section : doc->sections) release(section.trailer);
    doc->sections.clear();
    doc->index.clear();
    doc->index_dirty = true;
    cipher_release(doc->cipher);
    doc->cipher = nullptr;
    release(doc->catalog);
    doc->catalog = nullptr;
    page_index::free(doc->pages);
    doc->pages = nullptr;
    doc->searched_page = false;
    if (free_output) {
        free_output_stream(doc->output);
        doc->output = nullptr;
    }
    for (update_subtable& t : doc->updates)
        for (object* o : t.objects) release(o);
    doc->updates.clear();
    doc->has_update_table = false;
    release(doc->info);
    doc->info = nullptr;
    doc->document_length = 0;
    doc->update_saved = 0;
    doc->first_unsaved = 0;
    doc->written_end = 0;
    for (fixed_text& entry : doc->fixed_texts) {
        release(entry.array);
        lib_free(entry.text);
    }
    doc->fixed_texts.clear();
    release(doc->encrypt_dict);
    doc->encrypt_dict = nullptr;
    document_drop_objstm_cache(doc);

    // The graph holds cycles (a page's Parent, the Kids of its parent):
    // everything read from the input, and everything the trailer reaches,
    // is freed at once whatever the counts.
    pdf_vector<object*> roots;
    try {
        roots.reserve(doc->loaded.size() + 1);
        if (doc->trailer) roots.push_back(doc->trailer);
        for (auto& entry : doc->loaded) roots.push_back(entry.second);
        force_free_all(roots.data(), roots.size());
    } catch (...) {
        // Without memory for the list, what the trailer reaches still goes.
        force_free(doc->trailer);
    }
    doc->loaded.clear();
    doc->loading.clear();
    doc->lookup_depth = 0;
    doc->trailer = nullptr;
    doc->xref_kinds = 0;
    doc->xref_position = 0;
    doc->next_free_number = 1;
    doc->encrypted = doc->standard_security = 0;
    doc->user_password_verified = doc->owner_password_verified = 0;
    doc->encrypt_is_indirect = false;
    doc->encrypt_number = 0;
    doc->encrypt_generation = 0;
    doc->metadata_in_clear = false;
    doc->version[0] = 0;
}

}  // namespace quenz::pdf

using namespace quenz::pdf;

namespace {

int verify_password(QuenzPdfFile_st* file, const uint8_t* password, uint32_t length, bool owner) {
    if (!file || (!password && length)) return QUENZ_PDF_E_ARGUMENT;
    if (!file->encrypted || !file->standard_security) return QUENZ_PDF_E_NOT_STANDARD_SECURITY;
    object* encrypt = nullptr;
    if (!file->trailer || dictionary_get_value(file, file->trailer, "Encrypt", &encrypt) < 0)
        return QUENZ_PDF_E_BAD_ENCRYPT;
    obj_ref held(encrypt);
    QuenzPdfCipherHandler_st* handler = nullptr;
    int rc = new_cipher_handler(file, encrypt, &handler);
    if (rc < 0) return rc;
    static const uint8_t empty = 0;
    const uint8_t* pw = password ? password : &empty;
    rc = owner ? cipher_handler_verify_owner_password(handler, pw, length)
               : cipher_handler_verify_user_password(handler, pw, length);
    if (rc < 0) {
        cipher_release(handler);
        return rc;
    }
    // Stages and contexts made with the old handler keep it alive.
    cipher_release(file->cipher);
    file->cipher = handler;
    file->user_password_verified = 1;
    if (owner) file->owner_password_verified = 1;
    return QUENZ_PDF_OK;
}

}  // namespace

namespace quenz::pdf {

QuenzPdfFile_st* new_pdf_file() {
    return make_record<document>();
}

int free_pdf_file(QuenzPdfFile_st* file) {
    if (!file) return QUENZ_PDF_OK;
    document_clear(file, true);
    free_record(file);
    return QUENZ_PDF_OK;
}

int file_parse(QuenzPdfFile_st* file, QuenzPdfInputStream_st* stream) {
    document_clear(file, false);
    return document_parse(file, stream);
}

QuenzPdfObject_st* file_get_root_object(QuenzPdfFile_st* file) {
    return file ? dup(file->catalog) : nullptr;
}

QuenzPdfObject_st* file_get_trailer_object(QuenzPdfFile_st* file) {
    return file ? dup(file->trailer) : nullptr;
}

int file_get_version(QuenzPdfFile_st* file, char version[4]) {
    if (!file->input) return QUENZ_PDF_E_NO_INPUT;
    std::memcpy(version, file->version, 4);
    return QUENZ_PDF_OK;
}

int file_get_cross_reference_kinds(QuenzPdfFile_st* file, uint32_t* kinds) {
    *kinds = file->xref_kinds;
    return QUENZ_PDF_OK;
}

int file_get_next_object_number(QuenzPdfFile_st* file, uint64_t* number) {
    *number = file->next_free_number;
    return QUENZ_PDF_OK;
}

int file_seek(QuenzPdfFile_st* file, uint64_t offset) {
    if (!file->input) return QUENZ_PDF_E_NO_INPUT;
    return stream_seek(file->input, offset);
}

int file_read_n(QuenzPdfFile_st* file, void* buffer, uint32_t count) {
    if (!file->input) return QUENZ_PDF_E_NO_INPUT;
    return stream_read_n(file->input, static_cast<uint8_t*>(buffer), count);
}

int derefer_object_by_object_no(QuenzPdfFile_st* file, uint64_t number, uint32_t generation,
                                QuenzPdfObject_st** obj) {
    return document_lookup(file, number, generation, obj);
}

int file_read_object(QuenzPdfFile_st* file, uint64_t number, uint32_t generation, QuenzPdfObject_st** obj) {
    if (!file->input) return QUENZ_PDF_E_NO_INPUT;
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
    return document_is_encrypt_object(file, obj, encrypted, number, generation);
}

int file_is_encrypt(QuenzPdfFile_st* file, uint32_t* encrypted, uint32_t* standard) {
    *encrypted = file->encrypted;
    *standard = file->encrypted ? file->standard_security : 0;
    return QUENZ_PDF_OK;
}

int file_verify_user_password(QuenzPdfFile_st* file, const uint8_t* password, uint32_t length) {
    return verify_password(file, password, length, false);
}

int file_verify_owner_password(QuenzPdfFile_st* file, const uint8_t* password, uint32_t length) {
    return verify_password(file, password, length, true);
}

}  // namespace quenz::pdf
