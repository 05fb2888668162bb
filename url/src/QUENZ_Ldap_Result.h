// The result of an LDAP search as the caller walks it: a result holds its
// entries, an entry its attribute values, one node per value, each with
// its attribute's name. Entries and values are reference counted (0 means
// one owner): the getters that hand one out add a reference, the free
// functions drop one, and an object goes when its count drops below 0.
// The counts are plain ints: a result is shared between threads only under
// the caller's lock.
#ifndef QUENZ_URL_LDAP_RESULT_H
#define QUENZ_URL_LDAP_RESULT_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "quenz_url.h"
#include "url_text.h"

struct QUENZ_LDAP_ATTRIBUTE_st {
    int references = 0;
    char* name = nullptr;  // UTF-8
    unsigned char* value = nullptr;
    int length = 0;
    QUENZ_LDAP_ATTRIBUTE_st* next = nullptr;
};

struct QUENZ_LDAP_RESULTITEM_st {
    int references = 0;
    int count = 0;  // attribute values in the list
    // What the entry takes in the heap: itself, its DN, its index and its
    // values.
    std::size_t bytes = 0;
    char* dn = nullptr;  // UTF-8
    QUENZ_LDAP_ATTRIBUTE_st* first = nullptr;
    // Every node of the list in its order: a caller walking the values by
    // position reaches each at once, not from the head of the list (an
    // entry may bring tens of thousands of values).
    quenz::url::list<QUENZ_LDAP_ATTRIBUTE_st*> index;
};

struct QUENZ_LDAP_RESULT_st {
    int count = 0;
    quenz::url::list<QUENZ_LDAP_RESULTITEM_st*> items;
    // What the result takes in the heap, its own list and its entries with
    // every block's overhead, and the most it may take while it is built.
    std::size_t bytes = 0;
    std::size_t budget = SIZE_MAX;
};

namespace quenz::url {

// What a block of `size` bytes from quenz_malloc takes in the heap: glibc's
// malloc on 64-bit systems puts a size word before it and rounds up to 16
// bytes, 32 at least. A value of one byte costs a result about 120 bytes
// (the node, a copy of its attribute's name, the value, a slot in the
// index).
constexpr std::size_t heap_block(std::size_t size) {
    const std::size_t block = (size + sizeof(std::size_t) + 15) & ~std::size_t{15};
    return block < 32 ? 32 : block;
}

// A result with no entry in it, which may take `budget` bytes of heap while
// entries and values are added; throws std::bad_alloc.
QUENZ_LDAP_RESULT* ldap_result_new(std::size_t budget = SIZE_MAX);
// A new entry appended to the result (which owns it from then on), or a
// new value appended to the result's last entry, with copies of the bytes
// given: NULL or false, with nothing added, when it would take the result
// past its budget. Throw std::bad_alloc (and std::length_error past INT_MAX
// entries or values).
QUENZ_LDAP_RESULTITEM* ldap_result_add_entry(QUENZ_LDAP_RESULT* result, std::string_view dn);
bool ldap_result_add_value(QUENZ_LDAP_RESULT* result, std::string_view name, std::string_view value);
// The result's last entry taken out again and released: one the budget cut
// short. The result must have an entry nobody else holds.
void ldap_result_drop_last(QUENZ_LDAP_RESULT* result) noexcept;

// Behind the exported functions of the same name; NULL arguments are
// handled there.
QUENZ_LDAP_RESULTITEM* ldap_result_getitem(QUENZ_LDAP_RESULT* result, int index) noexcept;
void ldap_result_free(QUENZ_LDAP_RESULT* result) noexcept;
QUENZ_LDAP_ATTRIBUTE* ldap_resultitem_getattr(QUENZ_LDAP_RESULTITEM* item, int index) noexcept;
void ldap_resultitem_free(QUENZ_LDAP_RESULTITEM* item) noexcept;
int ldap_attribute_getvalue(const QUENZ_LDAP_ATTRIBUTE* attribute, void* buffer, int* length) noexcept;
void ldap_attribute_free(QUENZ_LDAP_ATTRIBUTE* attribute) noexcept;

}  // namespace quenz::url

#endif
