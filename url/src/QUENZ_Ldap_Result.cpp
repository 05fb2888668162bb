#include "QUENZ_Ldap_Result.h"

#include <cstring>
#include <new>

#include "edge.h"
#include "url_memory.h"

namespace quenz::url {

QUENZ_LDAP_RESULT* ldap_result_new(int capacity) {
    auto* result = create<QUENZ_LDAP_RESULT>();
    try {
        result->items = static_cast<QUENZ_LDAP_RESULTITEM**>(
            allocate(sizeof(QUENZ_LDAP_RESULTITEM*) * static_cast<std::size_t>(capacity)));
    } catch (...) {
        destroy(result);
        throw;
    }
    return result;
}

QUENZ_LDAP_RESULTITEM* ldap_result_add_entry(QUENZ_LDAP_RESULT* result, const char* dn) {
    auto* entry = create<QUENZ_LDAP_RESULTITEM>();
    try {
        entry->dn = copy_text(dn);
    } catch (...) {
        destroy(entry);
        throw;
    }
    result->items[result->count++] = entry;
    return entry;
}

void ldap_entry_add_value(QUENZ_LDAP_RESULTITEM* entry, const char* name, const void* value, int length) {
    auto* node = create<QUENZ_LDAP_ATTRIBUTE>();
    try {
        node->name = copy_text(name);
        // One byte more, so that an empty value still has its own block.
        node->value = static_cast<unsigned char*>(allocate(static_cast<std::size_t>(length) + 1));
    } catch (...) {
        quenz_free(node->name);
        destroy(node);
        throw;
    }
    if (length > 0) std::memcpy(node->value, value, static_cast<std::size_t>(length));
    node->length = length;
    if (entry->last != nullptr)
        entry->last->next = node;
    else
        entry->first = node;
    entry->last = node;
    ++entry->count;
}

QUENZ_LDAP_RESULTITEM* ldap_result_getitem(QUENZ_LDAP_RESULT* result, int index) noexcept {
    if (index < 0 || index >= result->count) return nullptr;
    QUENZ_LDAP_RESULTITEM* entry = result->items[index];
    ++entry->references;
    return entry;
}

void ldap_result_free(QUENZ_LDAP_RESULT* result) noexcept {
    for (int i = 0; i < result->count; ++i) ldap_resultitem_free(result->items[i]);
    quenz_free(result->items);
    destroy(result);
}

QUENZ_LDAP_ATTRIBUTE* ldap_resultitem_getattr(QUENZ_LDAP_RESULTITEM* item, int index) noexcept {
    if (index < 0 || index >= item->count) return nullptr;
    QUENZ_LDAP_ATTRIBUTE* node = item->first;
    for (int i = 0; i < index; ++i) node = node->next;
    ++node->references;
    return node;
}

void ldap_resultitem_free(QUENZ_LDAP_RESULTITEM* item) noexcept {
    if (--item->references >= 0) return;
    // A value the caller still holds outlives the entry; its link to the
    // next value is never followed again.
    QUENZ_LDAP_ATTRIBUTE* node = item->first;
    while (node != nullptr) {
        QUENZ_LDAP_ATTRIBUTE* next = node->next;
        ldap_attribute_free(node);
        node = next;
    }
    quenz_free(item->dn);
    destroy(item);
}

int ldap_attribute_getvalue(const QUENZ_LDAP_ATTRIBUTE* attribute, void* buffer, int* length) noexcept {
    if (attribute->value == nullptr || attribute->length == 0) return kFail;
    if (buffer == nullptr) {
        *length = attribute->length;
        return kOk;
    }
    if (*length < attribute->length) {
        *length = attribute->length;
        return QUENZ_LDAP_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, attribute->value, static_cast<std::size_t>(attribute->length));
    *length = attribute->length;
    return kOk;
}

void ldap_attribute_free(QUENZ_LDAP_ATTRIBUTE* attribute) noexcept {
    if (--attribute->references >= 0) return;
    quenz_free(attribute->name);
    quenz_free(attribute->value);
    destroy(attribute);
}

}  // namespace quenz::url
