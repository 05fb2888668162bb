// The exported object functions: argument checks, then one call inside.
#include "core/edge.h"
#include "object/object.h"
#include "object/object_access.h"

using namespace quenz::pdf;

extern "C" {

// The status is the return value and the number travels through value, so a stored 0 can be told
// from a failure. No pointer is tested here; all of them reach dictionary_get_int_value as they
// came. The lambda borrows the parameters by reference, which holds because its result is needed
// before this function can return.
int QuenzPdfDictionaryGetIntValue(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                                  int64_t* value) {
    return pdf_c_edge([&] { return dictionary_get_int_value(file, dictionary, key, value); });
}

// Functions with C linkage cannot be overloaded, so the form with a fallback needs a name of its
// own. When the fallback applies is decided in dictionary_get_default_int_value, not at this
// level.
int QuenzPdfDictionaryGetDefaultIntValue(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary,
                                         const char* key, int64_t defaultValue, int64_t* value) {
    return pdf_c_edge(
        [&] { return dictionary_get_default_int_value(file, dictionary, key, defaultValue, value); });
}

int QuenzPdfDictionaryGetNameValue(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                                   const char** text) {
    return pdf_c_edge([&] { return dictionary_get_name_value(file, dictionary, key, text); });
}

int QuenzPdfDictionaryGetBooleanValue(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                                      uint32_t* value) {
    return pdf_c_edge([&] { return dictionary_get_boolean_value(file, dictionary, key, value); });
}

// The fallback is passed on as a full uint32_t and is not reduced to 0 or 1 here: a defaultValue
// of 2 reaches the inner call as 2.
int QuenzPdfDictionaryGetDefaultBooleanValue(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary,
                                             const char* key, uint32_t defaultValue, uint32_t* value) {
    return pdf_c_edge(
        [&] { return dictionary_get_default_boolean_value(file, dictionary, key, defaultValue, value); });
}

// Functions that return an object go through pdf_c_edge_ptr and have no status, so the pointer is
// all a caller can test.
QuenzPdfObject_st* QuenzPdfNewNull() {
    return pdf_c_edge_ptr([&] { return new_null(); });
}

// The int is not normalised at this level: an argument of 5 reaches new_boolean as 5.
QuenzPdfObject_st* QuenzPdfNewBoolean(int value) {
    return pdf_c_edge_ptr([&] { return new_boolean(value); });
}

QuenzPdfObject_st* QuenzPdfNewInteger(int64_t value) {
    return pdf_c_edge_ptr([&] { return new_integer(value); });
}

QuenzPdfObject_st* QuenzPdfNewReal(int sign, uint64_t integerPart, uint32_t fraction,
                                   uint32_t fractionDigits) {
    // The return type has to be spelled out because one branch returns nullptr and the other an
    // object pointer. Without it the lambda's type could not be deduced and this would not
    // compile.
    return pdf_c_edge_ptr([&]() -> QuenzPdfObject_st* {
        // integerPart is unsigned and cannot carry a sign, so the sign comes separately and must
        // be exactly 1 or -1. A sign of 0 gives a null result, even for a number that is zero. For
        // a number such as -0.5 the integer part is 0, so sign is what tells it from 0.5.
        if (sign != 1 && sign != -1) return nullptr;
        return new_real(sign, integerPart, fraction, fractionDigits);
    });
}

QuenzPdfObject_st* QuenzPdfNewName(QuenzPdfFile_st* file, const char* text) {
    return pdf_c_edge_ptr([&] { return new_name_object(file, text); });
}

// No length is taken, so the text must end in a zero byte and cannot contain one.
// QuenzPdfNewHexadecimalString takes a byte count instead and suits data with zeros in it.
QuenzPdfObject_st* QuenzPdfNewUTF8LiteralString(QuenzPdfFile_st* file, QuenzPdfObject_st* owner,
                                                const char* utf8) {
    return pdf_c_edge_ptr([&] { return new_utf8_literal_string(file, owner, utf8); });
}

QuenzPdfObject_st* QuenzPdfNewHexadecimalString(QuenzPdfFile_st* file, QuenzPdfObject_st* owner,
                                                const uint8_t* bytes, uint32_t length) {
    return pdf_c_edge_ptr([&] { return new_hexadecimal_string(file, owner, bytes, length); });
}

QuenzPdfObject_st* QuenzPdfNewArray() {
    return pdf_c_edge_ptr([&] { return new_array(); });
}

QuenzPdfObject_st* QuenzPdfNewDictionary() {
    return pdf_c_edge_ptr([&] { return new_dictionary(); });
}

uint32_t QuenzPdfObjectGetType(QuenzPdfObject_st* object) {
    // The type is returned directly instead of through an out parameter, so this uses the value
    // form of the wrapper, with the result type and 0xFFFFFFFF given explicitly.
    return pdf_c_edge_value<uint32_t>(0xFFFFFFFFu, [&] { return object_get_type(object); });
}

// The answer of object_is_null is itself the int returned; there is no out parameter to read it
// from.
int QuenzPdfObjectIsNull(QuenzPdfObject_st* object) {
    return pdf_c_edge([&] { return object_is_null(object); });
}

int QuenzPdfObjectGetBoolean(QuenzPdfObject_st* object, uint32_t* value) {
    return pdf_c_edge([&]() -> int {
        // Both pointers are tested before the inner call, so a null one gives QUENZ_PDF_E_ARGUMENT
        // without object_get_boolean being entered.
        if (!object || !value) return QUENZ_PDF_E_ARGUMENT;
        return object_get_boolean(object, value);
    });
}

int QuenzPdfObjectGetInteger(QuenzPdfObject_st* object, int64_t* value) {
    return pdf_c_edge([&] { return object_get_integer(object, value); });
}

int QuenzPdfObjectGetName(QuenzPdfObject_st* object, const char** text) {
    return pdf_c_edge([&] { return object_get_name(object, text); });
}

int QuenzPdfGetObjectNumber(QuenzPdfObject_st* object, uint64_t* number, uint32_t* generation) {
    return pdf_c_edge([&] { return get_object_number(object, number, generation); });
}

// There is no out parameter: the caller gets a status and goes on with the same reference pointer.
int QuenzPdfDereferObject(QuenzPdfFile_st* file, QuenzPdfObject_st* reference) {
    return pdf_c_edge([&] { return derefer_object(file, reference); });
}

QuenzPdfObject_st* QuenzPdfDeepCopyIndirectReference(QuenzPdfFile_st* file, QuenzPdfObject_st* object) {
    return pdf_c_edge_ptr([&] { return deep_copy_indirect_reference(file, object); });
}

QuenzPdfObject_st* QuenzPdfGetParentObjectForEncrypt(QuenzPdfFile_st* file, QuenzPdfObject_st* object) {
    return pdf_c_edge_ptr([&] { return get_parent_object_for_encrypt(file, object); });
}

int QuenzPdfArrayAddElement(QuenzPdfObject_st* array, QuenzPdfObject_st* object) {
    return pdf_c_edge([&] { return array_add_element(array, object); });
}

int QuenzPdfArrayInsertElement(QuenzPdfObject_st* array, uint32_t index, QuenzPdfObject_st* object) {
    return pdf_c_edge([&]() -> int {
        // The pointers are tested but the index is not: one beyond the end goes to
        // array_insert_element unchanged.
        if (!array || !object) return QUENZ_PDF_E_ARGUMENT;
        return array_insert_element(array, index, object);
    });
}

int QuenzPdfObjectGetArraySize(QuenzPdfObject_st* array, uint32_t* count) {
    return pdf_c_edge([&] { return object_get_array_size(array, count); });
}

int QuenzPdfObjectGetArrayElement(QuenzPdfFile_st* file, QuenzPdfObject_st* array, uint32_t index,
                                  QuenzPdfObject_st** element) {
    return pdf_c_edge([&] { return object_get_array_element(file, array, index, element); });
}

int QuenzPdfArrayDelete(QuenzPdfObject_st* array, uint32_t index) {
    return pdf_c_edge([&]() -> int {
        // The index is unsigned, so a caller's -1 arrives as 4294967295. It is not compared with
        // the array size at this level.
        if (!array) return QUENZ_PDF_E_ARGUMENT;
        return array_delete(array, index);
    });
}

int QuenzPdfDictionaryAdd(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                          QuenzPdfObject_st* object) {
    return pdf_c_edge([&] { return dictionary_add(file, dictionary, key, object); });
}

int QuenzPdfDictionaryGetValue(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                               QuenzPdfObject_st** value) {
    return pdf_c_edge([&] { return dictionary_get_value(file, dictionary, key, value); });
}

int QuenzPdfDictionaryDelete(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key) {
    return pdf_c_edge([&]() -> int {
        // The test on key covers a null pointer, not its content, so an empty key still reaches
        // dictionary_delete.
        if (!file || !dictionary || !key) return QUENZ_PDF_E_ARGUMENT;
        return dictionary_delete(file, dictionary, key);
    });
}

int QuenzPdfObjectGetDictionarySize(QuenzPdfObject_st* dictionary, uint32_t* count) {
    return pdf_c_edge([&]() -> int {
        if (!dictionary || !count) return QUENZ_PDF_E_ARGUMENT;
        return object_get_dictionary_size(dictionary, count);
    });
}

int QuenzPdfObjectGetDictionaryKey(QuenzPdfObject_st* dictionary, uint32_t index, const char** key) {
    return pdf_c_edge([&]() -> int {
        // Here key is an out parameter, unlike in the lookup functions where it is the input. It
        // must point to a place for the result, while index is passed on without a range test.
        if (!dictionary || !key) return QUENZ_PDF_E_ARGUMENT;
        return object_get_dictionary_key(dictionary, index, key);
    });
}

int QuenzPdfAddNameInDictionary(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                                const char* name) {
    return pdf_c_edge([&]() -> int {
        // Of the pointers, name alone is tested here; file, dictionary and key go to
        // add_name_in_dictionary as they came.
        if (!name) return QUENZ_PDF_E_ARGUMENT;
        return add_name_in_dictionary(file, dictionary, key, name);
    });
}

int QuenzPdfAddIntegerInDictionary(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                                   int64_t value) {
    return pdf_c_edge([&] { return add_integer_in_dictionary(file, dictionary, key, value); });
}

QuenzPdfObject_st* QuenzPdfObjectDup(QuenzPdfObject_st* object) {
    return pdf_c_edge_ptr([&] { return object_dup(object); });
}

// The pointer is passed by value, so this call cannot clear the caller's variable. After the
// object has been freed, that variable must not be used again.
int QuenzPdfFreeObject(QuenzPdfObject_st* object) {
    return pdf_c_edge([&] { return free_object(object); });
}

int QuenzPdfForceFreeObject(QuenzPdfObject_st* object) {
    return pdf_c_edge([&] { return force_free_object(object); });
}

}  // extern "C"
