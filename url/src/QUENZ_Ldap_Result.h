// The result of an LDAP search as the caller walks it: a result holds its
// entries, an entry its attribute values, one node per value, each with
// its attribute's name. Entries and values are reference counted (0 means
// one owner): the getters that hand one out add a reference, the free
// functions drop one, and an object goes when its count drops below 0.
// The counts are plain ints: a result is shared between threads only under
// the caller's lock.
#ifndef QUENZ_URL_LDAP_RESULT_H
#define QUENZ_URL_LDAP_RESULT_H

#include "quenz_url.h"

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
    QUENZ_LDAP_ATTRIBUTE_st* last = nullptr;  // where the next value goes
};

struct QUENZ_LDAP_RESULT_st {
    int count = 0;
    QUENZ_LDAP_RESULTITEM_st** items = nullptr;
};

namespace quenz::url {

// A result with room for capacity entries and none in it; throws
// std::bad_alloc.
QUENZ_LDAP_RESULT* ldap_result_new(int capacity);
// A new entry appended to the result (which owns it from then on), or a
// new value appended to the entry; throw std::bad_alloc. The result must
// have room left.
QUENZ_LDAP_RESULTITEM* ldap_result_add_entry(QUENZ_LDAP_RESULT* result, const char* dn);
void ldap_entry_add_value(QUENZ_LDAP_RESULTITEM* entry, const char* name, const void* value, int length);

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
