// Object records: creation, containers, parent links and release.
#include "object/object.h"

#include <atomic>
#include <cstring>

#include "core/edge.h"
#include "core/limits.h"
#include "core/sync.h"
#include "document/document.h"
#include "stream/stream_record.h"

namespace quenz::pdf {

// Builds PDF values as reference-counted records, and compares, links, edits and frees them. The
// constructors start from one zeroed record with a count of 1, which belongs to the caller;
// dictionaries, arrays and indirect objects then take references of their own to what they are
// given. Parent links are not counted, so a dying holder first clears the links its children still
// have to it. A reference must go through resolve_reference before the target_of views can follow
// it, and those views hand on a direct value that stays owned by its holder.
object* new_object(uint32_t type) {
    auto* o = static_cast<object*>(lib_alloc(sizeof(object)));
    std::memset(static_cast<void*>(o), 0, sizeof(object));
    o->type = type;
    atomic_set(&o->refs, 1);
    return o;
}

namespace {

// A new object of `kind` for a copy it will own (null: out of memory); the
// copy is freed when the object cannot be made.
object* new_owner_of(uint32_t kind, void* copy) {
    // The caller passes the result of its copy straight in, so a failed copy is turned into an
    // exception here, before any record exists.
    if (!copy) throw std::bad_alloc();
    try {
        return new_object(kind);
    } catch (...) {
        // Until the object is returned nothing else knows the copy, so this is the last chance to
        // free it. On success the caller must store the copy in the object's payload, or release()
        // will not find it.
        lib_free(copy);
        throw;
    }
}

}  // namespace

object* new_integer(int64_t value) {
    object* o = new_object(k_integer);
    // The text stays null from the zeroed record, so the number has only its value to be compared
    // by.
    o->integer.value = value;
    o->integer.exact = true;
    return o;
}

object* new_name(const char* text, size_t length) {
    // The record keeps the length in 32 bits; a longer name would be cut silently by the cast
    // below.
    if (length > UINT32_MAX) throw pdf_error(QUENZ_PDF_E_ARGUMENT);
    char* copy = lib_strdup(text, length);
    object* o = new_owner_of(k_name, copy);
    o->name.text = copy;
    o->name.length = static_cast<uint32_t>(length);
    return o;
}

object* new_array(uint32_t capacity) {
    obj_ref o(new_object(k_array));
    auto* a = static_cast<array_record*>(lib_alloc(sizeof(array_record)));
    *a = {nullptr, 0, 0, nullptr};
    // The record is attached, empty, before its items are allocated: if that allocation throws,
    // the obj_ref releases the object and the record with it, and a count of 0 means no item is
    // looked at.
    o->array = a;
    if (capacity) {
        // The slots are not cleared. Only the first `count` of them may ever be read, here none.
        a->items = static_cast<object**>(lib_alloc(uint64_t{capacity} * sizeof(object*)));
        a->capacity = capacity;
    }
    return o.release_ownership();
}

object* new_dictionary() {
    obj_ref o(new_object(k_dictionary));
    auto* d = static_cast<dict_record*>(lib_alloc(sizeof(dict_record)));
    std::memset(static_cast<void*>(d), 0, sizeof(dict_record));
    o->dict = d;
    return o.release_ownership();
}

object* new_string(const uint8_t* bytes, size_t length, uint32_t form) {
    // Checked before copying, so an oversized input costs no allocation. The bound is one below
    // the 32-bit maximum so that the length plus its NUL still fits.
    if (length > UINT32_MAX - 1) throw pdf_error(QUENZ_PDF_E_ARGUMENT);
    return new_string_adopting(reinterpret_cast<uint8_t*>(lib_strdup(bytes, length)), length, form);
}

object* new_string_adopting(uint8_t* block, size_t length, uint32_t form) {
    if (length > UINT32_MAX - 1) {
        // Ownership of the block passed over with the call, so it is freed on this failure too and
        // the caller must not free it again.
        lib_free(block);
        throw pdf_error(QUENZ_PDF_E_ARGUMENT);
    }
    // A null block throws std::bad_alloc here, which is how new_string reports a failed copy.
    // `zeros` stays 0 in the new record: all `length` bytes are held in the block.
    object* o = new_owner_of(k_string, block);
    o->string.head = block;
    o->string.length = static_cast<uint32_t>(length);
    o->string.form = form;
    return o;
}

// ---- string values -------------------------------------------------------------

const uint8_t* string_bytes(const object* s) {
    string_payload& p = const_cast<object*>(s)->string;
    // The usual case: the whole value is already held, and nothing is allocated.
    if (p.zeros == 0) return p.head;
    // With a length of 10 and 6 zeros, 11 bytes are allocated, 4 are copied and 7 are cleared: the
    // 6 unheld zeros and the NUL. The new block is made before the old one is freed, so a throw
    // leaves the string as it was.
    auto* whole = static_cast<uint8_t*>(lib_alloc(uint64_t{p.length} + 1));
    const uint32_t held = string_held(s);
    std::memcpy(whole, p.head, held);
    std::memset(whole + held, 0, uint64_t{p.zeros} + 1);
    // Any pointer to the old head taken earlier dangles from here on.
    lib_free(p.head);
    p.head = whole;
    // Must change together with `head`, and only after `held` was computed from it; string_held()
    // now answers the full length.
    p.zeros = 0;
    return whole;
}

namespace {

bool all_zero(const uint8_t* p, uint32_t n) noexcept {
    for (uint32_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

}  // namespace

bool same_string_bytes(const object* a, const object* b) noexcept {
    // Equal total lengths make the comparison of the tails below complete: whatever neither string
    // holds is zero in both.
    if (a->string.length != b->string.length) return false;
    // Both hold their first `common` bytes; behind them one of the two
    // holds only zeros, which the other's held bytes must be too.
    const uint32_t held_a = string_held(a), held_b = string_held(b);
    // Example: both are 8 bytes long, a holds 8 and b holds 3. The first 3 are compared directly,
    // then a's bytes 3 to 7 must all be zero to match b's unheld ones.
    const uint32_t common = held_a < held_b ? held_a : held_b;
    if (std::memcmp(a->string.head, b->string.head, common) != 0) return false;
    // When both hold equally many bytes the second branch runs with a count of 0, which all_zero
    // answers with true.
    return held_a > common ? all_zero(a->string.head + common, held_a - common)
                           : all_zero(b->string.head + common, held_b - common);
}

namespace {

bool same_optional_text(const char* a, const char* b) noexcept {
    // Two null texts are the same and one null text differs from any other; strcmp is reached only
    // with two non-null pointers.
    return a == b || (a && b && std::strcmp(a, b) == 0);
}

bool same_parsed_dictionary(const dict_record* x, const dict_record* y, unsigned depth) noexcept {
    // A dictionary that gave a key twice with different values holds what
    // its last values say for some readers and its first for others: it is
    // the same as nothing, or a key given twice around it would pass for
    // one given twice with the same value, its first value unread.
    if (x->doubled_key[0] != '\0' || y->doubled_key[0] != '\0') return false;
    bool equal = true;
    auto covered = [&](const dict_record* from, const dict_record* other) {
        dict_for_each(from, [&](object* key, object* value) {
            // A key missing from `other` gives a null here, which differs from any stored value.
            // Returning `equal` ends the walk at the first difference.
            equal = same_parsed_value(value, dict_find(other, key->name.text, key->name.length), depth + 1);
            return equal;
        });
    };
    // Both directions are needed: if y has all of x's keys and one more, the first pass succeeds
    // and only the second finds the extra key. Lookup goes by key, so the order in which keys were
    // added does not matter.
    covered(x, y);
    if (equal) covered(y, x);
    return equal;
}

}  // namespace

bool same_parsed_value(const object* a, const object* b, unsigned depth) noexcept {
    if (a == b) return true;
    if (!a || !b || depth > limits::max_nesting_depth) return false;
    // References are compared without following them, so unresolved ones work too and a cycle
    // through references is never entered. A reference is not the same as the value it leads to.
    if (is_reference(a) || is_reference(b))
        return is_reference(a) && is_reference(b) && a->ref.number == b->ref.number &&
               a->ref.generation == b->ref.generation;
    if (!is_direct(a) || !is_direct(b) || kind_of(a) != kind_of(b)) return false;
    switch (kind_of(a)) {
        case k_null:
            return true;
        case k_boolean:
            return a->boolean == b->boolean;
        case k_integer:
            // Two exact numbers compare by value, so 7 and 007 are the same. If either did not fit
            // its field, that value means nothing and the kept texts decide.
            return a->integer.exact && b->integer.exact
                       ? a->integer.value == b->integer.value
                       : same_optional_text(a->integer.text, b->integer.text);
        case k_real:
            // The digit count tells apart fractions that read as the same number: 1.5 and 1.05
            // both have a fraction of 5, but with 1 and 2 digits. It also makes 1.5 and 1.50
            // differ.
            return a->real.sign == b->real.sign && a->real.int_part == b->real.int_part &&
                   a->real.fraction == b->real.fraction && a->real.digits == b->real.digits &&
                   a->real.exact == b->real.exact && same_optional_text(a->real.text, b->real.text);
        case k_string:
            return same_string_bytes(a, b);
        case k_name:
            return a->name.length == b->name.length &&
                   std::memcmp(a->name.text, b->name.text, a->name.length) == 0;
        case k_array: {
            if (a->array->count != b->array->count) return false;
            for (uint32_t i = 0; i < a->array->count; ++i)
                if (!same_parsed_value(a->array->items[i], b->array->items[i], depth + 1)) return false;
            return true;
        }
        case k_dictionary:
            return same_parsed_dictionary(a->dict, b->dict, depth);
        // Streams end up here: two distinct stream records are never the same, and one compared
        // with itself was answered at the top.
        default:
            return false;
    }
}

void copy_string_bytes(const object* s, uint8_t* out) noexcept {
    // Unlike string_bytes() this leaves the record alone and allocates nothing. No NUL is written,
    // so `out` needs exactly `length` bytes.
    const uint32_t held = string_held(s);
    std::memcpy(out, s->string.head, held);
    std::memset(out + held, 0, s->string.zeros);
}

object* new_reference(uint64_t number, uint32_t generation) {
    // The kind bits stay 0 and `attempted` stays 0 until resolve_reference has looked the number
    // up; until then the target views answer QUENZ_PDF_E_UNRESOLVED.
    object* o = new_object(reference_bit);
    o->ref.number = number;
    o->ref.generation = generation;
    return o;
}

object* new_indirect(uint64_t number, uint32_t generation, object* value) {
    // The value's kind is copied into the type code, so kind_of() answers for the indirect object
    // without entering it; it is 0 when there is no value.
    object* o = new_object(indirect_bit | (value ? kind_of(value) : 0));
    o->ind.number = number;
    o->ind.generation = generation;
    // Taken after the record exists, so a failed allocation leaves the value's count untouched.
    o->ind.value = dup(value);
    if (value) set_parent_link(value, o);
    return o;
}

// ---- parent links -------------------------------------------------------------

void set_parent_link(object* value, object* holder) noexcept {
    if (!value) return;
    // kind_of() also gives a kind for references and indirect objects, whose union holds something
    // else entirely. Hence the is_direct() test before each payload is touched.
    switch (kind_of(value)) {
        case k_string:
            if (is_direct(value)) value->string.owner = holder;
            break;
        case k_array:
            if (is_direct(value)) value->array->parent = holder;
            break;
        case k_dictionary:
            if (is_direct(value)) value->dict->parent = holder;
            break;
        case k_stream:
            // A stream has no link of its own; its dictionary carries it, and parent_link() reads
            // it from there.
            if (is_direct(value) && value->stream->dict && is_direct(value->stream->dict) &&
                kind_of(value->stream->dict) == k_dictionary)
                value->stream->dict->dict->parent = holder;
            break;
        default:
            break;
    }
}

object* parent_link(const object* value) noexcept {
    if (!value || !is_direct(value)) return nullptr;
    switch (kind_of(value)) {
        case k_string:
            return value->string.owner;
        case k_array:
            return value->array->parent;
        case k_dictionary:
            return value->dict->parent;
        case k_stream:
            return value->stream->dict ? parent_link(value->stream->dict) : nullptr;
        default:
            return nullptr;
    }
}

namespace {

// A parent link must not outlive its holder: when a holder is destroyed,
// children that survive through other references lose the link to it.
void unlink_parent(object* child, object* holder) noexcept {
    if (!child || !is_direct(child)) return;
    switch (kind_of(child)) {
        case k_string:
            // Cleared only if it names this holder: a value shared by two containers may by now be
            // linked to the other one, and that link must stay.
            if (child->string.owner == holder) child->string.owner = nullptr;
            break;
        case k_array:
            if (child->array->parent == holder) child->array->parent = nullptr;
            break;
        case k_dictionary:
            if (child->dict->parent == holder) child->dict->parent = nullptr;
            break;
        case k_stream:
            if (child->stream->dict) unlink_parent(child->stream->dict, holder);
            break;
        default:
            break;
    }
}

template <class F>
void for_each_child(object* o, F&& f) {
    // The children passed on are those this object holds a counted reference to. An unresolved
    // reference has none.
    if (is_reference(o)) {
        if (o->ref.resolved && o->ref.target) f(o->ref.target);
        return;
    }
    if (is_indirect(o)) {
        if (o->ind.value) f(o->ind.value);
        return;
    }
    switch (kind_of(o)) {
        case k_array:
            for (uint32_t i = 0; i < o->array->count; ++i) f(o->array->items[i]);
            break;
        case k_dictionary:
            for (unsigned b = 0; b < dictionary_buckets; ++b) {
                dict_entry* e = &o->dict->bucket[b];
                // An empty first slot means an empty bucket; dict_delete keeps this true by moving
                // the next entry up.
                if (!e->key) continue;
                for (; e; e = e->next) {
                    // Keys are counted name objects as well, so they are released along with the
                    // values.
                    f(e->key);
                    f(e->value);
                }
            }
            break;
        case k_stream:
            if (o->stream->dict) f(o->stream->dict);
            break;
        default:
            break;
    }
}

// Frees a record's own storage without touching its children.
void free_own_storage(object* o) noexcept {
    // References and indirect objects own nothing besides the record itself; their target or value
    // is a child, handled by the caller's walk.
    if (is_direct(o)) {
        switch (kind_of(o)) {
            case k_integer:
                lib_free(o->integer.text);
                break;
            case k_real:
                lib_free(o->real.text);
                break;
            case k_string:
                lib_free(o->string.head);
                break;
            case k_name:
                lib_free(o->name.text);
                break;
            case k_array:
                lib_free(o->array->items);
                lib_free(o->array);
                break;
            case k_dictionary:
                for (unsigned b = 0; b < dictionary_buckets; ++b) {
                    // The first entry of a bucket lies inside the dictionary record; only the
                    // entries chained behind it are blocks of their own.
                    dict_entry* e = o->dict->bucket[b].next;
                    while (e) {
                        dict_entry* next = e->next;
                        lib_free(e);
                        e = next;
                    }
                }
                lib_free(o->dict);
                break;
            case k_stream:
                free_stream_storage(o->stream);
                break;
            default:
                break;
        }
    }
    lib_free(o);
}

}  // namespace

void release(object* o) noexcept {
    // atomic_dec answers the count from before the decrement, so 1 means this was the last
    // reference.
    if (!o || atomic_dec(&o->refs) != 1) return;
    o->dead_next = nullptr;
    object* dead = o;
    while (dead) {
        object* x = dead;
        // Taken off before the children are visited, because they are pushed onto the same list.
        dead = x->dead_next;
        for_each_child(x, [&](object* child) {
            // Done while this holder's reference still keeps the child alive; after the decrement
            // the child may no longer be ours to touch.
            unlink_parent(child, x);
            if (atomic_dec(&child->refs) == 1) {
                child->dead_next = dead;
                dead = child;
            }
        });
        // Last, since the walk above reads the items and entries that this frees. Objects in a
        // cycle never reach this point through release(), as each keeps the next one's count above
        // 0; force_free_all() is for those.
        free_own_storage(x);
    }
}

int force_free(object* start) noexcept {
    return start ? force_free_all(&start, 1) : QUENZ_PDF_OK;
}

// Two passes with no memory of their own, so freeing a document costs a
// pointer chase per object and never fails: every object reached is
// threaded once onto one list through dead_next (its count set to 0
// marks it as listed: a live object never has 0), the list serving as the
// queue of objects whose children are still to be listed; then the list is
// freed. Nothing is freed while the graph is being walked, so every child
// looked at is still there.
int force_free_all(object* const* roots, size_t count) noexcept {
    object* head = nullptr;
    object* tail = nullptr;
    auto list = [&](object* o) {
        // Catches null roots, a root given twice, and an object reached along several paths or
        // around a cycle.
        if (!o || o->refs == 0) return;
        o->refs = 0;
        o->dead_next = nullptr;
        if (tail) {
            tail->dead_next = o;
        } else {
            head = o;
        }
        tail = o;
    };
    for (size_t i = 0; i < count; ++i) list(roots[i]);
    // `dead_next` is read only after the children were appended at the tail, so the loop goes on
    // into the objects it has just found.
    for (object* x = head; x; x = x->dead_next) for_each_child(x, list);
    while (head) {
        object* next = head->dead_next;
        free_own_storage(head);
        head = next;
    }
    return QUENZ_PDF_OK;
}

namespace {

// What a handle stands for, or nullptr when a reference on the way has no
// target. Bounded: a chain of references is never longer than a few links,
// and a caller-made cycle must not hang us.
object* final_target(object* o) noexcept {
    // The loop looks at up to 32 objects, so a direct value behind 31 links is found and one
    // behind 32 is reported as having no target.
    for (int hops = 0; hops < 32; ++hops) {
        if (is_reference(o)) {
            if (!o->ref.resolved || !o->ref.target) return nullptr;
            o = o->ref.target;
        } else if (is_indirect(o)) {
            if (!o->ind.value) return nullptr;
            o = o->ind.value;
        } else {
            return o;
        }
    }
    return nullptr;
}

}  // namespace

int target_of(object* o, object** out) noexcept {
    object* t = final_target(o);
    // `out` is written only on success. The handle must not be null here, since final_target reads
    // its type at once; target_of_kind does check.
    if (!t) return QUENZ_PDF_E_UNRESOLVED;
    *out = t;
    return QUENZ_PDF_OK;
}

object* target_of(object* o) {
    object* t = nullptr;
    check(target_of(o, &t));
    return t;
}

int target_of_kind(object* o, uint32_t wanted, int wrong, object** out) noexcept {
    if (!o) return QUENZ_PDF_E_ARGUMENT;
    object* t = final_target(o);
    if (!t) return QUENZ_PDF_E_UNRESOLVED;
    // The kind is tested on the final target, not on the handle, whose own type code may not carry
    // a kind yet.
    if (kind_of(t) != wanted) return wrong;
    *out = t;
    return QUENZ_PDF_OK;
}

object* target_of_kind(object* o, uint32_t wanted, int wrong) {
    object* t = nullptr;
    check(target_of_kind(o, wanted, wrong, &t));
    return t;
}

// ---- dictionaries ----------------------------------------------------------------

uint32_t dictionary_hash_bucket(const char* key, size_t length) noexcept {
    uint32_t h = 0;
    // Worked example: "AB" gives 65 * 31 + 66 = 2081, and 2081 % 11 is bucket 2. The signed cast
    // gives bytes above 127 the same hash whether or not the platform's char is signed; the sum
    // wraps at 32 bits. The bucket also decides the iteration order of dict_for_each, so changing
    // the hash reorders dictionaries.
    for (size_t i = 0; i < length; ++i) h = h * 31u + static_cast<uint32_t>(static_cast<int8_t>(key[i]));
    return h % dictionary_buckets;
}

int as_dictionary(object* o, dict_record** out) noexcept {
    object* t;
    int rc = target_of_kind(o, k_dictionary, QUENZ_PDF_E_NOT_DICTIONARY, &t);
    // The record is borrowed from the object and lives only as long as that does.
    if (rc == QUENZ_PDF_OK) *out = t->dict;
    return rc;
}

dict_record* dict_of(object* o) {
    dict_record* d = nullptr;
    check(as_dictionary(o, &d));
    return d;
}

int as_array(object* o, array_record** out) noexcept {
    object* t;
    int rc = target_of_kind(o, k_array, QUENZ_PDF_E_NOT_ARRAY, &t);
    if (rc == QUENZ_PDF_OK) *out = t->array;
    return rc;
}

array_record* array_of(object* o) {
    array_record* a = nullptr;
    check(as_array(o, &a));
    return a;
}

namespace {

inline bool key_equals(const object* key, const char* text, size_t length) {
    // Compared by length and bytes, not as C strings, so a name with a NUL inside is matched in
    // full.
    return key->name.length == length && std::memcmp(key->name.text, text, length) == 0;
}

dict_entry* find_entry(const dict_record* d, const char* key, size_t length) {
    auto* e = const_cast<dict_entry*>(&d->bucket[dictionary_hash_bucket(key, length)]);
    if (!e->key) return nullptr;
    for (; e; e = e->next) {
        if (key_equals(e->key, key, length)) return e;
    }
    return nullptr;
}

}  // namespace

object* dict_find(const dict_record* d, const char* key, size_t length) noexcept {
    dict_entry* e = find_entry(d, key, length);
    // No reference is taken for the caller: the value may go when the entry is replaced or
    // deleted, so a caller keeping it must dup() it.
    return e ? e->value : nullptr;
}

object* dict_find(const dict_record* d, const char* key) noexcept {
    return dict_find(d, key, std::strlen(key));
}

void dict_set(dict_record* d, object* key_name, object* value) {
    const char* key = key_name->name.text;
    size_t length = key_name->name.length;
    if (dict_entry* e = find_entry(d, key, length)) {
        object* old = e->value;
        // The new reference is taken before the old is dropped; otherwise setting a key to the
        // value it already has could destroy that value first. No parent link is set here or in
        // the array functions, which leaves set_parent_link to the caller.
        e->value = dup(value);
        release(old);
        return;
    }
    dict_entry* slot = &d->bucket[dictionary_hash_bucket(key, length)];
    if (slot->key) {
        // Allocated before either reference is taken, so a throw leaves both counts and the
        // dictionary unchanged.
        auto* node = static_cast<dict_entry*>(lib_alloc(sizeof(dict_entry)));
        *node = {dup(key_name), dup(value), nullptr};
        while (slot->next) slot = slot->next;
        // Added at the chain's end, so entries of one bucket keep the order in which they were
        // set.
        slot->next = node;
    } else {
        *slot = {dup(key_name), dup(value), nullptr};
    }
}

void dict_set(dict_record* d, const char* key, object* value) {
    size_t length = std::strlen(key);
    // Replacing a present key needs no name object, so this path allocates nothing.
    if (dict_entry* e = find_entry(d, key, length)) {
        object* old = e->value;
        e->value = dup(value);
        release(old);
        return;
    }
    // Holds the new name only for this call: dict_set takes its own reference, and the first is
    // dropped at the end of the scope.
    obj_ref name(new_name(key, length));
    dict_set(d, name.get(), value);
}

int dict_delete(dict_record* d, const char* key) noexcept {
    size_t length = std::strlen(key);
    dict_entry* slot = &d->bucket[dictionary_hash_bucket(key, length)];
    if (!slot->key) return QUENZ_PDF_E_NOT_FOUND;
    dict_entry* prev = nullptr;
    for (dict_entry* e = slot; e; prev = e, e = e->next) {
        if (!key_equals(e->key, key, length)) continue;
        object* k = e->key;
        object* v = e->value;
        // The first entry is part of the record and cannot be freed, so the successor is copied
        // over the deleted entry and the successor's node is freed. Deleting A from the chain A,
        // B, C leaves B in A's place, followed by C.
        if (e->next) {
            // The successor moves into this slot, keeping the chain's order.
            dict_entry* next = e->next;
            *e = *next;
            lib_free(next);
        } else if (prev) {
            // The last of several entries is always a separate node, so it can be cut off and
            // freed.
            prev->next = nullptr;
            lib_free(e);
        } else {
            *e = {nullptr, nullptr, nullptr};
        }
        // Released once the chain is whole again. `key` may point into this very name's text, so
        // it must not be read after this.
        release(k);
        release(v);
        return QUENZ_PDF_OK;
    }
    return QUENZ_PDF_E_NOT_FOUND;
}

uint32_t dict_size(const dict_record* d) noexcept {
    // No count is stored; each call walks all the buckets.
    uint32_t n = 0;
    dict_for_each(d, [&](object*, object*) {
        ++n;
        return true;
    });
    return n;
}

// ---- arrays ------------------------------------------------------------------------

namespace {

void array_grow(array_record* a) {
    if (a->count < a->capacity) return;
    // Grows by a factor of 1.6, rounded down: 8 becomes 12, and 12 becomes 19.
    uint64_t capacity = static_cast<uint64_t>(static_cast<double>(a->capacity) * 1.6);
    // For capacities of 0 and 1 the product rounds back to the same number, so at least one slot
    // is added: 0 becomes 1 and 1 becomes 2.
    if (capacity <= a->capacity) capacity = uint64_t{a->capacity} + 1;
    if (capacity > UINT32_MAX) throw pdf_error(QUENZ_PDF_E_GENERAL);
    // The old block is kept until the new one exists, so a throw leaves the array intact.
    auto* items = static_cast<object**>(lib_alloc(capacity * sizeof(object*)));
    // An empty array may have null items, which memcpy must not be given even for zero bytes.
    if (a->count) std::memcpy(items, a->items, a->count * sizeof(object*));
    lib_free(a->items);
    a->items = items;
    a->capacity = static_cast<uint32_t>(capacity);
}

}  // namespace

void array_append(array_record* a, object* value) {
    // Room is made before the reference is taken, so a failure to grow leaks no count.
    array_grow(a);
    a->items[a->count++] = dup(value);
}

void array_insert(array_record* a, uint32_t index, object* value) {
    // An index at or past the end appends, so an insertion never leaves a gap of unset slots.
    if (index >= a->count) return array_append(a, value);
    array_grow(a);
    // With 5 items and index 2, the 3 pointers at 2 to 4 move to 3 to 5. The ranges overlap, hence
    // memmove. The items only change place, so their counts stay.
    std::memmove(a->items + index + 1, a->items + index, (a->count - index) * sizeof(object*));
    a->items[index] = dup(value);
    ++a->count;
}

// ---- references ------------------------------------------------------------------------

int resolve_reference(QuenzPdfFile_st* file, object* r) noexcept {
    // Leaves `attempted` unset, so a later call that has a document can still resolve the
    // reference.
    if (!file) return QUENZ_PDF_E_GENERAL;
    // The outcome of the first lookup is final: a failed one is not repeated, even if the document
    // gains the object later.
    if (r->ref.attempted) return r->ref.resolved ? QUENZ_PDF_OK : QUENZ_PDF_E_UNRESOLVED;
    object* found = nullptr;
    int rc = document_lookup(file, r->ref.number, r->ref.generation, &found);
    r->ref.attempted = 1;
    if (rc < 0 || !found) {
        release(found);
        return QUENZ_PDF_E_UNRESOLVED;
    }
    object* target;
    if (is_indirect(found)) {
        // An indirect object that carries another number or generation than was asked for is
        // refused, as is one without a value.
        if (found->ind.number != r->ref.number || found->ind.generation != r->ref.generation ||
            !found->ind.value) {
            release(found);
            return QUENZ_PDF_E_UNRESOLVED;
        }
        // The document keeps the indirect object for as long as it lives and
        // every reference to the number shares its value, so the value's
        // parent link stays with the indirect object: re-pointing it to one
        // of the references would lose the holder when that reference goes.
        target = dup(found->ind.value);
        release(found);
    } else {
        // A bare value passes its reference on to `target` without another dup(). With no indirect
        // object to hold it, the reference becomes its parent, and the link is cleared when that
        // reference is destroyed.
        target = found;
        set_parent_link(target, r);
    }
    r->ref.target = target;
    r->ref.resolved = 1;
    // From now on kind_of() on the reference answers the target's kind, while is_reference() still
    // holds.
    r->type = reference_bit | kind_of(target);
    return QUENZ_PDF_OK;
}

// ---- edits through the interface -------------------------------------------------------

namespace {
std::atomic<uint64_t> g_edits{0};
}  // namespace

uint64_t object_edits() noexcept {
    return g_edits.load(std::memory_order_acquire);
}

void note_object_edit() noexcept {
    // A thread that reads the new count through object_edits() also sees what this thread wrote
    // before raising it, so the call belongs after the change it reports.
    g_edits.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace quenz::pdf
