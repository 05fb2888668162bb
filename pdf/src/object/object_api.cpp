// Exported object functions: constructors, getters, containers, release.
#include <cstring>

#include "core/edge.h"
#include "core/limits.h"
#include "document/document.h"
#include "object/object.h"
#include "stream/stream_record.h"
#include "text/decimal.h"

using namespace quenz::pdf;

namespace {

// A lookup in a dictionary that resolves a reference value in place.
int dictionary_get(QuenzPdfFile_st* file, object* dictionary, const char* key, object** value) {
    dict_record* d;
    // as_dictionary decides whether the handle leads to a dictionary, and its code is passed on
    // unchanged when it does not.
    int rc = as_dictionary(dictionary, &d);
    if (rc < 0) return rc;
    object* v = dict_find(d, key);
    if (!v) return QUENZ_PDF_E_NOT_FOUND;
    if (is_reference(v)) {
        // Only a reference needs the document, so a direct value can still be read when file is
        // null.
        if (!file) return QUENZ_PDF_E_GENERAL;
        // The stored handle is resolved and then handed out itself; typed getters go on to the
        // target through target_of.
        rc = resolve_reference(file, v);
        if (rc < 0) return rc;
    }
    *value = dup(v);
    return QUENZ_PDF_OK;
}

// A dictionary entry read by one of the typed getters.
template <class T>
int entry_value(QuenzPdfFile_st* file, object* dictionary, const char* key, T* out, int (*get)(object*, T*)) {
    // Tested ahead of the lookup, so a null output gives the argument code even for a key that is
    // absent.
    if (!out) return QUENZ_PDF_E_ARGUMENT;
    object* v = nullptr;
    // Going through the exported lookup brings its null checks along, and v comes back as a
    // reference that this function has to release.
    int rc = QuenzPdfDictionaryGetValue(file, dictionary, key, &v);
    // A failed lookup hands out nothing, so leaving here without a release loses no reference.
    if (rc < 0) return rc;
    rc = get(v, out);
    // Released whether or not get succeeded, and only after it has read the value; releasing
    // earlier could leave get with a dead object.
    release(v);
    return rc;
}

// The result of a typed getter, with an absent entry read as `fallback`.
template <class T>
int or_default(int rc, T fallback, T* value) {
    // Absence is the one code replaced. A wrong kind or a failed resolve stays visible to the
    // caller instead of passing for the default.
    if (rc == QUENZ_PDF_E_NOT_FOUND) {
        *value = fallback;
        return QUENZ_PDF_OK;
    }
    return rc;
}

}  // namespace

extern "C" {

// ---- constructors -----------------------------------------------------------------

QuenzPdfObject_st* QuenzPdfNewNull(void) {
    // Making an object can throw, and a C caller cannot handle a C++ exception, so the work runs
    // inside the edge wrapper, which answers null instead.
    return pdf_c_edge_ptr([] { return new_object(k_null); });
}

QuenzPdfObject_st* QuenzPdfNewBoolean(int value) {
    return pdf_c_edge_ptr([&] {
        object* o = new_object(k_boolean);
        // Any nonzero argument is stored as true, so 2 and 1 make equal values.
        o->boolean = value != 0;
        return o;
    });
}

QuenzPdfObject_st* QuenzPdfNewInteger(int64_t value) {
    return pdf_c_edge_ptr([&] { return new_integer(value); });
}

QuenzPdfObject_st* QuenzPdfNewReal(int sign, uint64_t integerPart, uint32_t fraction,
                                   uint32_t fractionDigits) {
    // The return type is spelled out because the body returns both nullptr and an object pointer,
    // from which a lambda cannot deduce a single type.
    return pdf_c_edge_ptr([&]() -> object* {
        // The sign is 1 or -1 even for zero, which is passed as 1, 0, 0, 0; a sign of 0 answers
        // null.
        if (sign != 1 && sign != -1) return nullptr;
        decimal d{sign, integerPart, fraction, fractionDigits};
        // A count of zero digits is left out of the range check below, so a fraction of 5 with 0
        // digits has to be refused here.
        if (fractionDigits == 0 && fraction != 0) return nullptr;
        // Bounds the exponent before pow10 sees it. With 3 digits the next check then compares
        // with 1000, so 999 passes and 1000 does not.
        if (fractionDigits > limits::max_exact_fraction_digits) return nullptr;
        // A fraction with more digits than its count would be read one way
        // by the arithmetic and written another way.
        if (fractionDigits && fraction >= pow10(fractionDigits)) return nullptr;
        return new_number(d);
    });
}

QuenzPdfObject_st* QuenzPdfNewName(QuenzPdfFile_st*, const char* text) {
    // strlen fixes the length, so a name holding a zero byte cannot be made through this function.
    return pdf_c_edge_ptr([&]() -> object* { return text ? new_name(text, std::strlen(text)) : nullptr; });
}

QuenzPdfObject_st* QuenzPdfNewUTF8LiteralString(QuenzPdfFile_st*, QuenzPdfObject_st* owner,
                                                const char* utf8) {
    return pdf_c_edge_ptr([&]() -> object* {
        if (!utf8) return nullptr;
        // The byte count, not the character count, is the length: a two-byte UTF-8 character adds
        // 2.
        object* o = new_string(reinterpret_cast<const uint8_t*>(utf8), std::strlen(utf8), form_literal);
        o->string.owner = owner;
        return o;
    });
}

QuenzPdfObject_st* QuenzPdfNewHexadecimalString(QuenzPdfFile_st*, QuenzPdfObject_st* owner,
                                                const uint8_t* bytes, uint32_t length) {
    return pdf_c_edge_ptr([&]() -> object* {
        // Null bytes with a nonzero length would mean reading from nowhere; null with length 0 is
        // a valid way to ask for an empty string.
        if (!bytes && length) return nullptr;
        static const uint8_t empty = 0;
        // new_string gets a real address in either case. The static byte is used only when length
        // is 0, so its value does not show up in the string.
        object* o = new_string(bytes ? bytes : &empty, length, form_hex);
        o->string.owner = owner;
        return o;
    });
}

QuenzPdfObject_st* QuenzPdfNewArray(void) {
    return pdf_c_edge_ptr([] { return new_array(8); });
}

QuenzPdfObject_st* QuenzPdfNewDictionary(void) {
    return pdf_c_edge_ptr([] { return new_dictionary(); });
}

// ---- type and values --------------------------------------------------------------------

uint32_t QuenzPdfObjectGetType(QuenzPdfObject_st* object) {
    // Looks at the handle alone: a reference reports its own type and not that of the object it
    // leads to.
    return object ? object->type : 0xFFFFFFFFu;
}

int QuenzPdfObjectIsNull(QuenzPdfObject_st* object) {
    if (!object) return 0;
    // The parameter is called object and hides the type of that name, so the type has to be
    // written with its namespace here and in the functions below.
    quenz::pdf::object* t;
    // An unreachable target answers 0, the same as a value that is not null; callers who must tell
    // them apart need a getter that returns a code.
    if (target_of(object, &t) < 0) return 0;
    return kind_of(t) == k_null ? 1 : 0;
}

int QuenzPdfObjectGetBoolean(QuenzPdfObject_st* object, uint32_t* value) {
    if (!object || !value) return QUENZ_PDF_E_ARGUMENT;
    quenz::pdf::object* t;
    // The target is looked up and its kind tested in one step, and *value is left alone unless
    // both succeed.
    int rc = target_of_kind(object, k_boolean, QUENZ_PDF_E_NOT_BOOLEAN, &t);
    if (rc < 0) return rc;
    *value = t->boolean;
    return QUENZ_PDF_OK;
}

int QuenzPdfObjectGetInteger(QuenzPdfObject_st* object, int64_t* value) {
    if (!object || !value) return QUENZ_PDF_E_ARGUMENT;
    quenz::pdf::object* t;
    int rc = target_of(object, &t);
    if (rc < 0) return rc;
    // integer_value judges the kind of the target itself, which is why no kind is passed to the
    // lookup above.
    return integer_value(t, value);
}

int QuenzPdfObjectGetName(QuenzPdfObject_st* object, const char** text) {
    if (!object || !text) return QUENZ_PDF_E_ARGUMENT;
    quenz::pdf::object* t;
    // On success the caller gets the name's own text without a copy, so the pointer must not be
    // used after the name object is gone.
    int rc = target_of_kind(object, k_name, QUENZ_PDF_E_NOT_NAME, &t);
    if (rc < 0) return rc;
    *text = t->name.text;
    return QUENZ_PDF_OK;
}

int QuenzPdfGetObjectNumber(QuenzPdfObject_st* object, uint64_t* number, uint32_t* generation) {
    if (!object || !number || !generation) return QUENZ_PDF_E_ARGUMENT;
    // A reference keeps the number it points to in ref, an indirect object its own number in ind.
    // Reading the member that fits the kind gives the same pair for both, and nothing is loaded.
    if (is_reference(object)) {
        *number = object->ref.number;
        *generation = object->ref.generation;
    } else if (is_indirect(object)) {
        *number = object->ind.number;
        *generation = object->ind.generation;
    } else {
        return QUENZ_PDF_E_NOT_INDIRECT;
    }
    return QUENZ_PDF_OK;
}

// ---- references ---------------------------------------------------------------------------

int QuenzPdfDereferObject(QuenzPdfFile_st* file, QuenzPdfObject_st* reference) {
    // A missing document is reported before a missing reference, so two nulls answer the general
    // error.
    if (!file) return QUENZ_PDF_E_GENERAL;
    if (!reference) return QUENZ_PDF_E_ARGUMENT;
    if (!is_reference(reference)) return QUENZ_PDF_E_NOT_INDIRECT;
    return resolve_reference(file, reference);
}

QuenzPdfObject_st* QuenzPdfDeepCopyIndirectReference(QuenzPdfFile_st* file, QuenzPdfObject_st* object) {
    return pdf_c_edge_ptr([&]() -> quenz::pdf::object* {
        if (!file || !object) return nullptr;
        uint64_t number;
        uint32_t generation;
        // A direct object has no number to refer to, so it ends here with null.
        if (QuenzPdfGetObjectNumber(object, &number, &generation) < 0) return nullptr;
        // Only number and generation are carried over; the target itself is not cloned. The guard
        // drops the new reference if resolving fails or throws.
        obj_ref copy(new_reference(number, generation));
        if (resolve_reference(file, copy.get()) < 0) return nullptr;
        return copy.release_ownership();
    });
}

QuenzPdfObject_st* QuenzPdfGetParentObjectForEncrypt(QuenzPdfFile_st* file, QuenzPdfObject_st* object) {
    if (!file || !object) return nullptr;
    quenz::pdf::object* o = object;
    // Starts at the object itself and goes up one parent per turn. The step bound ends the walk on
    // a circular or very deep chain, with the same null as for an object without an indirect
    // parent.
    for (unsigned steps = 0; o && steps < limits::max_parent_walk; ++steps) {
        // Trailer values are never encrypted.
        if (o == file->source.trailer()) return nullptr;
        // The first object that is not direct is the answer, returned with an added reference that
        // the caller must release.
        if (!is_direct(o)) return dup(o);
        o = parent_link(o);
    }
    return nullptr;
}

// ---- arrays ---------------------------------------------------------------------------------

int QuenzPdfArrayAddElement(QuenzPdfObject_st* array, QuenzPdfObject_st* object) {
    return pdf_c_edge([&] {
        if (!array || !object) return QUENZ_PDF_E_ARGUMENT;
        array_record* a;
        int rc = as_array(array, &a);
        if (rc < 0) return rc;
        // Placed after the checks, so a call refused for a null or a wrong kind does not count as
        // an edit.
        note_object_edit();
        array_append(a, object);
        return QUENZ_PDF_OK;
    });
}

int QuenzPdfArrayInsertElement(QuenzPdfObject_st* array, uint32_t index, QuenzPdfObject_st* object) {
    // The wrapper is there for the insertion itself, which can throw; the checks before it simply
    // return their codes.
    return pdf_c_edge([&] {
        if (!array || !object) return QUENZ_PDF_E_ARGUMENT;
        array_record* a;
        int rc = as_array(array, &a);
        if (rc < 0) return rc;
        note_object_edit();
        array_insert(a, index, object);
        return QUENZ_PDF_OK;
    });
}

int QuenzPdfObjectGetArraySize(QuenzPdfObject_st* array, uint32_t* count) {
    if (!array || !count) return QUENZ_PDF_E_ARGUMENT;
    array_record* a;
    // *count is written only once the handle has proved to be an array, so it keeps its old
    // content on failure.
    int rc = as_array(array, &a);
    if (rc < 0) return rc;
    *count = a->count;
    return QUENZ_PDF_OK;
}

int QuenzPdfObjectGetArrayElement(QuenzPdfFile_st* file, QuenzPdfObject_st* array, uint32_t index,
                                  QuenzPdfObject_st** element) {
    if (!array || !element) return QUENZ_PDF_E_ARGUMENT;
    array_record* a;
    int rc = as_array(array, &a);
    if (rc < 0) return rc;
    // With 3 elements, 2 is the last index accepted and 3 answers the index error.
    if (index >= a->count) return QUENZ_PDF_E_INDEX;
    quenz::pdf::object* e = a->items[index];
    // A reference that cannot be resolved answers the resolver's code, and *element is not
    // written.
    if (is_reference(e)) {
        rc = resolve_reference(file, e);
        if (rc < 0) return rc;
    }
    *element = dup(e);
    return QUENZ_PDF_OK;
}

int QuenzPdfArrayDelete(QuenzPdfObject_st* array, uint32_t index) {
    if (!array) return QUENZ_PDF_E_ARGUMENT;
    array_record* a;
    int rc = as_array(array, &a);
    if (rc < 0) return rc;
    // Besides reporting a bad index, this keeps the unsigned subtraction in the move below from
    // wrapping.
    if (index >= a->count) return QUENZ_PDF_E_INDEX;
    note_object_edit();
    // Taken out before the move overwrites the slot, otherwise the array's reference could no
    // longer be released.
    quenz::pdf::object* e = a->items[index];
    // Moves the pointers behind the gap: 4 elements and index 0 shift 3 of them, index 3 shifts
    // none. The ranges overlap, so memcpy would not do.
    std::memmove(a->items + index, a->items + index + 1,
                 (a->count - index - 1) * sizeof(quenz::pdf::object*));
    --a->count;
    // Dropped after count has been lowered, so the array is already consistent if this destroys
    // the element.
    release(e);
    return QUENZ_PDF_OK;
}

// ---- dictionaries --------------------------------------------------------------------------------

int QuenzPdfDictionaryAdd(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                          QuenzPdfObject_st* object) {
    return pdf_c_edge([&] {
        if (!file || !dictionary || !key || !object) return QUENZ_PDF_E_ARGUMENT;
        dict_record* d;
        int rc = as_dictionary(dictionary, &d);
        if (rc < 0) return rc;
        note_object_edit();
        // The inner catch folds each pdf_error from dict_set into the general error. Without it
        // the wrapper would see the exception itself; other exception types still go on to the
        // wrapper.
        try {
            dict_set(d, key, object);
        } catch (const pdf_error&) {
            return QUENZ_PDF_E_GENERAL;
        }
        return QUENZ_PDF_OK;
    });
}

int QuenzPdfDictionaryGetValue(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                               QuenzPdfObject_st** value) {
    if (!value) return QUENZ_PDF_E_ARGUMENT;
    *value = nullptr;
    if (!dictionary || !key) return QUENZ_PDF_E_ARGUMENT;
    // *value is already null at this point and the helper writes it on success only, so each
    // failure leaves null behind.
    return dictionary_get(file, dictionary, key, value);
}

int QuenzPdfDictionaryDelete(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key) {
    if (!file || !dictionary || !key) return QUENZ_PDF_E_ARGUMENT;
    dict_record* d;
    int rc = as_dictionary(dictionary, &d);
    if (rc < 0) return rc;
    // Noted before the key is looked up, so deleting an absent key still counts as an edit; the
    // code returned is that of dict_delete.
    note_object_edit();
    return dict_delete(d, key);
}

int QuenzPdfObjectGetDictionarySize(QuenzPdfObject_st* dictionary, uint32_t* count) {
    if (!dictionary || !count) return QUENZ_PDF_E_ARGUMENT;
    dict_record* d;
    int rc = as_dictionary(dictionary, &d);
    if (rc < 0) return rc;
    *count = dict_size(d);
    return QUENZ_PDF_OK;
}

int QuenzPdfObjectGetDictionaryKey(QuenzPdfObject_st* dictionary, uint32_t index, const char** key) {
    if (!dictionary || !key) return QUENZ_PDF_E_ARGUMENT;
    dict_record* d;
    int rc = as_dictionary(dictionary, &d);
    if (rc < 0) return rc;
    const char* found = nullptr;
    uint32_t i = 0;
    // Dictionaries are walked, not indexed: i counts the entries passed, and returning false ends
    // the walk at the wanted one. For index 1 the first key is skipped and the second is taken.
    dict_for_each(d, [&](quenz::pdf::object* k, quenz::pdf::object*) {
        if (i++ == index) {
            found = k->name.text;
            return false;
        }
        return true;
    });
    // Nothing was found because index is at or beyond the number of entries; *key stays as it was.
    if (!found) return QUENZ_PDF_E_INDEX;
    *key = found;
    return QUENZ_PDF_OK;
}

int QuenzPdfAddNameInDictionary(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                                const char* name) {
    // Tested here because the constructor also answers null for a null name, which the next check
    // would report as lack of memory.
    if (!name) return QUENZ_PDF_E_ARGUMENT;
    // value owns the new name until the function returns. The dictionary holds a reference of its
    // own, so the name is freed here only if adding it failed.
    obj_ref value(QuenzPdfNewName(file, name));
    if (!value) return QUENZ_PDF_E_NO_MEMORY;
    return QuenzPdfDictionaryAdd(file, dictionary, key, value.get());
}

int QuenzPdfAddIntegerInDictionary(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                                   int64_t value) {
    // The constructor answers null instead of throwing, so the failure has to be turned into a
    // code by hand before the number is added.
    obj_ref number(QuenzPdfNewInteger(value));
    if (!number) return QUENZ_PDF_E_NO_MEMORY;
    return QuenzPdfDictionaryAdd(file, dictionary, key, number.get());
}

// ---- typed getters of dictionary entries -------------------------------------------------------------

int QuenzPdfDictionaryGetIntValue(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                                  int64_t* value) {
    // The template pairs the output type with the getter, so a getter of another type would not
    // compile here.
    return entry_value(file, dictionary, key, value, QuenzPdfObjectGetInteger);
}

int QuenzPdfDictionaryGetDefaultIntValue(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary,
                                         const char* key, int64_t defaultValue, int64_t* value) {
    if (!value) return QUENZ_PDF_E_ARGUMENT;
    // An entry holding 0 is returned as 0; defaultValue comes in only when the key is absent.
    return or_default(QuenzPdfDictionaryGetIntValue(file, dictionary, key, value), defaultValue, value);
}

int QuenzPdfDictionaryGetNameValue(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                                   const char** text) {
    // The dictionary keeps its own reference, so the text outlives ours.
    return entry_value(file, dictionary, key, text, QuenzPdfObjectGetName);
}

int QuenzPdfDictionaryGetBooleanValue(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                                      uint32_t* value) {
    return entry_value(file, dictionary, key, value, QuenzPdfObjectGetBoolean);
}

int QuenzPdfDictionaryGetDefaultBooleanValue(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary,
                                             const char* key, uint32_t defaultValue, uint32_t* value) {
    if (!value) return QUENZ_PDF_E_ARGUMENT;
    // For a default of 1, an absent key gives 1, a stored false gives 0, and a number under the
    // key gives the error code.
    return or_default(QuenzPdfDictionaryGetBooleanValue(file, dictionary, key, value), defaultValue, value);
}

// ---- release -----------------------------------------------------------------------------------------

QuenzPdfObject_st* QuenzPdfObjectDup(QuenzPdfObject_st* object) {
    // Both handles name one object, and each needs its own QuenzPdfFreeObject.
    return dup(object);
}

int QuenzPdfFreeObject(QuenzPdfObject_st* object) {
    // The answer is OK no matter what the release did, so it cannot be used to learn whether other
    // references remain.
    release(object);
    return QUENZ_PDF_OK;
}

int QuenzPdfForceFreeObject(QuenzPdfObject_st* object) {
    // Unlike the plain free above, the code comes from the operation itself and is worth checking.
    return force_free(object);
}

}  // extern "C"
