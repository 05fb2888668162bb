// The document's interactive form: reading the AcroForm, creating one, and
// the form handle with its list of signature fields (the fields
// themselves are in form/signature_field.cpp).
#include "form/acroform.h"

#include <cstring>

#include "core/edge.h"
#include "core/sync.h"
#include "crypto/cipher_dispatch.h"
#include "document/document.h"
#include "document/update_writer.h"
#include "form/form.h"
#include "object/object_access.h"

namespace quenz::pdf {

bool is_signature_field(QuenzPdfFile_st* file, object* dict) noexcept {
    const char* ft = nullptr;
    // ft is set only when the lookup succeeds, so the comparison must stay behind the test for 0.
    // A dictionary without a readable FT counts as no signature field, and no Parent is consulted
    // here.
    return dictionary_get_name_value(file, dict, "FT", &ft) == 0 && std::strcmp(ft, "Sig") == 0;
}

int queue_changed(QuenzPdfFile_st* file, object* changed, object* holder) noexcept {
    int rc = code_of([&] { return file_add_update_object(file, changed); });
    // A direct object cannot be written on its own, so the object that holds it is queued in its
    // place. Any other result, success included, goes back as it is, as does this error when there
    // is no holder.
    if (rc != QUENZ_PDF_E_NOT_INDIRECT || !holder) return rc;
    return code_of([&] { return file_add_update_object(file, holder); });
}

namespace {

using field = QuenzPdfSignatureField_st;
using form = QuenzPdfAcroForm_st;
constexpr uint32_t k_initial_list_capacity = 32;

// Destroys the form, its listed fields and its lock.
void destroy_form(form* fm) noexcept;

}  // namespace

// Frees the field alone: its reference on the form is not given back here, so the caller has to
// settle that count. make_field also calls this on a half-built field whose values or appearance
// is null.
void destroy_field(field* f) noexcept {
    if (!f) return;
    release(f->dict);
    release(f->values);
    release(f->appearance);
    release(f->page);
    lib_free(f->shared_name);
    free_record(f);
}

// Drops one reference of the form; the last ones (those of its listed
// fields) go with it.
int form_release(form* fm) {
    check(mutex_lock(fm->lock));
    --fm->refs;
    // Each listed field accounts for one reference, so the form lives while refs exceeds count. A
    // form with 3 fields starts at 4; freeing the handle leaves 3, which is not above 3, and the
    // form is destroyed. Had one field been handed out, 4 would remain and the form would stay.
    if (fm->refs > static_cast<uint32_t>(fm->count)) return mutex_unlock(fm->lock);
    // The lock is let go first because destroy_form frees it.
    mutex_unlock(fm->lock);
    destroy_form(fm);
    return QUENZ_PDF_OK;
}

void form_add_refs(form* fm, uint32_t n) {
    check(mutex_lock(fm->lock));
    fm->refs += n;
    check(mutex_unlock(fm->lock));
}

// A field handle over dict; one more form reference when it belongs to one.
field* make_field(form* owner, object* dict, object* page) {
    field* f = make_record_nothrow<field>();
    if (!f) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    f->values = pointer_or_null([&] { return new_dictionary(); });
    f->appearance = pointer_or_null([&] { return new_dictionary(); });
    if (!f->values || !f->appearance) {
        destroy_field(f);
        throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    }
    f->dict = dup(dict);
    f->page = dup(page);
    // The form reference is taken last, so the failures above can destroy the field without giving
    // one back. f->form is set only once that reference is held.
    if (owner) {
        try {
            form_add_refs(owner, 1);
        } catch (...) {
            destroy_field(f);
            throw;
        }
        f->form = owner;
    }
    return f;
}

// Appends a listed field under the form's lock (doubling the list).
void form_append(form* fm, field* f) {
    check(mutex_lock(fm->lock));
    if (static_cast<uint32_t>(fm->count) == fm->capacity) {
        uint64_t capacity = uint64_t{fm->capacity} * 2;
        // count is a signed 32-bit number, so the list may not grow past INT32_MAX entries: from
        // 32 it doubles up to 2^30, and the next doubling is refused like a failed allocation. The
        // old list stays in place until the new one is filled, so a failure loses nothing.
        auto* list =
            capacity <= INT32_MAX ? static_cast<field**>(lib_malloc(capacity * sizeof(field*))) : nullptr;
        if (!list) {
            mutex_unlock(fm->lock);
            throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
        }
        std::memcpy(list, fm->list, static_cast<size_t>(fm->count) * sizeof(field*));
        lib_free(fm->list);
        fm->list = list;
        fm->capacity = static_cast<uint32_t>(capacity);
    }
    fm->list[fm->count++] = f;
    check(mutex_unlock(fm->lock));
}

// Takes a listed field out again (a failed creation).
void form_remove(form* fm, field* f) noexcept {
    if (mutex_lock(fm->lock) < 0) return;
    for (int32_t i = 0; i < fm->count; ++i) {
        if (fm->list[i] != f) continue;
        // Closes the gap and keeps the order: taking entry 1 out of 5 moves the last 3 pointers
        // down. The field is neither destroyed nor is its reference dropped; both are left to the
        // caller.
        std::memmove(fm->list + i, fm->list + i + 1, static_cast<size_t>(fm->count - i - 1) * sizeof(field*));
        --fm->count;
        break;
    }
    mutex_unlock(fm->lock);
}

namespace {

// Destroys the form, its listed fields and its lock.
void destroy_form(form* fm) noexcept {
    // refs is not consulted and the fields do not release the form one by one, so nobody may still
    // hold the form or a field of it.
    for (int32_t i = 0; i < fm->count; ++i) destroy_field(fm->list[i]);
    lib_free(fm->list);
    free_mutex(fm->lock);
    release(fm->acroform);
    release(fm->fields);
    free_record(fm);
}

// Destroys a form not handed out yet when a step after its making throws.
struct form_guard {
    form* f;
    ~form_guard() {
        if (f) destroy_form(f);
    }
};

form* new_form(object* acroform, object* fields) noexcept {
    form* fm = make_record_nothrow<form>();
    if (!fm) return nullptr;
    fm->lock = new_mutex();
    fm->list = static_cast<field**>(lib_malloc(k_initial_list_capacity * sizeof(field*)));
    // destroy_form runs here with the lock or the list possibly null, and with count still as
    // make_record_nothrow left it, so the record has to come zeroed.
    if (!fm->lock || !fm->list) {
        destroy_form(fm);
        return nullptr;
    }
    fm->capacity = k_initial_list_capacity;
    fm->acroform = dup(acroform);
    fm->fields = dup(fields);
    // This one reference belongs to the handle; each field listed later adds its own.
    atomic_set(&fm->refs, 1);
    return fm;
}

// Makes a listed field of the form for dict (page: its P when present).
void add_listed_field(QuenzPdfFile_st* file, form* fm, object* dict) {
    obj_ref page;
    // P is optional: without a readable one the field is still listed, with a null page.
    if (dictionary_get_value(file, dict, "P", page.out()) < 0) page.reset();
    field* f = make_field(fm, dict, page.get());
    try {
        form_append(fm, f);
    } catch (...) {
        // Give back the reference make_field took, without letting the
        // release tear the form down.
        if (mutex_lock(fm->lock) == 0) {
            --fm->refs;
            mutex_unlock(fm->lock);
        }
        f->form = nullptr;
        destroy_field(f);
        throw;
    }
}

}  // namespace

void for_each_listed_signature_field(QuenzPdfFile_st* file, object* fields, void* context,
                                     void (*visit)(void* context, object* field)) {
    // The count is taken once, so entries a visitor appends to the array are not visited.
    uint32_t n = array_of(fields)->count;
    document_prefetch(file, array_of(fields)->items, n);
    for (uint32_t i = 0; i < n; ++i) {
        obj_ref entry;
        // An entry that cannot be loaded is left out.
        if (object_get_array_element(file, fields, i, entry.out()) < 0) continue;
        if (is_signature_field(file, entry.get())) {
            visit(context, entry.get());
            continue;
        }
        // A non-signature field: its signature kids, one level down only.
        obj_ref kids;
        int rc = dictionary_get_value(file, entry.get(), "Kids", kids.out());
        // No Kids, or an entry that is no dictionary, only means there is nothing to visit here;
        // other errors end the whole walk.
        if (rc == QUENZ_PDF_E_NOT_FOUND || rc == QUENZ_PDF_E_NOT_DICTIONARY) continue;
        check(rc);
        uint32_t kid_count = array_of(kids.get())->count;
        document_prefetch(file, array_of(kids.get())->items, kid_count);
        for (uint32_t k = 0; k < kid_count; ++k) {
            obj_ref kid;
            if (object_get_array_element(file, kids.get(), k, kid.out()) < 0) continue;
            if (!is_signature_field(file, kid.get())) continue;
            visit(context, kid.get());
        }
    }
}

namespace {

form* read_form(QuenzPdfFile_st* file) {
    if (!file->source.catalog()) throw pdf_error(QUENZ_PDF_E_NO_CATALOG);
    obj_ref acroform = entry_or_none(file, file->source.catalog(), "AcroForm");
    // An AcroForm entry holding the null object counts as absent, here and in create_form, so such
    // a document can still be given a new form.
    if (!acroform || object_is_null(acroform.get())) throw pdf_error(QUENZ_PDF_E_NO_ACROFORM);
    obj_ref fields = entry_or_none(file, acroform.get(), "Fields");
    if (!fields) throw pdf_error(QUENZ_PDF_E_NO_FIELDS);
    form* fm = new_form(acroform.get(), fields.get());
    if (!fm) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    // From here on a throw from the walk destroys the form together with the fields listed so far.
    form_guard held{fm};
    for_each_listed_signature_field(file, fields.get(),
                                    [&](object* listed) { add_listed_field(file, fm, listed); });
    // Disarms the guard: the form now belongs to the caller.
    held.f = nullptr;
    return fm;
}

form* create_form(QuenzPdfFile_st* file) {
    // The permission is checked before anything is built or changed.
    if (!file_check_standard_security_right(file, k_right_modify)) throw pdf_error(QUENZ_PDF_E_PERMISSION);
    if (!file->source.catalog()) throw pdf_error(QUENZ_PDF_E_NO_CATALOG);
    obj_ref existing = entry_or_none(file, file->source.catalog(), "AcroForm");
    if (existing && !object_is_null(existing.get())) throw pdf_error(QUENZ_PDF_E_ACROFORM_EXISTS);
    obj_ref acroform(new_dictionary());
    obj_ref fields(new_array(8));
    dict_set(acroform->dict, "Fields", fields.get());
    // The handle is made before the catalog is touched, so running out of memory here leaves the
    // document without a new entry.
    form* fm = new_form(acroform.get(), fields.get());
    if (!fm) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    form_guard held{fm};
    dict_record* catalog = dict_of(file->source.catalog());
    dict_set(catalog, "AcroForm", acroform.get());
    // The new form is a direct dictionary inside the catalog, so the catalog is the object to
    // queue for the update.
    check(file_add_update_object(file, file->source.catalog()));
    held.f = nullptr;
    return fm;
}

}  // namespace
}  // namespace quenz::pdf

using namespace quenz::pdf;

namespace quenz::pdf {

int file_get_acro_form(QuenzPdfFile_st* file, QuenzPdfAcroForm_st** form) {
    *form = read_form(file);
    return QUENZ_PDF_OK;
}

int file_new_acro_form(QuenzPdfFile_st* file, QuenzPdfAcroForm_st** form) {
    *form = create_form(file);
    return QUENZ_PDF_OK;
}

int free_acro_form(QuenzPdfAcroForm_st* form) {
    // A null form is accepted. The form itself outlives this call while fields handed out by
    // acro_form_get_signature_field are still held.
    return form ? form_release(form) : QUENZ_PDF_OK;
}

QuenzPdfObject_st* acro_form_get_object(QuenzPdfAcroForm_st* form) {
    // The form keeps its own reference; the one dup returns is the caller's to release.
    return form ? dup(form->acroform) : nullptr;
}

int acro_form_get_signature_field_count(QuenzPdfFile_st* file, QuenzPdfAcroForm_st* form) {
    // This function reports failure as -1 instead of throwing, so a count of 0 means an empty
    // form.
    if (!file || !form) return -1;
    if (mutex_lock(form->lock) < 0) return -1;
    int count = form->count;
    mutex_unlock(form->lock);
    return count;
}

int acro_form_get_signature_field(QuenzPdfFile_st* file, QuenzPdfAcroForm_st* form, uint32_t index,
                                  QuenzPdfSignatureField_st** field) {
    check(mutex_lock(form->lock));
    if (index >= static_cast<uint32_t>(form->count)) {
        mutex_unlock(form->lock);
        throw pdf_error(QUENZ_PDF_E_INDEX);
    }
    // Counted under the same lock as the index check, so the form cannot be torn down in between.
    // The caller gets the listed field itself, not a copy: asking twice for one index returns the
    // same pointer and takes two references, each to be given back.
    ++form->refs;
    *field = form->list[index];
    return mutex_unlock(form->lock);
}

}  // namespace quenz::pdf
