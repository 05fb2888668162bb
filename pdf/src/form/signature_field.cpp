// Signature fields: creating one on a page (and in the form), finding a
// page's signature annotations, and the questions a field answers.
#include "form/signature_field.h"

#include <cstring>

#include "core/edge.h"
#include "core/sync.h"
#include "core/utf8.h"
#include "crypto/cipher_dispatch.h"
#include "document/document.h"
#include "document/pages.h"
#include "document/update_writer.h"
#include "form/form.h"
#include "object/object_access.h"
#include "text/real_values.h"
#include "text/string_values.h"

namespace quenz::pdf {
namespace {

using field = QuenzPdfSignatureField_st;
using form = QuenzPdfAcroForm_st;

// The page's dictionary behind a page handle (new reference).
object* page_dictionary(QuenzPdfPage_st* page) {
    return page_get_object(page);
}

int new_field(QuenzPdfFile_st* file, QuenzPdfPage_st* page, form* fm, int kind, const char* name,
              const char* const coordinates[4], field** out) {
    if (!file_check_standard_security_right(file, k_right_modify)) return QUENZ_PDF_E_PERMISSION;
    obj_ref page_dict(page_dictionary(page));
    if (!page_dict || is_direct(page_dict.get())) return QUENZ_PDF_E_NO_MEMORY;
    obj_ref p(pointer_or_null([&] { return deep_copy_indirect_reference(file, page_dict.get()); }));
    if (!p) return QUENZ_PDF_E_NO_MEMORY;

    obj_ref annot(new_dictionary());
    dict_record* a = annot->dict;
    dict_set(a, "P", p.get());
    obj_ref type(new_name("Annot", 5));
    dict_set(a, "Type", type.get());
    obj_ref flags(new_integer(4));  // printable
    dict_set(a, "F", flags.get());
    const char* subtype = kind == QUENZ_PDF_FIELD_WIDGET ? "Widget" : "SigAnnot";
    obj_ref subtype_name(new_name(subtype, std::strlen(subtype)));
    dict_set(a, "Subtype", subtype_name.get());
    obj_ref rect(new_array(4));
    for (int i = 0; i < 4; ++i) {
        obj_ref number(pointer_or_null([&] { return new_real_string(coordinates[i]); }));
        if (!number) return QUENZ_PDF_E_BAD_RECT;
        array_append(rect->array, number.get());
    }
    dict_set(a, "Rect", rect.get());
    obj_ref ft(new_name("Sig", 3));
    dict_set(a, "FT", ft.get());

    obj_ref reference(document_new_indirect_reference(file, annot.get()));
    if (name) {
        size_t length = std::strlen(name);
        if (length > INT32_MAX ||
            !is_utf8_string(reinterpret_cast<const uint8_t*>(name), static_cast<int>(length)))
            return QUENZ_PDF_E_BAD_UTF8;
        obj_ref t(pointer_or_null([&] { return new_utf8_literal_string(file, annot.get(), name); }));
        if (!t) return QUENZ_PDF_E_NO_MEMORY;
        if (file->security.encrypted()) {
            int rc = code_of([&] { return string_encrypt(file, annot.get(), t.get()); });
            if (rc < 0) return rc;
        }
        dict_set(a, "T", t.get());
    }
    int rc = code_of([&] { return file_add_update_object(file, reference.get()); });
    if (rc < 0) return rc;

    // The page lists the annotation.
    obj_ref annots;
    rc = dictionary_get_value(file, page_dict.get(), "Annots", annots.out());
    if (rc == QUENZ_PDF_E_NOT_FOUND || (rc == 0 && object_is_null(annots.get()))) {
        annots.reset(new_array(4));
        rc = code_of([&] { return dictionary_add(file, page_dict.get(), "Annots", annots.get()); });
    }
    if (rc < 0) return rc;
    rc = code_of([&] { return array_add_element(annots.get(), reference.get()); });
    if (rc < 0) return rc;
    rc = code_of([&] {
        return file_add_update_object(file, is_direct(annots.get()) ? page_dict.get() : annots.get());
    });
    if (rc < 0) return rc;

    field* f = nullptr;
    rc = make_field(nullptr, reference.get(), page_dict.get(), &f);
    if (rc < 0) return rc;
    if (!fm) {
        *out = f;
        return QUENZ_PDF_OK;
    }

    // Joining the form: SigFlags, Fields, the list, and one more form
    // reference for the caller's handle.
    bool listed = false;
    uint32_t form_refs = 0;
    auto undo = [&](int code) {
        if (listed) form_remove(fm, f);
        if (form_refs && mutex_lock(fm->lock) == 0) {
            fm->refs -= form_refs;
            mutex_unlock(fm->lock);
        }
        f->form = nullptr;
        destroy_field(f);
        return code;
    };
    int64_t sig_flags = 0;
    obj_ref old_flags;
    if (dictionary_get_value(file, fm->acroform, "SigFlags", old_flags.out()) == 0 &&
        object_get_integer(old_flags.get(), &sig_flags) < 0)
        sig_flags = 0;
    rc = add_integer_in_dictionary(file, fm->acroform, "SigFlags", sig_flags | 3);
    if (rc == 0) rc = code_of([&] { return array_add_element(fm->fields, reference.get()); });
    if (rc < 0) return undo(rc);
    rc = form_add_refs(fm, 2);
    if (rc < 0) return undo(rc);
    f->form = fm;
    form_refs = 2;
    rc = form_append(fm, f);
    if (rc < 0) return undo(rc);
    listed = true;
    // An indirect Fields array is an object of its own: without queuing it
    // the new entry would never reach the file.
    if (!is_direct(fm->fields)) {
        rc = code_of([&] { return file_add_update_object(file, fm->fields); });
        if (rc < 0) return undo(rc);
    }
    rc = queue_changed(file, fm->acroform, file->source.catalog());
    if (rc < 0) return undo(rc);
    *out = f;
    return QUENZ_PDF_OK;
}

// Counts (index < 0) or finds the index-th signature annotation of a page.
int page_signature_annotation(QuenzPdfFile_st* file, QuenzPdfPage_st* page, int64_t index, obj_ref* found,
                              object** page_dict_out) {
    obj_ref page_dict(page_dictionary(page));
    if (!page_dict) return QUENZ_PDF_E_ARGUMENT;
    obj_ref annots;
    int rc = dictionary_get_value(file, page_dict.get(), "Annots", annots.out());
    if (rc == QUENZ_PDF_E_NOT_FOUND) return index < 0 ? 0 : QUENZ_PDF_E_INDEX;
    if (rc < 0) return rc;
    uint32_t n = 0;
    rc = object_get_array_size(annots.get(), &n);
    if (rc < 0) return rc;
    int64_t seen = 0;
    for (uint32_t i = 0; i < n; ++i) {
        obj_ref entry;
        if (object_get_array_element(file, annots.get(), i, entry.out()) < 0) continue;
        if (!is_signature_field(file, entry.get())) continue;
        if (seen == index) {
            *found = std::move(entry);
            *page_dict_out = page_dict.release_ownership();
            return QUENZ_PDF_OK;
        }
        ++seen;
    }
    if (index >= 0) return QUENZ_PDF_E_INDEX;
    return seen > INT32_MAX ? QUENZ_PDF_E_GENERAL : static_cast<int>(seen);
}

// The widget annotation of a field (a new reference): the field dictionary
// itself when it is one, else its first kid that is a widget. A field may
// keep its widget apart, as a kid that names the field as its Parent; the
// widget then holds the rectangle, the page and the annotation's subtype.
obj_ref field_widget(QuenzPdfFile_st* file, field* f) {
    obj_ref own_rect;
    if (dictionary_get_value(file, f->dict, "Rect", own_rect.out()) == 0) return obj_ref(dup(f->dict));
    obj_ref kids;
    uint32_t n = 0;
    if (dictionary_get_value(file, f->dict, "Kids", kids.out()) == 0 &&
        object_get_array_size(kids.get(), &n) == 0) {
        for (uint32_t i = 0; i < n; ++i) {
            obj_ref kid;
            if (object_get_array_element(file, kids.get(), i, kid.out()) < 0) continue;
            const char* subtype = nullptr;
            obj_ref rect;
            if ((dictionary_get_name_value(file, kid.get(), "Subtype", &subtype) == 0 &&
                 std::strcmp(subtype, "Widget") == 0) ||
                dictionary_get_value(file, kid.get(), "Rect", rect.out()) == 0)
                return kid;
        }
    }
    return obj_ref(dup(f->dict));
}

int v_name(QuenzPdfFile_st* file, field* f, const char* key, const char** name) {
    obj_ref v;
    int rc = dictionary_get_value(file, f->dict, "V", v.out());
    if (rc == QUENZ_PDF_E_NOT_FOUND) return QUENZ_PDF_E_NO_SIGNATURE;
    if (rc < 0) return rc;
    // The V dictionary stays held by the field dictionary, and the name by it.
    return dictionary_get_name_value(file, v.get(), key, name);
}

}  // namespace
}  // namespace quenz::pdf

using namespace quenz::pdf;

namespace quenz::pdf {

int new_signature_field(QuenzPdfFile_st* file, QuenzPdfPage_st* page, QuenzPdfAcroForm_st* form, int kind,
                        const char* utf8Name, const char* left, const char* bottom, const char* right,
                        const char* top, QuenzPdfSignatureField_st** field) {
    if (!file || !page || (kind != QUENZ_PDF_FIELD_WIDGET && kind != QUENZ_PDF_FIELD_SIGANNOT))
        return QUENZ_PDF_E_ARGUMENT;
    if (kind == QUENZ_PDF_FIELD_WIDGET && !form) return QUENZ_PDF_E_NO_ACROFORM;
    if (!left || !bottom || !right || !top || !field) return QUENZ_PDF_E_ARGUMENT;
    const char* const coordinates[4] = {left, bottom, right, top};
    return new_field(file, page, form, kind, utf8Name, coordinates, field);
}

int page_get_signature_field_count(QuenzPdfFile_st* file, QuenzPdfPage_st* page) {
    if (!file || !page) return -1;
    obj_ref unused;
    object* page_dict = nullptr;
    int rc = page_signature_annotation(file, page, -1, &unused, &page_dict);
    return rc < 0 ? -1 : rc;
}

int page_get_signature_field(QuenzPdfFile_st* file, QuenzPdfPage_st* page, uint32_t index,
                             QuenzPdfSignatureField_st** field) {
    obj_ref found;
    object* page_dict = nullptr;
    int rc = page_signature_annotation(file, page, index, &found, &page_dict);
    if (rc < 0) return rc;
    obj_ref page_held(page_dict);
    return make_field(nullptr, found.get(), page_dict, field);
}

int free_signature_field(QuenzPdfSignatureField_st* field) {
    if (!field) return QUENZ_PDF_OK;
    if (field->form) return form_release(field->form);
    destroy_field(field);
    return QUENZ_PDF_OK;
}

QuenzPdfObject_st* signature_field_get_object(QuenzPdfSignatureField_st* field) {
    return field ? dup(field->dict) : nullptr;
}

int signature_field_get_name(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, char** utf8,
                             uint32_t* length) {
    if (!file || !field || !utf8 || !length) return QUENZ_PDF_E_ARGUMENT;
    obj_ref t;
    int rc = dictionary_get_value(file, field->dict, "T", t.out());
    if (rc < 0) return rc;
    return object_get_string_text(file, t.get(), utf8, length);
}

int signature_field_get_rect(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, char** left,
                             char** bottom, char** right, char** top) {
    char** outputs[4] = {left, bottom, right, top};
    for (char** out : outputs)
        if (out) *out = nullptr;
    if (!file || !field || !left || !bottom || !right || !top) return QUENZ_PDF_E_ARGUMENT;
    return pdf_c_edge([&] {
        obj_ref rect;
        int rc = dictionary_get_value(file, field_widget(file, field).get(), "Rect", rect.out());
        if (rc < 0) return rc;
        uint32_t n = 0;
        if (object_get_array_size(rect.get(), &n) < 0 || n != 4) return QUENZ_PDF_E_BAD_RECT;
        char* texts[4] = {};
        for (uint32_t i = 0; i < 4 && rc == 0; ++i) {
            obj_ref number;
            rc = object_get_array_element(file, rect.get(), i, number.out());
            if (rc == 0 && code_of([&] { return object_get_real_string(number.get(), &texts[i]); }) < 0)
                rc = QUENZ_PDF_E_BAD_RECT;
        }
        if (rc < 0) {
            for (char* t : texts) lib_free(t);
            return rc;
        }
        for (int i = 0; i < 4; ++i) *outputs[i] = texts[i];
        return QUENZ_PDF_OK;
    });
}

int signature_field_get_type(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, uint32_t* kind) {
    return pdf_c_edge([&] {
        // The name stays held by the field's own object graph.
        const char* subtype = nullptr;
        int rc = dictionary_get_name_value(file, field_widget(file, field).get(), "Subtype", &subtype);
        if (rc < 0) return rc;
        *kind = std::strcmp(subtype, "Widget") == 0     ? QUENZ_PDF_FIELD_WIDGET
                : std::strcmp(subtype, "SigAnnot") == 0 ? QUENZ_PDF_FIELD_SIGANNOT
                                                        : 0;
        return QUENZ_PDF_OK;
    });
}

int signature_field_has_signature(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field) {
    if (!file || !field) return 0;
    obj_ref v;
    return dictionary_get_value(file, field->dict, "V", v.out()) == 0 && !object_is_null(v.get()) ? 1 : 0;
}

int signature_field_get_v_filter(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, const char** name) {
    return v_name(file, field, "Filter", name);
}

int signature_field_get_v_sub_filter(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                     const char** name) {
    return v_name(file, field, "SubFilter", name);
}

int signature_field_get_page_no(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                uint32_t* pageIndex) {
    obj_ref page(dup(field->page));
    if (!page) {
        // P is optional: a widget without it lies on the page whose
        // annotations hold it.
        obj_ref widget = field_widget(file, field);
        int rc = dictionary_get_value(file, widget.get(), "P", page.out());
        uint64_t number = 0;
        uint32_t generation = 0;
        if (rc == QUENZ_PDF_E_NOT_FOUND && get_object_number(widget.get(), &number, &generation) == 0)
            return document_annotation_page(file, number, generation, pageIndex);
        if (rc < 0) return rc;
    }
    uint64_t number = 0;
    uint32_t generation = 0;
    int rc = get_object_number(page.get(), &number, &generation);
    if (rc < 0) return rc;
    return document_page_index(file, number, generation, pageIndex);
}

int signature_field_add_value(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, const char* key,
                              QuenzPdfObject_st* value) {
    if (!file_check_standard_security_right(file, k_right_fill)) return QUENZ_PDF_E_PERMISSION;
    return code_of([&] { return dictionary_add(file, field->values, key, value); });
}

int signature_field_set_same_signature_value_field(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                                   const char* name) {
    if (!file_check_standard_security_right(file, k_right_fill)) return QUENZ_PDF_E_PERMISSION;
    char* copy = lib_strdup(name, std::strlen(name));
    if (!copy) return QUENZ_PDF_E_NO_MEMORY;
    lib_free(field->shared_name);
    field->shared_name = copy;
    return QUENZ_PDF_OK;
}

}  // namespace quenz::pdf
