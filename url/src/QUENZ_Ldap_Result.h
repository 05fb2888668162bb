// The result of an LDAP search as the caller walks it: a result holds its
// entries, an entry its attribute values, one node per value, each with
// its attribute's name. Entries and values are reference counted (0 means
// one owner): the getters that hand one out add a reference, the free
// functions drop one, and an object goes when its count drops below 0.
// The counts are plain ints: a result is shared between threads only under
// the caller's lock.
#ifndef QUENZ_URL_LDAP_RESULT_H
#define QUENZ_URL_LDAP_RESULT_H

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
    int count = 0;       // attribute values in the list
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
};

namespace quenz::url {

// A result with no entry in it; throws std::bad_alloc.
QUENZ_LDAP_RESULT* ldap_result_new();
// A new entry appended to the result (which owns it from then on), or a
// new value appended to the entry, with copies of the bytes given; throw
// std::bad_alloc (and std::length_error past INT_MAX entries or values).
QUENZ_LDAP_RESULTITEM* ldap_result_add_entry(QUENZ_LDAP_RESULT* result, std::string_view dn);
void ldap_entry_add_value(QUENZ_LDAP_RESULTITEM* entry, std::string_view name, std::string_view value);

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
