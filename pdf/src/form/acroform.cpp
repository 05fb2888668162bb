// The document's interactive form: reading the AcroForm, creating one, and
// the form handle with its list of signature fields (the fields
// themselves are in form/signature_field.cpp).
#include <cstring>

#include "core/edge.h"
#include "document/document.h"
#include "form/form.h"

namespace quenz::pdf {

bool is_signature_field(QuenzPdfFile_st* file, object* dict) noexcept {
    const char* ft = nullptr;
    return QuenzPdfDictionaryGetNameValue(file, dict, "FT", &ft) == 0 && std::strcmp(ft, "Sig") == 0;
}

int queue_changed(QuenzPdfFile_st* file, object* changed, object* holder) noexcept {
    int rc = QuenzPdfFileAddUpdateObject(file, changed);
    if (rc != QUENZ_PDF_E_NOT_INDIRECT || !holder) return rc;
    return QuenzPdfFileAddUpdateObject(file, holder);
}

namespace {

using field = QuenzPdfSignatureField_st;
using form = QuenzPdfAcroForm_st;
constexpr uint32_t k_initial_list_capacity = 32;

// Destroys the form, its listed fields and its lock.
void destroy_form(form* fm) noexcept;

}  // namespace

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
int form_release(form* fm) noexcept {
    int rc = QuenzPdfMutexLock(fm->lock);
    if (rc < 0) return rc;
    --fm->refs;
    if (fm->refs > static_cast<uint32_t>(fm->count)) return QuenzPdfMutexUnlock(fm->lock);
    QuenzPdfMutexUnlock(fm->lock);
    destroy_form(fm);
    return QUENZ_PDF_OK;
}

int form_add_refs(form* fm, uint32_t n) noexcept {
    int rc = QuenzPdfMutexLock(fm->lock);
    if (rc < 0) return rc;
    fm->refs += n;
    return QuenzPdfMutexUnlock(fm->lock);
}

// A field handle over dict; one more form reference when it belongs to one.
int make_field(form* owner, object* dict, object* page, field** out) noexcept {
    field* f = make_record_nothrow<field>();
    if (!f) return QUENZ_PDF_E_NO_MEMORY;
    f->values = QuenzPdfNewDictionary();
    f->appearance = QuenzPdfNewDictionary();
    if (!f->values || !f->appearance) {
        destroy_field(f);
        return QUENZ_PDF_E_NO_MEMORY;
    }
    f->dict = dup(dict);
    f->page = dup(page);
    if (owner) {
        int rc = form_add_refs(owner, 1);
        if (rc < 0) {
            destroy_field(f);
            return rc;
        }
        f->form = owner;
    }
    *out = f;
    return QUENZ_PDF_OK;
}

// Appends a listed field under the form's lock (doubling the list).
int form_append(form* fm, field* f) noexcept {
    int rc = QuenzPdfMutexLock(fm->lock);
    if (rc < 0) return rc;
    if (static_cast<uint32_t>(fm->count) == fm->capacity) {
        uint64_t capacity = uint64_t{fm->capacity} * 2;
        auto* list =
            capacity <= INT32_MAX ? static_cast<field**>(lib_malloc(capacity * sizeof(field*))) : nullptr;
        if (!list) {
            QuenzPdfMutexUnlock(fm->lock);
            return QUENZ_PDF_E_NO_MEMORY;
        }
        std::memcpy(list, fm->list, static_cast<size_t>(fm->count) * sizeof(field*));
        lib_free(fm->list);
        fm->list = list;
        fm->capacity = static_cast<uint32_t>(capacity);
    }
    fm->list[fm->count++] = f;
    return QuenzPdfMutexUnlock(fm->lock);
}

// Takes a listed field out again (a failed creation).
void form_remove(form* fm, field* f) noexcept {
    if (QuenzPdfMutexLock(fm->lock) < 0) return;
    for (int32_t i = 0; i < fm->count; ++i) {
        if (fm->list[i] != f) continue;
        std::memmove(fm->list + i, fm->list + i + 1, static_cast<size_t>(fm->count - i - 1) * sizeof(field*));
        --fm->count;
        break;
    }
    QuenzPdfMutexUnlock(fm->lock);
}

namespace {

// Destroys the form, its listed fields and its lock.
void destroy_form(form* fm) noexcept {
    for (int32_t i = 0; i < fm->count; ++i) destroy_field(fm->list[i]);
    lib_free(fm->list);
    QuenzPdfFreeMutex(fm->lock);
    release(fm->acroform);
    release(fm->fields);
    free_record(fm);
}

form* new_form(object* acroform, object* fields) noexcept {
    form* fm = make_record_nothrow<form>();
    if (!fm) return nullptr;
    fm->lock = QuenzPdfNewMutex();
    fm->list = static_cast<field**>(lib_malloc(k_initial_list_capacity * sizeof(field*)));
    if (!fm->lock || !fm->list) {
        destroy_form(fm);
        return nullptr;
    }
    fm->capacity = k_initial_list_capacity;
    fm->acroform = dup(acroform);
    fm->fields = dup(fields);
    QuenzPdfAtomicSet(&fm->refs, 1);
    return fm;
}

// Makes a listed field of the form for dict (page: its P when present).
int add_listed_field(QuenzPdfFile_st* file, form* fm, object* dict) {
    obj_ref page;
    if (QuenzPdfDictionaryGetValue(file, dict, "P", page.out()) < 0) page.reset();
    field* f = nullptr;
    int rc = make_field(fm, dict, page.get(), &f);
    if (rc < 0) return rc;
    rc = form_append(fm, f);
    if (rc < 0) {
        // Give back the reference make_field took, without letting the
        // release tear the form down.
        if (QuenzPdfMutexLock(fm->lock) == 0) {
            --fm->refs;
            QuenzPdfMutexUnlock(fm->lock);
        }
        f->form = nullptr;
        destroy_field(f);
    }
    return rc;
}

int read_form(QuenzPdfFile_st* file, form** out) {
    if (!file->source.catalog()) return QUENZ_PDF_E_NO_CATALOG;
    obj_ref acroform;
    int rc = QuenzPdfDictionaryGetValue(file, file->source.catalog(), "AcroForm", acroform.out());
    if (rc == QUENZ_PDF_E_NOT_FOUND || (rc == 0 && QuenzPdfObjectIsNull(acroform.get())))
        return QUENZ_PDF_E_NO_ACROFORM;
    if (rc < 0) return rc;
    obj_ref fields;
    rc = QuenzPdfDictionaryGetValue(file, acroform.get(), "Fields", fields.out());
    if (rc == QUENZ_PDF_E_NOT_FOUND) return QUENZ_PDF_E_NO_FIELDS;
    if (rc < 0) return rc;
    form* fm = new_form(acroform.get(), fields.get());
    if (!fm) return QUENZ_PDF_E_NO_MEMORY;
    struct guard {
        form* f;
        ~guard() {
            if (f) destroy_form(f);
        }
    } held{fm};
    uint32_t n = 0;
    rc = QuenzPdfObjectGetArraySize(fields.get(), &n);
    if (rc < 0) return rc;
    for (uint32_t i = 0; i < n; ++i) {
        obj_ref entry;
        // An entry that cannot be loaded is left out.
        if (QuenzPdfObjectGetArrayElement(file, fields.get(), i, entry.out()) < 0) continue;
        if (is_signature_field(file, entry.get())) {
            rc = add_listed_field(file, fm, entry.get());
            if (rc < 0) return rc;
            continue;
        }
        // A non-signature field: its signature kids, one level down only.
        obj_ref kids;
        rc = QuenzPdfDictionaryGetValue(file, entry.get(), "Kids", kids.out());
        if (rc == QUENZ_PDF_E_NOT_FOUND || rc == QUENZ_PDF_E_NOT_DICTIONARY) continue;
        if (rc < 0) return rc;
        uint32_t kid_count = 0;
        rc = QuenzPdfObjectGetArraySize(kids.get(), &kid_count);
        if (rc < 0) return rc;
        for (uint32_t k = 0; k < kid_count; ++k) {
            obj_ref kid;
            if (QuenzPdfObjectGetArrayElement(file, kids.get(), k, kid.out()) < 0) continue;
            if (!is_signature_field(file, kid.get())) continue;
            rc = add_listed_field(file, fm, kid.get());
            if (rc < 0) return rc;
        }
    }
    held.f = nullptr;
    *out = fm;
    return QUENZ_PDF_OK;
}

int create_form(QuenzPdfFile_st* file, form** out) {
    if (!QuenzPdfFileCheckStandardSecurityRight(file, k_right_modify)) return QUENZ_PDF_E_PERMISSION;
    if (!file->source.catalog()) return QUENZ_PDF_E_NO_CATALOG;
    obj_ref existing;
    int rc = QuenzPdfDictionaryGetValue(file, file->source.catalog(), "AcroForm", existing.out());
    if (rc == 0 && !QuenzPdfObjectIsNull(existing.get())) return QUENZ_PDF_E_ACROFORM_EXISTS;
    if (rc < 0 && rc != QUENZ_PDF_E_NOT_FOUND) return rc;
    obj_ref acroform(new_dictionary());
    obj_ref fields(new_array(8));
    dict_set(acroform->dict, "Fields", fields.get());
    form* fm = new_form(acroform.get(), fields.get());
    if (!fm) return QUENZ_PDF_E_NO_MEMORY;
    dict_record* catalog = nullptr;
    rc = as_dictionary(file->source.catalog(), &catalog);
    if (rc == 0) {
        try {
            dict_set(catalog, "AcroForm", acroform.get());
        } catch (...) {
            rc = QUENZ_PDF_E_NO_MEMORY;
        }
    }
    if (rc == 0) rc = QuenzPdfFileAddUpdateObject(file, file->source.catalog());
    if (rc < 0) {
        destroy_form(fm);
        return rc;
    }
    *out = fm;
    return QUENZ_PDF_OK;
}

}  // namespace
}  // namespace quenz::pdf

using namespace quenz::pdf;

extern "C" {

int QuenzPdfFileGetAcroForm(QuenzPdfFile_st* file, QuenzPdfAcroForm_st** form) {
    return pdf_c_edge([&] {
        if (!file || !form) return QUENZ_PDF_E_ARGUMENT;
        return read_form(file, form);
    });
}

int QuenzPdfFileNewAcroForm(QuenzPdfFile_st* file, QuenzPdfAcroForm_st** form) {
    return pdf_c_edge([&] {
        if (!file || !form) return QUENZ_PDF_E_ARGUMENT;
        return create_form(file, form);
    });
}

int QuenzPdfFreeAcroForm(QuenzPdfAcroForm_st* form) {
    return form ? form_release(form) : QUENZ_PDF_OK;
}

QuenzPdfObject_st* QuenzPdfAcroFormGetObject(QuenzPdfAcroForm_st* form) {
    return form ? dup(form->acroform) : nullptr;
}

int QuenzPdfAcroFormGetSignatureFieldCount(QuenzPdfFile_st* file, QuenzPdfAcroForm_st* form) {
    if (!file || !form) return -1;
    if (QuenzPdfMutexLock(form->lock) < 0) return -1;
    int count = form->count;
    QuenzPdfMutexUnlock(form->lock);
    return count;
}

int QuenzPdfAcroFormGetSignatureField(QuenzPdfFile_st* file, QuenzPdfAcroForm_st* form, uint32_t index,
                                      QuenzPdfSignatureField_st** field) {
    if (!file || !form || !field) return QUENZ_PDF_E_ARGUMENT;
    int rc = QuenzPdfMutexLock(form->lock);
    if (rc < 0) return rc;
    if (index >= static_cast<uint32_t>(form->count)) {
        QuenzPdfMutexUnlock(form->lock);
        return QUENZ_PDF_E_INDEX;
    }
    ++form->refs;
    *field = form->list[index];
    return QuenzPdfMutexUnlock(form->lock);
}

}  // extern "C"
