#include "document/document.h"

#include "core/edge.h"
#include "core/limits.h"

namespace quenz::pdf {

int document_lookup(document* doc, uint64_t, uint32_t, object** out) noexcept {
    if (!doc || !out) return QUENZ_PDF_E_ARGUMENT;
    // Cross-reference data is read when a document is parsed; an empty
    // document knows no object by number.
    return QUENZ_PDF_E_NOT_FOUND;
}

int document_is_encrypt_object(document* doc, object* o, uint32_t* encrypted, uint64_t* number,
                               uint32_t* generation) noexcept {
    if (!doc) return QUENZ_PDF_E_ARGUMENT;
    *encrypted = 0;
    if (!doc->encrypted) return QUENZ_PDF_OK;
    object* holder = QuenzPdfGetParentObjectForEncrypt(doc, o);
    if (!holder) return QUENZ_PDF_OK;
    int rc = QuenzPdfGetObjectNumber(holder, number, generation);
    release(holder);
    if (rc < 0) return rc;
    *encrypted = 1;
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

namespace {

int cipher_ready(const document* doc) {
    if (!doc->cipher) return QUENZ_PDF_E_NO_CIPHER_HANDLER;
    if (doc->standard_security && !doc->user_password_verified && !doc->owner_password_verified)
        return QUENZ_PDF_E_PASSWORD_REQUIRED;
    return QUENZ_PDF_OK;
}

}  // namespace

int document_decrypt(document* doc, bool, uint64_t, uint32_t, const uint8_t*, uint64_t, uint8_t**,
                     uint64_t*) noexcept {
    int rc = cipher_ready(doc);
    return rc < 0 ? rc : QUENZ_PDF_E_NO_CIPHER_HANDLER;
}

int document_encrypt(document* doc, bool, uint64_t, uint32_t, const uint8_t*, uint64_t, uint8_t**,
                     uint64_t*) noexcept {
    int rc = cipher_ready(doc);
    return rc < 0 ? rc : QUENZ_PDF_E_NO_CIPHER_HANDLER;
}

QuenzPdfStreamFilter_st* document_cipher_stage(document*, uint32_t, object*, uint64_t, uint32_t) noexcept {
    return nullptr;
}

void document_clear(document* doc, bool free_output) noexcept {
    stream_release(doc->input);
    doc->input = nullptr;
    release(doc->catalog);
    doc->catalog = nullptr;
    if (free_output) {
        QuenzPdfFreeOutputStream(doc->output);
        doc->output = nullptr;
    }
    release(doc->info);
    doc->info = nullptr;
    for (fixed_text& entry : doc->fixed_texts) {
        release(entry.array);
        lib_free(entry.text);
    }
    doc->fixed_texts.clear();
    force_free(doc->trailer);
    doc->trailer = nullptr;
    doc->version[0] = 0;
}

}  // namespace quenz::pdf

using namespace quenz::pdf;

extern "C" {

QuenzPdfFile_st* QuenzPdfNewPdfFile(void) {
    return pdf_c_edge_ptr([] { return make_record<document>(); });
}

int QuenzPdfFreePdfFile(QuenzPdfFile_st* file) {
    if (!file) return QUENZ_PDF_OK;
    document_clear(file, true);
    free_record(file);
    return QUENZ_PDF_OK;
}

}  // extern "C"
