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

// Builds the annotation dictionary, gives it an object number, queues it, lists it on the page
// and, when fm is given, joins it to the form. Failures are thrown as pdf_error; on success the
// caller owns the returned handle.
field* new_field(QuenzPdfFile_st* file, QuenzPdfPage_st* page, form* fm, int kind, const char* name,
                 const char* const coordinates[4]) {
    // The right to modify is tested before anything is built, so a refused call leaves page and
    // form untouched.
    if (!file_check_standard_security_right(file, k_right_modify)) throw pdf_error(QUENZ_PDF_E_PERMISSION);
    obj_ref page_dict(page_dictionary(page));
    // P must name the page by reference, so a page dictionary that is itself direct cannot be
    // used.
    if (!page_dict || is_direct(page_dict.get())) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    obj_ref p(pointer_or_null([&] { return deep_copy_indirect_reference(file, page_dict.get()); }));
    if (!p) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);

    obj_ref annot(new_dictionary());
    dict_record* a = annot->dict;
    dict_set(a, "P", p.get());
    obj_ref type(new_name("Annot", 5));
    dict_set(a, "Type", type.get());
    obj_ref flags(new_integer(4));  // printable
    dict_set(a, "F", flags.get());
    // Any kind but the widget one ends up as SigAnnot here; new_signature_field has already turned
    // away all other values.
    const char* subtype = kind == QUENZ_PDF_FIELD_WIDGET ? "Widget" : "SigAnnot";
    obj_ref subtype_name(new_name(subtype, std::strlen(subtype)));
    dict_set(a, "Subtype", subtype_name.get());
    // Rect takes the corners as left, bottom, right, top: "10", "20", "110", "70" become [10 20
    // 110 70]. A text that cannot be made into a real number ends the call before the file or page
    // is changed.
    obj_ref rect(new_array(4));
    for (int i = 0; i < 4; ++i) {
        obj_ref number(pointer_or_null([&] { return new_real_string(coordinates[i]); }));
        if (!number) throw pdf_error(QUENZ_PDF_E_BAD_RECT);
        array_append(rect->array, number.get());
    }
    dict_set(a, "Rect", rect.get());
    obj_ref ft(new_name("Sig", 3));
    dict_set(a, "FT", ft.get());

    // The reference comes before the name because the older standard PDF ciphers derive a string's
    // key from the number of the object that holds it, and T is encrypted below with annot as its
    // holder.
    obj_ref reference(document_new_indirect_reference(file, annot.get()));
    if (name) {
        size_t length = std::strlen(name);
        // The length test comes first because is_utf8_string takes an int; a longer name would not
        // survive the cast.
        if (length > INT32_MAX ||
            !is_utf8_string(reinterpret_cast<const uint8_t*>(name), static_cast<int>(length)))
            throw pdf_error(QUENZ_PDF_E_BAD_UTF8);
        obj_ref t(pointer_or_null([&] { return new_utf8_literal_string(file, annot.get(), name); }));
        if (!t) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
        // The string is encrypted before it goes into the dictionary, and only in an encrypted
        // file.
        if (file->security.encrypted()) check(string_encrypt(file, annot.get(), t.get()));
        dict_set(a, "T", t.get());
    }
    check(file_add_update_object(file, reference.get()));

    // The page lists the annotation.
    obj_ref annots = entry_or_none(file, page_dict.get(), "Annots");
    // An Annots entry that is null counts as missing and is replaced by a new array held directly
    // in the page dictionary.
    if (!annots || object_is_null(annots.get())) {
        annots.reset(new_array(4));
        put_entry(file, page_dict.get(), "Annots", annots.get());
    }
    append_element(annots.get(), reference.get());
    // What has to be written again depends on where the array lives: a direct array is part of the
    // page dictionary, so the page is queued, while a referenced one is queued itself.
    check(file_add_update_object(file, is_direct(annots.get()) ? page_dict.get() : annots.get()));

    field* f = make_field(nullptr, reference.get(), page_dict.get());
    // Without a form the handle is complete, and its null form pointer later tells
    // free_signature_field to destroy it directly.
    if (!fm) return f;

    // Joining the form: SigFlags, Fields, the list, and one more form
    // reference for the caller's handle. A failed step undoes the joining
    // and frees the field.
    bool listed = false;
    // The number of form references the catch block has to give back; it stays 0 until
    // form_add_refs has succeeded.
    uint32_t form_refs = 0;
    try {
        // A missing SigFlags, or one that is no integer, counts as 0. Setting the two low bits
        // (SignaturesExist and AppendOnly) keeps any others: 0 becomes 3, and 4 becomes 7.
        int64_t sig_flags = 0;
        obj_ref old_flags;
        if (dictionary_get_value(file, fm->acroform, "SigFlags", old_flags.out()) == 0 &&
            object_get_integer(old_flags.get(), &sig_flags) < 0)
            sig_flags = 0;
        put_integer_entry(file, fm->acroform, "SigFlags", sig_flags | 3);
        append_element(fm->fields, reference.get());
        form_add_refs(fm, 2);
        f->form = fm;
        form_refs = 2;
        form_append(fm, f);
        listed = true;
        // An indirect Fields array is an object of its own: without queuing
        // it the new entry would never reach the file.
        if (!is_direct(fm->fields)) check(file_add_update_object(file, fm->fields));
        check(queue_changed(file, fm->acroform, file->source.catalog()));
    } catch (...) {
        // listed and form_refs record how far the joining got, so only completed steps are undone.
        // If append_element throws, both are still unset and just the field is destroyed.
        if (listed) form_remove(fm, f);
        if (form_refs && mutex_lock(fm->lock) == 0) {
            fm->refs -= form_refs;
            mutex_unlock(fm->lock);
        }
        f->form = nullptr;
        destroy_field(f);
        throw;
    }
    return f;
}

// Counts (index < 0) or finds the index-th signature annotation of a page.
int page_signature_annotation(QuenzPdfFile_st* file, QuenzPdfPage_st* page, int64_t index, obj_ref* found,
                              object** page_dict_out) {
    obj_ref page_dict(page_dictionary(page));
    if (!page_dict) throw pdf_error(QUENZ_PDF_E_ARGUMENT);
    obj_ref annots = entry_or_none(file, page_dict.get(), "Annots");
    // A page without Annots has a count of 0, but asking it for any index is an error.
    if (!annots) {
        if (index < 0) return 0;
        throw pdf_error(QUENZ_PDF_E_INDEX);
    }
    uint32_t n = array_of(annots.get())->count;
    // Counts signature annotations only, so it lags behind i. With a link followed by two
    // signature fields, index 1 is found at i = 2.
    int64_t seen = 0;
    for (uint32_t i = 0; i < n; ++i) {
        obj_ref entry;
        // Entries that cannot be fetched are passed over without being counted. Counting and
        // finding share this loop, so the valid indexes run from 0 to the count less one.
        if (object_get_array_element(file, annots.get(), i, entry.out()) < 0) continue;
        if (!is_signature_field(file, entry.get())) continue;
        // A negative index never matches, since seen starts at 0 and only grows; that is what
        // turns the search into a count. On a match both outputs are references the caller must
        // release.
        if (seen == index) {
            *found = std::move(entry);
            *page_dict_out = page_dict.release_ownership();
            return QUENZ_PDF_OK;
        }
        ++seen;
    }
    if (index >= 0) throw pdf_error(QUENZ_PDF_E_INDEX);
    // The count is returned as an int, so a larger one is refused before the cast.
    if (seen > INT32_MAX) throw pdf_error(QUENZ_PDF_E_GENERAL);
    return static_cast<int>(seen);
}

// The widget annotation of a field (a new reference): the field dictionary
// itself when it is one, else its first kid that is a widget. A field may
// keep its widget apart, as a kid that names the field as its Parent; the
// widget then holds the rectangle, the page and the annotation's subtype.
obj_ref field_widget(QuenzPdfFile_st* file, field* f) {
    obj_ref own_rect;
    // A Rect in the field dictionary marks it as field and widget in one, and its kids are then
    // not looked at.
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
            // Either sign is enough: a kid with the Widget subtype, or one with a Rect whatever
            // its subtype says. Kids that cannot be read are skipped.
            if ((dictionary_get_name_value(file, kid.get(), "Subtype", &subtype) == 0 &&
                 std::strcmp(subtype, "Widget") == 0) ||
                dictionary_get_value(file, kid.get(), "Rect", rect.out()) == 0)
                return kid;
        }
    }
    // With no widget found the field itself is returned, so callers still have a dictionary to ask
    // and meet the missing entry there.
    return obj_ref(dup(f->dict));
}

// Serves both the Filter and the SubFilter getter. The name is borrowed, so the caller must not
// free it or keep it longer than the field's objects.
int v_name(QuenzPdfFile_st* file, field* f, const char* key, const char** name) {
    obj_ref v = entry_or_none(file, f->dict, "V");
    if (!v) throw pdf_error(QUENZ_PDF_E_NO_SIGNATURE);
    // The V dictionary stays held by the field dictionary, and the name by it.
    return dictionary_get_name_value(file, v.get(), key, name);
}

}  // namespace
}  // namespace quenz::pdf

using namespace quenz::pdf;

namespace quenz::pdf {

// Bad arguments come back as return codes, while failures inside new_field are thrown; *field is
// assigned only on success. A null utf8Name gives a field without T.
int new_signature_field(QuenzPdfFile_st* file, QuenzPdfPage_st* page, QuenzPdfAcroForm_st* form, int kind,
                        const char* utf8Name, const char* left, const char* bottom, const char* right,
                        const char* top, QuenzPdfSignatureField_st** field) {
    if (!file || !page || (kind != QUENZ_PDF_FIELD_WIDGET && kind != QUENZ_PDF_FIELD_SIGANNOT))
        return QUENZ_PDF_E_ARGUMENT;
    // A widget needs a form to belong to. For a SigAnnot the form is optional, but one that is
    // passed is joined just the same.
    if (kind == QUENZ_PDF_FIELD_WIDGET && !form) return QUENZ_PDF_E_NO_ACROFORM;
    if (!left || !bottom || !right || !top || !field) return QUENZ_PDF_E_ARGUMENT;
    const char* const coordinates[4] = {left, bottom, right, top};
    *field = new_field(file, page, form, kind, utf8Name, coordinates);
    return QUENZ_PDF_OK;
}

int page_get_signature_field_count(QuenzPdfFile_st* file, QuenzPdfPage_st* page) {
    if (!file || !page) return -1;
    // Counting never fills these two outputs, so there is nothing to release afterwards.
    obj_ref unused;
    object* page_dict = nullptr;
    // Any failure to count answers -1.
    try {
        return page_signature_annotation(file, page, -1, &unused, &page_dict);
    } catch (const pdf_error&) {
        return -1;
    }
}

// The unsigned index is widened to int64_t on the way, so even 4294967295 stays positive and
// cannot be mistaken for the -1 that asks for a count.
int page_get_signature_field(QuenzPdfFile_st* file, QuenzPdfPage_st* page, uint32_t index,
                             QuenzPdfSignatureField_st** field) {
    obj_ref found;
    object* page_dict = nullptr;
    page_signature_annotation(file, page, index, &found, &page_dict);
    // Takes over the page reference handed out by the search, so that it is dropped on every way
    // out, also when make_field throws.
    obj_ref page_held(page_dict);
    *field = make_field(nullptr, found.get(), page_dict);
    return QUENZ_PDF_OK;
}

int free_signature_field(QuenzPdfSignatureField_st* field) {
    if (!field) return QUENZ_PDF_OK;
    // A field joined to a form is also held by the form's list, so the handle gives back its form
    // reference instead of destroying the field.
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
    // T is read from the field dictionary rather than through field_widget: the name belongs to
    // the field, even where a kid holds the rectangle.
    obj_ref t = entry_of(file, field->dict, "T");
    return object_get_string_text(file, t.get(), utf8, length);
}

int signature_field_get_rect(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, char** left,
                             char** bottom, char** right, char** top) {
    char** outputs[4] = {left, bottom, right, top};
    // Cleared before the argument check, so that after any failure the caller finds null in each
    // output it passed.
    for (char** out : outputs)
        if (out) *out = nullptr;
    if (!file || !field || !left || !bottom || !right || !top) return QUENZ_PDF_E_ARGUMENT;
    obj_ref rect = entry_of(file, field_widget(file, field).get(), "Rect");
    uint32_t n = 0;
    if (object_get_array_size(rect.get(), &n) < 0 || n != 4) throw pdf_error(QUENZ_PDF_E_BAD_RECT);
    // Handed out only when all four are read.
    lib_unique<char> texts[4];
    for (uint32_t i = 0; i < 4; ++i) {
        obj_ref number = element_of(file, rect.get(), i);
        char* text = nullptr;
        if (code_of([&] { return object_get_real_string(number.get(), &text); }) < 0)
            throw pdf_error(QUENZ_PDF_E_BAD_RECT);
        // Owned here until the end: if the third number is bad, the first two texts are freed and
        // the outputs stay null.
        texts[i].reset(text);
    }
    for (int i = 0; i < 4; ++i) *outputs[i] = texts[i].release();
    return QUENZ_PDF_OK;
}

// Subtype is read from the widget, which may be a kid. A subtype that is neither of the two gives
// kind 0 with a success code, so callers have to look at *kind.
int signature_field_get_type(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, uint32_t* kind) {
    // The name stays held by the field's own object graph.
    const char* subtype = name_entry_of(file, field_widget(file, field).get(), "Subtype");
    *kind = std::strcmp(subtype, "Widget") == 0     ? QUENZ_PDF_FIELD_WIDGET
            : std::strcmp(subtype, "SigAnnot") == 0 ? QUENZ_PDF_FIELD_SIGANNOT
                                                    : 0;
    return QUENZ_PDF_OK;
}

int signature_field_has_signature(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field) {
    if (!file || !field) return 0;
    dict_record* d = nullptr;
    if (as_dictionary(field->dict, &d) < 0) return 0;
    // The raw entry is needed here, not its resolved value, to tell a V that is missing from a
    // reference that leads nowhere.
    object* v = dict_find(d, "V");
    if (!v) return 0;
    // A V that leads nowhere (an object freed or unreadable, a file cut
    // short) is a signature that cannot be read, not an empty field: it
    // fails verification rather than passing for a document never signed.
    if (!is_reference(v)) return kind_of(v) == k_null ? 0 : 1;
    if (resolve_reference(file, v) < 0) return 1;
    // A reference that resolves to null counts as an empty field, like a V that is null directly.
    return object_is_null(v) ? 0 : 1;
}

bool signature_value_unreadable(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, uint64_t* number) {
    dict_record* d = nullptr;
    if (as_dictionary(field->dict, &d) < 0) return false;
    object* v = dict_find(d, "V");
    if (!v || !is_reference(v)) return false;
    *number = v->ref.number;
    // Either test is enough: an object that still resolves is reported too when the newest entry
    // drops it. *number is set before the tests, so it means something only when the answer is
    // true.
    return resolve_reference(file, v) < 0 ||
           document_newest_entry_drops(file, v->ref.number, v->ref.generation);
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
    // A page already known from creating or finding the field is used first; only without one is
    // the widget's P looked up.
    obj_ref page(dup(field->page));
    if (!page) {
        // P is optional: a widget without it lies on the page whose
        // annotations hold it.
        obj_ref widget = field_widget(file, field);
        int rc = dictionary_get_value(file, widget.get(), "P", page.out());
        uint64_t number = 0;
        uint32_t generation = 0;
        // The search through page annotations needs the widget's object number. A direct widget
        // has none to look for, so its missing P is reported as the error below.
        if (rc == QUENZ_PDF_E_NOT_FOUND && get_object_number(widget.get(), &number, &generation) == 0)
            return document_annotation_page(file, number, generation, pageIndex);
        check(rc);
    }
    uint64_t number = 0;
    uint32_t generation = 0;
    // Pages are looked up by object number and generation, so a page that has no number of its own
    // fails here.
    check(get_object_number(page.get(), &number, &generation));
    return document_page_index(file, number, generation, pageIndex);
}

int signature_field_add_value(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field, const char* key,
                              QuenzPdfObject_st* value) {
    if (!file_check_standard_security_right(file, k_right_fill)) return QUENZ_PDF_E_PERMISSION;
    // The entry goes into the handle's own values dictionary; the field's dictionary is not
    // touched by this call.
    return dictionary_add(file, field->values, key, value);
}

int signature_field_set_same_signature_value_field(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                                   const char* name) {
    if (!file_check_standard_security_right(file, k_right_fill)) return QUENZ_PDF_E_PERMISSION;
    // The copy is made before the old name is freed, so running out of memory leaves the old name
    // in place, and name may even be the stored string itself.
    char* copy = lib_strdup(name, std::strlen(name));
    if (!copy) return QUENZ_PDF_E_NO_MEMORY;
    lib_free(field->shared_name);
    field->shared_name = copy;
    return QUENZ_PDF_OK;
}

}  // namespace quenz::pdf
