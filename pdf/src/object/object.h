// PDF object records: the nine kinds, indirect references and indirect
// objects. Every record is reference-counted and lives in library memory.
#pragma once

#include <cstdint>

#include "core/allocator.h"
#include "core/sync.h"
#include "quenz_pdf.h"
#include "quenz_pdf_handler.h"
#include "text/string_values.h"

namespace quenz::pdf {

enum kind : uint32_t {
    k_none = 0,
    k_boolean = QUENZ_PDF_BOOLEAN,
    k_integer = QUENZ_PDF_INTEGER,
    k_real = QUENZ_PDF_REAL,
    k_string = QUENZ_PDF_STRING,
    k_name = QUENZ_PDF_NAME,
    k_array = QUENZ_PDF_ARRAY,
    k_dictionary = QUENZ_PDF_DICTIONARY,
    k_stream = QUENZ_PDF_STREAM,
    k_null = QUENZ_PDF_NULL,
};
constexpr uint32_t reference_bit = QUENZ_PDF_REFERENCE_BIT;
constexpr uint32_t indirect_bit = QUENZ_PDF_INDIRECT_BIT;

using object = QuenzPdfObject_st;

// A number keeps the text it was read with when writing the value back
// would give other bytes (a sign, leading zeros, more digits than 64 bits
// hold); that text is written verbatim. `exact` is false when the value
// fields could not hold the number; arithmetic then refuses it.
struct integer_payload {
    int64_t value;
    char* text;
    bool exact;
};

struct real_payload {
    int32_t sign;  // +1 or -1
    uint64_t int_part;
    uint64_t fraction;  // the fraction digits read as one number
    uint32_t digits;    // count of fraction digits, at least 1
    bool exact;
    char* text;
};

enum string_form : uint32_t {
    form_literal = QUENZ_PDF_STRING_LITERAL,
    form_hex = QUENZ_PDF_STRING_HEXADECIMAL
};

// A string's value is `length` bytes: the first `length - zeros` of them
// held in `head` (a NUL behind them, not counted), the last `zeros` of
// them zero bytes that are not held at all: the parser leaves unheld a
// long run of zero bytes that ends a hexadecimal string, and signing the
// room of the Contents it writes (a few kilobytes of signature and a
// mebibyte or more of zeros); string_bytes() gives the whole value.
struct string_payload {
    uint8_t* head;
    uint32_t length;
    uint32_t zeros;
    uint32_t form;
    object* owner;  // the holder whose number keys encryption (not counted)
    // Literal string read from a file: the bytes are its value as stored
    // (ciphertext in an encrypted document).
    bool raw;
    // The bytes are plaintext in memory and never decrypted on reading
    // (read from an object stream, or made plain by signing/verifying).
    bool plain;
    // Never encrypted on writing (a signature's Contents). Kept apart from
    // `plain`: plaintext read from an object stream must still be encrypted
    // when its holder is written into an encrypted document.
    bool exempt;
    // The bytes are as stored in the document (read from its input, or
    // encrypted by string_encrypt): ciphertext keyed by the holder's
    // number when the document encrypts the holder. Every other string is
    // plaintext in memory and is encrypted when it is written.
    bool sealed;
    // A hexadecimal string read from the document's input whose text is
    // "<", pairs of digits and ">" and nothing else: where its "<" lies,
    // plus one. The value is then exactly what those bytes spell, and a
    // signature's checks need not read them again. 0 for any other string.
    uint64_t input_at;
};

struct name_payload {
    char* text;  // escapes decoded, NUL-terminated
    uint32_t length;
};

struct array_record {
    object** items;
    uint32_t count;
    uint32_t capacity;
    object* parent;  // not counted
};

constexpr unsigned dictionary_buckets = 11;

struct dict_entry {
    object* key;  // a name object; nullptr marks an empty bucket slot
    object* value;
    dict_entry* next;
};

// The longest key name a dictionary remembers as given twice.
constexpr unsigned doubled_key_room = 23;

struct dict_record {
    object* parent;  // not counted
    dict_entry bucket[dictionary_buckets];
    // The first key the parsed text gave twice with different values (the
    // value kept is the last, as most readers take it; some take the
    // first), NUL-terminated and cut to doubled_key_room bytes; empty
    // when none was.
    char doubled_key[doubled_key_room + 1];
};

struct stream_record;  // stream/stream_object.h

struct reference_payload {
    uint64_t number;
    uint32_t generation;
    uint16_t attempted;
    uint16_t resolved;
    object* target;  // counted when resolved
};

struct indirect_payload {
    uint64_t number;
    uint32_t generation;
    object* value;  // counted
};

}  // namespace quenz::pdf

struct QuenzPdfObject_st {
    uint32_t type;
    uint32_t refs;
    // Threads objects being destroyed into a work list, so destruction
    // never recurses on input depth.
    QuenzPdfObject_st* dead_next;
    union {
        uint32_t boolean;
        quenz::pdf::integer_payload integer;
        quenz::pdf::real_payload real;
        quenz::pdf::string_payload string;
        quenz::pdf::name_payload name;
        quenz::pdf::array_record* array;
        quenz::pdf::dict_record* dict;
        quenz::pdf::stream_record* stream;
        quenz::pdf::reference_payload ref;
        quenz::pdf::indirect_payload ind;
    };
};

namespace quenz::pdf {

inline uint32_t kind_of(const object* o) {
    return o->type & 0xFFu;
}
inline bool is_reference(const object* o) {
    return (o->type & reference_bit) != 0;
}
inline bool is_indirect(const object* o) {
    return (o->type & indirect_bit) != 0;
}
inline bool is_direct(const object* o) {
    return !(o->type & (reference_bit | indirect_bit));
}

// ---- creation and release --------------------------------------------------
// A zeroed record of the given type code with one reference (throws).
object* new_object(uint32_t type);
object* new_integer(int64_t value);
object* new_name(const char* text, size_t length);
object* new_array(uint32_t capacity = 8);
object* new_dictionary();
object* new_string(const uint8_t* bytes, size_t length, uint32_t form);
// A string that takes a block of library memory as its bytes: `length`
// bytes and a NUL behind them. The block is freed when the string cannot
// be made.
object* new_string_adopting(uint8_t* block, size_t length, uint32_t form);

// ---- string values -------------------------------------------------------------
// How many of a string's bytes `head` holds.
inline uint32_t string_held(const object* s) noexcept {
    return s->string.length - s->string.zeros;
}
// The whole value of a string (`length` bytes and a NUL behind them): a
// string whose zero bytes are not held gets them now and keeps them (the
// record changes as a cache would; a document and its objects are used by
// one thread at a time). Throws std::bad_alloc.
const uint8_t* string_bytes(const object* s);
// Whether two strings hold the same value, without making either whole.
bool same_string_bytes(const object* a, const object* b) noexcept;

// Whether two values read from text are the same value as written:
// references by number and generation, numbers by their text, strings by
// their bytes, containers item by item (a stream only as itself). A value
// that holds, at any depth, a dictionary that gave a key twice with
// different values is the same as no other.
bool same_parsed_value(const object* a, const object* b, unsigned depth = 0) noexcept;
// Copies a string's whole value to `out` (`length` bytes).
void copy_string_bytes(const object* s, uint8_t* out) noexcept;
object* new_reference(uint64_t number, uint32_t generation);
object* new_indirect(uint64_t number, uint32_t generation, object* value);  // takes a new reference to value

inline object* dup(object* o) noexcept {
    if (o) atomic_add(&o->refs);
    return o;
}
// Releases one reference; the last one destroys iteratively.
void release(object* o) noexcept;
// Destroys everything reachable whatever the counts (0; it needs no memory
// and cannot fail).
int force_free(object* o) noexcept;
// The same over several roots at once (each object freed once).
int force_free_all(object* const* roots, size_t count) noexcept;

// Owns one reference for the length of a scope.
class obj_ref {
public:
    obj_ref() noexcept = default;
    explicit obj_ref(object* adopt) noexcept : o_(adopt) {}
    ~obj_ref() { release(o_); }
    obj_ref(obj_ref&& other) noexcept : o_(other.o_) { other.o_ = nullptr; }
    obj_ref& operator=(obj_ref&& other) noexcept {
        if (this != &other) {
            release(o_);
            o_ = other.o_;
            other.o_ = nullptr;
        }
        return *this;
    }
    obj_ref(const obj_ref&) = delete;
    obj_ref& operator=(const obj_ref&) = delete;
    object* get() const noexcept { return o_; }
    object* operator->() const noexcept { return o_; }
    explicit operator bool() const noexcept { return o_ != nullptr; }
    object** out() noexcept {
        release(o_);
        o_ = nullptr;
        return &o_;
    }
    object* release_ownership() noexcept {
        object* r = o_;
        o_ = nullptr;
        return r;
    }
    void reset(object* adopt = nullptr) noexcept {
        release(o_);
        o_ = adopt;
    }

private:
    object* o_ = nullptr;
};

// ---- reading through indirection --------------------------------------------
// Each view comes in two forms over one rule: one that answers a code, for
// callers that take a wrong kind as an ordinary answer (and for noexcept
// code), and one that returns the record or throws that same code as a
// pdf_error, for code that throws.
//
// The object a handle stands for: an indirect object's value, a resolved
// reference's target, else itself. -24 for a reference without a target.
int target_of(object* o, object** out) noexcept;
object* target_of(object* o);
// The target of a handle when it is of kind `wanted`; QUENZ_PDF_E_ARGUMENT
// for a null handle, `wrong` for a target of another kind.
int target_of_kind(object* o, uint32_t wanted, int wrong, object** out) noexcept;
object* target_of_kind(object* o, uint32_t wanted, int wrong);

// Sets the parent link of a value (string owner, container parent, a
// stream's dictionary parent) to holder.
void set_parent_link(object* value, object* holder) noexcept;
// The parent link of a value, or nullptr.
object* parent_link(const object* value) noexcept;

// ---- containers --------------------------------------------------------------
uint32_t dictionary_hash_bucket(const char* key, size_t length) noexcept;
// Direct dictionary behind a handle: -2, -24, -25.
int as_dictionary(object* o, dict_record** out) noexcept;
dict_record* dict_of(object* o);
// Direct array behind a handle: -2, -24, -21.
int as_array(object* o, array_record** out) noexcept;
array_record* array_of(object* o);
// Lookup without resolving: the stored value or nullptr.
object* dict_find(const dict_record* d, const char* key, size_t length) noexcept;
object* dict_find(const dict_record* d, const char* key) noexcept;
// Sets key to a new reference to value, keeping a present key's place.
void dict_set(dict_record* d, const char* key, object* value);
void dict_set(dict_record* d, object* key_name, object* value);  // key_name: name object (new ref taken)
int dict_delete(dict_record* d, const char* key) noexcept;
uint32_t dict_size(const dict_record* d) noexcept;
// Calls f(key, value) in iteration order; stops when f returns false.
template <class F>
void dict_for_each(const dict_record* d, F&& f) {
    for (unsigned b = 0; b < dictionary_buckets; ++b) {
        const dict_entry* e = &d->bucket[b];
        if (!e->key) continue;
        for (; e; e = e->next) {
            if (!f(e->key, e->value)) return;
        }
    }
}
void array_append(array_record* a, object* value);  // new reference taken
void array_insert(array_record* a, uint32_t index, object* value);

// Resolves a reference in place through the document: 0 or -24; -1 without
// a document.
int resolve_reference(QuenzPdfFile_st* file, object* reference) noexcept;

// ---- edits through the interface ---------------------------------------------
// A process-wide count of the changes callers make to dictionaries and
// arrays through the exported setters (the library's own changes never
// touch the page tree). What is derived from the object graph and kept,
// the page index, holds while the count is unchanged.
uint64_t object_edits() noexcept;
void note_object_edit() noexcept;

}  // namespace quenz::pdf
