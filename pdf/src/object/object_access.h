// Making, reading and changing objects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "object/object.h"
#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"

namespace quenz::pdf {

// ---- throwing forms, for code that throws ------------------------------------
// Each throws, as a pdf_error, exactly the code its code-returning accessor
// below answers, after the same checks in the same order. The readers are
// written over their accessors: what they answer (an absent key, a value of
// another kind, a reference that leads nowhere) is what callers test, on the
// busiest lookups, so the accessors answer it without an exception; and
// entry_or_none takes an absent key as an empty reference. The edits are
// the steps under their accessors, whose failures are failures.

// The value of `key`, a reference value resolved in place: -2 for a null
// dictionary or key, -24, -25, -1 for a reference and no document.
obj_ref entry_or_none(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key);
// The same, -26 for an absent key.
obj_ref entry_of(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key);
int64_t integer_entry_of(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key);
const char* name_entry_of(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key);
// Element `index`, a reference resolved in place: -2, -21, -33, -24.
obj_ref element_of(QuenzPdfFile_st* file, QuenzPdfObject_st* array, uint32_t index);
// The values behind a handle: -2, -24, then -27 / -28 / -31 for another kind.
uint32_t boolean_value_of(QuenzPdfObject_st* obj);
int64_t integer_value_of(QuenzPdfObject_st* obj);
const char* name_text_of(QuenzPdfObject_st* obj);
void append_element(QuenzPdfObject_st* array, QuenzPdfObject_st* obj);
void put_entry(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key, QuenzPdfObject_st* obj);
void put_integer_entry(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key, int64_t value);

// ---- the accessors behind the exported functions of the same names -------------

QuenzPdfObject_st* new_null();
QuenzPdfObject_st* new_boolean(int value);
QuenzPdfObject_st* new_real(int sign, uint64_t integerPart, uint32_t fraction, uint32_t fractionDigits);
QuenzPdfObject_st* new_name_object(QuenzPdfFile_st*, const char* text);
QuenzPdfObject_st* new_utf8_literal_string(QuenzPdfFile_st*, QuenzPdfObject_st* owner, const char* utf8);
QuenzPdfObject_st* new_hexadecimal_string(QuenzPdfFile_st*, QuenzPdfObject_st* owner, const uint8_t* bytes,
                                          uint32_t length);
uint32_t object_get_type(QuenzPdfObject_st* obj);
int object_is_null(QuenzPdfObject_st* obj);
int object_get_boolean(QuenzPdfObject_st* obj, uint32_t* value);
int object_get_integer(QuenzPdfObject_st* obj, int64_t* value);
int object_get_name(QuenzPdfObject_st* obj, const char** text);
int get_object_number(QuenzPdfObject_st* obj, uint64_t* number, uint32_t* generation);
int derefer_object(QuenzPdfFile_st* file, QuenzPdfObject_st* reference);
QuenzPdfObject_st* deep_copy_indirect_reference(QuenzPdfFile_st* file, QuenzPdfObject_st* obj);
QuenzPdfObject_st* get_parent_object_for_encrypt(QuenzPdfFile_st* file, QuenzPdfObject_st* obj);
int array_add_element(QuenzPdfObject_st* array, QuenzPdfObject_st* obj);
int array_insert_element(QuenzPdfObject_st* array, uint32_t index, QuenzPdfObject_st* obj);
int object_get_array_size(QuenzPdfObject_st* array, uint32_t* count);
int object_get_array_element(QuenzPdfFile_st* file, QuenzPdfObject_st* array, uint32_t index,
                             QuenzPdfObject_st** element);
int array_delete(QuenzPdfObject_st* array, uint32_t index);
int dictionary_add(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                   QuenzPdfObject_st* obj);
int dictionary_get_value(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                         QuenzPdfObject_st** value);
int dictionary_delete(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key);
int object_get_dictionary_size(QuenzPdfObject_st* dictionary, uint32_t* count);
int object_get_dictionary_key(QuenzPdfObject_st* dictionary, uint32_t index, const char** key);
int add_name_in_dictionary(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                           const char* name);
int add_integer_in_dictionary(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                              int64_t value);
int dictionary_get_int_value(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                             int64_t* value);
int dictionary_get_default_int_value(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                                     int64_t defaultValue, int64_t* value);
int dictionary_get_name_value(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                              const char** text);
int dictionary_get_boolean_value(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                                 uint32_t* value);
int dictionary_get_default_boolean_value(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary,
                                         const char* key, uint32_t defaultValue, uint32_t* value);
QuenzPdfObject_st* object_dup(QuenzPdfObject_st* obj);
int free_object(QuenzPdfObject_st* obj);
int force_free_object(QuenzPdfObject_st* obj);

}  // namespace quenz::pdf
