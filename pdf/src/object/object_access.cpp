// Exported object functions: constructors, getters, containers, release.
#include "object/object_access.h"

#include <cstring>

#include "core/edge.h"
#include "core/limits.h"
#include "document/document.h"
#include "object/object.h"
#include "stream/stream_record.h"
#include "text/decimal.h"

using namespace quenz::pdf;

namespace {

// A dictionary entry read by one of the typed views (a getter answering a
// code): the lookup's answer, else the view's.
template <class T>
int entry_value(QuenzPdfFile_st* file, object* dictionary, const char* key, T* out, int (*get)(object*, T*)) {
    // A missing output pointer is answered before the lookup, so the caller gets the argument code
    // whether or not the key exists.
    if (!out) return QUENZ_PDF_E_ARGUMENT;
    object* v = nullptr;
    int rc = dictionary_get_value(file, dictionary, key, &v);
    // The lookup hands out a reference of its own. held takes it over and drops it on return,
    // after get has read the value; on a failed lookup v is null and there is nothing to drop.
    obj_ref held(v);
    return rc == QUENZ_PDF_OK ? get(v, out) : rc;
}

// The result of a typed getter, with an absent entry read as `fallback`.
template <class T>
int or_default(int rc, T fallback, T* value) {
    // Only an absent key turns into the fallback. With fallback 1, an absent entry gives 1 and OK,
    // while an entry of another kind keeps its error code and the fallback is not stored.
    if (rc == QUENZ_PDF_E_NOT_FOUND) {
        *value = fallback;
        return QUENZ_PDF_OK;
    }
    return rc;
}

}  // namespace

namespace quenz::pdf {

// ---- constructors -----------------------------------------------------------------

QuenzPdfObject_st* new_null() {
    return new_object(k_null);
}

// Stores the outcome of a comparison, not the argument, so 5 and -1 both make the same true value
// as 1.
QuenzPdfObject_st* new_boolean(int value) {
    object* o = new_object(k_boolean);
    o->boolean = value != 0;
    return o;
}

// The fraction counts units of its last decimal place: 3, 5 and 2 digits mean 3.05. With 2 digits
// the fraction must stay below pow10(2) = 100, so 99 passes and 125 is answered with null.
QuenzPdfObject_st* new_real(int sign, uint64_t integerPart, uint32_t fraction, uint32_t fractionDigits) {
    decimal d{sign, integerPart, fraction, fractionDigits};
    // The range check further down skips a digit count of zero, so a nonzero fraction without any
    // digits has to be turned away here.
    if (fractionDigits == 0 && fraction != 0) return nullptr;
    // This limit has to come before pow10 is called, since it bounds the exponent passed to it.
    if (fractionDigits > limits::max_exact_fraction_digits) return nullptr;
    // A fraction with more digits than its count would be read one way
    // by the arithmetic and written another way.
    if (fractionDigits && fraction >= pow10(fractionDigits)) return nullptr;
    return new_number(d);
}

// The length comes from strlen, so the name ends at the first zero byte; a null text gives null
// and never reaches strlen.
QuenzPdfObject_st* new_name_object(QuenzPdfFile_st*, const char* text) {
    return text ? new_name(text, std::strlen(text)) : nullptr;
}

// The bytes are taken as they are up to the terminator, with no check here that they form valid
// UTF-8. The owner is filled in afterwards because new_string takes only bytes, length and form.
QuenzPdfObject_st* new_utf8_literal_string(QuenzPdfFile_st*, QuenzPdfObject_st* owner, const char* utf8) {
    if (!utf8) return nullptr;
    object* o = new_string(reinterpret_cast<const uint8_t*>(utf8), std::strlen(utf8), form_literal);
    o->string.owner = owner;
    return o;
}

QuenzPdfObject_st* new_hexadecimal_string(QuenzPdfFile_st*, QuenzPdfObject_st* owner, const uint8_t* bytes,
                                          uint32_t length) {
    // A null pointer is accepted for an empty string only: null with length 0 makes one, null with
    // length 4 answers null.
    if (!bytes && length) return nullptr;
    static const uint8_t empty = 0;
    // When bytes is null the length is 0, so the address of empty only gives new_string something
    // valid to point at; that byte does not become part of the string.
    object* o = new_string(bytes ? bytes : &empty, length, form_hex);
    o->string.owner = owner;
    return o;
}

// ---- type and values --------------------------------------------------------------------

uint32_t object_get_type(QuenzPdfObject_st* obj) {
    // Reads the type of the handle itself and follows nothing, unlike the value getters below,
    // which go through target_of. A null handle answers the largest 32-bit value.
    return obj ? obj->type : 0xFFFFFFFFu;
}

// The answer 0 covers a null pointer, a target that cannot be reached and a value of another kind,
// so it does not prove that there is a usable value.
int object_is_null(QuenzPdfObject_st* obj) {
    if (!obj) return 0;
    quenz::pdf::object* t;
    if (target_of(obj, &t) < 0) return 0;
    return kind_of(t) == k_null ? 1 : 0;
}

// A wrong kind is an ordinary answer of these views (callers test what a
// value is with them), so they answer it without throwing; the throwing
// forms pass the same answer on.

int object_get_boolean(QuenzPdfObject_st* obj, uint32_t* value) {
    quenz::pdf::object* t;
    int rc = target_of_kind(obj, k_boolean, QUENZ_PDF_E_NOT_BOOLEAN, &t);
    // The output is written on success only, so a caller's earlier value survives a failed call.
    if (rc == QUENZ_PDF_OK) *value = t->boolean;
    return rc;
}

uint32_t boolean_value_of(QuenzPdfObject_st* obj) {
    uint32_t value = 0;
    // check throws on a failing code, so the initial 0 is never returned in place of an error.
    check(object_get_boolean(obj, &value));
    return value;
}

int object_get_integer(QuenzPdfObject_st* obj, int64_t* value) {
    if (!obj || !value) return QUENZ_PDF_E_ARGUMENT;
    quenz::pdf::object* t;
    int rc = target_of(obj, &t);
    // No kind is tested here: integer_value looks at the target and its own code is passed on when
    // the value is not an integer.
    return rc == QUENZ_PDF_OK ? integer_value(t, value) : rc;
}

int64_t integer_value_of(QuenzPdfObject_st* obj) {
    int64_t value = 0;
    check(object_get_integer(obj, &value));
    return value;
}

int object_get_name(QuenzPdfObject_st* obj, const char** text) {
    if (!obj || !text) return QUENZ_PDF_E_ARGUMENT;
    quenz::pdf::object* t;
    int rc = target_of_kind(obj, k_name, QUENZ_PDF_E_NOT_NAME, &t);
    // This hands out a pointer into the name object, not a copy, so it is good only while that
    // object lives.
    if (rc == QUENZ_PDF_OK) *text = t->name.text;
    return rc;
}

const char* name_text_of(QuenzPdfObject_st* obj) {
    const char* text = nullptr;
    check(object_get_name(obj, &text));
    return text;
}

// Answers for the two kinds that carry a number, without resolving anything: a reference to object
// 12 generation 0 and object 12 itself both give 12 and 0. Any other object leaves both outputs
// untouched.
int get_object_number(QuenzPdfObject_st* obj, uint64_t* number, uint32_t* generation) {
    if (!obj || !number || !generation) return QUENZ_PDF_E_ARGUMENT;
    if (is_reference(obj)) {
        *number = obj->ref.number;
        *generation = obj->ref.generation;
    } else if (is_indirect(obj)) {
        *number = obj->ind.number;
        *generation = obj->ind.generation;
    } else {
        return QUENZ_PDF_E_NOT_INDIRECT;
    }
    return QUENZ_PDF_OK;
}

// ---- references ---------------------------------------------------------------------------

int derefer_object(QuenzPdfFile_st* file, QuenzPdfObject_st* reference) {
    // The order of the tests fixes the code: with both arguments null the answer is the general
    // error, not the argument one.
    if (!file) return QUENZ_PDF_E_GENERAL;
    if (!reference) return QUENZ_PDF_E_ARGUMENT;
    if (!is_reference(reference)) return QUENZ_PDF_E_NOT_INDIRECT;
    return resolve_reference(file, reference);
}

// Despite the name, the content of the target is not duplicated. A new reference with the same
// number and generation is made and resolved against file; an object without a number gives null.
QuenzPdfObject_st* deep_copy_indirect_reference(QuenzPdfFile_st* file, QuenzPdfObject_st* obj) {
    if (!file || !obj) return nullptr;
    uint64_t number;
    uint32_t generation;
    if (get_object_number(obj, &number, &generation) < 0) return nullptr;
    // The guard frees the new reference if resolving fails; release_ownership below passes it to
    // the caller instead.
    obj_ref copy(new_reference(number, generation));
    if (resolve_reference(file, copy.get()) < 0) return nullptr;
    return copy.release_ownership();
}

// Climbs from obj through its parent links to the nearest object that is not direct, which may be
// obj itself. Null means the chain ended, reached the trailer or ran past the step limit.
QuenzPdfObject_st* get_parent_object_for_encrypt(QuenzPdfFile_st* file, QuenzPdfObject_st* obj) {
    if (!file || !obj) return nullptr;
    quenz::pdf::object* o = obj;
    // The step limit makes the loop end even if the parent links form a ring.
    for (unsigned steps = 0; o && steps < limits::max_parent_walk; ++steps) {
        // Trailer values are never encrypted.
        if (o == file->source.trailer()) return nullptr;
        // The caller receives a reference of its own and has to release it.
        if (!is_direct(o)) return dup(o);
        o = parent_link(o);
    }
    return nullptr;
}

// ---- arrays ---------------------------------------------------------------------------------

void append_element(QuenzPdfObject_st* array, QuenzPdfObject_st* obj) {
    if (!array || !obj) throw pdf_error(QUENZ_PDF_E_ARGUMENT);
    array_record* a = array_of(array);
    // The edit is noted after the arguments have passed and before the array changes, so a refused
    // call notes nothing.
    note_object_edit();
    array_append(a, obj);
}

int array_add_element(QuenzPdfObject_st* array, QuenzPdfObject_st* obj) {
    // The work is done by the throwing form; code_of turns a pdf_error thrown there into the code
    // returned.
    return code_of([&] {
        append_element(array, obj);
        return QUENZ_PDF_OK;
    });
}

int array_insert_element(QuenzPdfObject_st* array, uint32_t index, QuenzPdfObject_st* obj) {
    return code_of([&] {
        array_record* a = array_of(array);
        note_object_edit();
        // The index goes to array_insert as given, and a pdf_error thrown there comes back as this
        // function's code.
        array_insert(a, index, obj);
        return QUENZ_PDF_OK;
    });
}

int object_get_array_size(QuenzPdfObject_st* array, uint32_t* count) {
    // Not an array is an ordinary answer here (callers test for it), so it
    // is answered without throwing.
    if (!array || !count) return QUENZ_PDF_E_ARGUMENT;
    array_record* a;
    int rc = as_array(array, &a);
    if (rc == QUENZ_PDF_OK) *count = a->count;
    return rc;
}

int object_get_array_element(QuenzPdfFile_st* file, QuenzPdfObject_st* array, uint32_t index,
                             QuenzPdfObject_st** element) {
    // Every code here is an answer callers test (another kind, past the
    // end, a reference that leads nowhere), on the page and field walks:
    // answered, never thrown.
    if (!array || !element) return QUENZ_PDF_E_ARGUMENT;
    array_record* a;
    int rc = as_array(array, &a);
    if (rc < 0) return rc;
    // Valid indexes run from 0 to count - 1, so an empty array answers the index error for every
    // index.
    if (index >= a->count) return QUENZ_PDF_E_INDEX;
    quenz::pdf::object* e = a->items[index];
    // Resolving works on the stored item, and that same handle is what the caller gets. The value
    // getters then reach the target through it.
    if (is_reference(e)) {
        rc = resolve_reference(file, e);
        if (rc < 0) return rc;
    }
    *element = dup(e);
    return QUENZ_PDF_OK;
}

obj_ref element_of(QuenzPdfFile_st* file, QuenzPdfObject_st* array, uint32_t index) {
    obj_ref element;
    // out() lets the getter write straight into element, which then owns the reference and drops
    // it when the last holder goes away.
    check(object_get_array_element(file, array, index, element.out()));
    return element;
}

int array_delete(QuenzPdfObject_st* array, uint32_t index) {
    return code_of([&] {
        array_record* a = array_of(array);
        // This check also keeps the length computed below from wrapping around, since count -
        // index - 1 is unsigned.
        if (index >= a->count) throw pdf_error(QUENZ_PDF_E_INDEX);
        note_object_edit();
        // The pointer has to be saved first, because the move overwrites its slot.
        quenz::pdf::object* e = a->items[index];
        // Closes the gap by shifting the later pointers down one slot. With 5 elements and index
        // 1, 5 - 1 - 1 = 3 pointers move; for the last element none do.
        std::memmove(a->items + index, a->items + index + 1,
                     (a->count - index - 1) * sizeof(quenz::pdf::object*));
        --a->count;
        // The array's reference is dropped last, when the array no longer lists the element.
        release(e);
        return QUENZ_PDF_OK;
    });
}

// ---- dictionaries --------------------------------------------------------------------------------

void put_entry(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
               QuenzPdfObject_st* obj) {
    if (!file || !dictionary || !key || !obj) throw pdf_error(QUENZ_PDF_E_ARGUMENT);
    dict_record* d = dict_of(dictionary);
    note_object_edit();
    // A pdf_error from dict_set always leaves here as the general error. One from dict_of above is
    // outside the try and keeps its own code.
    try {
        dict_set(d, key, obj);
    } catch (const pdf_error&) {
        throw pdf_error(QUENZ_PDF_E_GENERAL);
    }
}

int dictionary_add(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                   QuenzPdfObject_st* obj) {
    return code_of([&] {
        put_entry(file, dictionary, key, obj);
        return QUENZ_PDF_OK;
    });
}

int dictionary_get_value(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                         QuenzPdfObject_st** value) {
    // The busiest lookup of the library. Every code here is an answer
    // callers test (absent, another kind, a reference that leads nowhere):
    // answered, never thrown.
    if (!value) return QUENZ_PDF_E_ARGUMENT;
    *value = nullptr;
    // From here on *value is null, so a caller that ignores the code still finds no stale pointer
    // after a failure.
    if (!dictionary || !key) return QUENZ_PDF_E_ARGUMENT;
    dict_record* d;
    int rc = as_dictionary(dictionary, &d);
    if (rc < 0) return rc;
    quenz::pdf::object* v = dict_find(d, key);
    if (!v) return QUENZ_PDF_E_NOT_FOUND;
    // The document is needed only for a reference; a direct value is read without looking at file.
    if (is_reference(v)) {
        rc = resolve_reference(file, v);
        if (rc < 0) return rc;
    }
    *value = dup(v);
    return QUENZ_PDF_OK;
}

obj_ref entry_or_none(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key) {
    obj_ref value;
    int rc = dictionary_get_value(file, dictionary, key, value.out());
    // An absent key is let through with value still empty, and any other failure is thrown. A
    // caller that needs the key uses entry_of, where absence throws as well.
    if (rc != QUENZ_PDF_E_NOT_FOUND) check(rc);
    return value;
}

obj_ref entry_of(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key) {
    obj_ref value;
    check(dictionary_get_value(file, dictionary, key, value.out()));
    return value;
}

int dictionary_delete(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key) {
    return code_of([&] {
        dict_record* d = dict_of(dictionary);
        // The edit is noted before dict_delete has looked for the key, so it counts even when
        // there is nothing to delete.
        note_object_edit();
        return dict_delete(d, key);
    });
}

int object_get_dictionary_size(QuenzPdfObject_st* dictionary, uint32_t* count) {
    dict_record* d;
    int rc = as_dictionary(dictionary, &d);
    if (rc == QUENZ_PDF_OK) *count = dict_size(d);
    return rc;
}

// Finds a key by position by walking from the start each time, so listing 10 keys one by one
// visits 1 + 2 + ... + 10 = 55 entries. The text belongs to the key object inside the dictionary
// and is not copied.
int object_get_dictionary_key(QuenzPdfObject_st* dictionary, uint32_t index, const char** key) {
    return code_of([&] {
        const char* found = nullptr;
        uint32_t i = 0;
        dict_for_each(dict_of(dictionary), [&](quenz::pdf::object* k, quenz::pdf::object*) {
            // The comparison uses the count before the increment: for index 2 the first two
            // entries continue the walk, the third stores its text and stops it.
            if (i++ == index) {
                found = k->name.text;
                return false;
            }
            return true;
        });
        // found is still null when the walk ended before reaching index, which includes an empty
        // dictionary.
        if (!found) throw pdf_error(QUENZ_PDF_E_INDEX);
        *key = found;
        return QUENZ_PDF_OK;
    });
}

void put_integer_entry(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key, int64_t value) {
    // number drops the creating reference at the end of the function; the dictionary's own
    // reference keeps the value alive.
    obj_ref number(new_integer(value));
    put_entry(file, dictionary, key, number.get());
}

int add_name_in_dictionary(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                           const char* name) {
    // This step runs outside code_of, so pointer_or_null has to turn a throw into null, which the
    // next line reports.
    obj_ref value(pointer_or_null([&] { return new_name_object(file, name); }));
    if (!value) return QUENZ_PDF_E_NO_MEMORY;
    return dictionary_add(file, dictionary, key, value.get());
}

int add_integer_in_dictionary(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                              int64_t value) {
    return code_of([&] {
        put_integer_entry(file, dictionary, key, value);
        return QUENZ_PDF_OK;
    });
}

// ---- typed getters of dictionary entries -------------------------------------------------------------

int64_t integer_entry_of(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key) {
    int64_t value = 0;
    check(dictionary_get_int_value(file, dictionary, key, &value));
    return value;
}

int dictionary_get_int_value(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                             int64_t* value) {
    return entry_value(file, dictionary, key, value, object_get_integer);
}

int dictionary_get_default_int_value(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                                     int64_t defaultValue, int64_t* value) {
    if (!value) return QUENZ_PDF_E_ARGUMENT;
    // With default 0, an absent key stores 0 and answers OK; a name under that key answers its
    // error and the 0 is not stored.
    return or_default(dictionary_get_int_value(file, dictionary, key, value), defaultValue, value);
}

const char* name_entry_of(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key) {
    const char* text = nullptr;
    check(dictionary_get_name_value(file, dictionary, key, &text));
    // The text stays valid through the dictionary's entry, so use or copy it before replacing or
    // deleting that entry.
    return text;
}

int dictionary_get_name_value(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                              const char** text) {
    // The dictionary keeps its own reference, so the text outlives ours.
    return entry_value(file, dictionary, key, text, object_get_name);
}

int dictionary_get_boolean_value(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                                 uint32_t* value) {
    return entry_value(file, dictionary, key, value, object_get_boolean);
}

int dictionary_get_default_boolean_value(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary,
                                         const char* key, uint32_t defaultValue, uint32_t* value) {
    if (!value) return QUENZ_PDF_E_ARGUMENT;
    // A stored false is a value like any other: it is returned even when the default is 1.
    return or_default(dictionary_get_boolean_value(file, dictionary, key, value), defaultValue, value);
}

// ---- release -----------------------------------------------------------------------------------------

QuenzPdfObject_st* object_dup(QuenzPdfObject_st* obj) {
    // Gives another reference to the same object, not a copy, so a change made through one handle
    // shows through the other.
    return dup(obj);
}

int free_object(QuenzPdfObject_st* obj) {
    // Gives up one reference. The code is OK in every case, so it does not tell whether the object
    // is gone.
    release(obj);
    return QUENZ_PDF_OK;
}

int force_free_object(QuenzPdfObject_st* obj) {
    return force_free(obj);
}

}  // namespace quenz::pdf
