#include "QUENZ_Ldap_Result.h"

#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>

#include "edge.h"
#include "url_memory.h"

namespace quenz::url {

namespace {

// Counts are ints at the interface.
void check_room(int count) {
    if (count == INT_MAX) throw std::length_error("too many LDAP entries or values");
}

// Room for one more, growing geometrically: entries and values come one at
// a time, tens of thousands of them from a server that wants to.
template <class T>
void make_room(list<T>& items) {
    if (items.size() == items.capacity()) items.reserve(items.empty() ? 8 : items.size() * 2);
}

}  // namespace

QUENZ_LDAP_RESULT* ldap_result_new() {
    return create<QUENZ_LDAP_RESULT>();
}

QUENZ_LDAP_RESULTITEM* ldap_result_add_entry(QUENZ_LDAP_RESULT* result, std::string_view dn) {
    check_room(result->count);
    // Room first, so that nothing made below is left without an owner.
    make_room(result->items);
    auto* entry = create<QUENZ_LDAP_RESULTITEM>();
    try {
        entry->dn = hand_out(dn);
    } catch (...) {
        destroy(entry);
        throw;
    }
    result->items.push_back(entry);
    ++result->count;
    return entry;
}

void ldap_entry_add_value(QUENZ_LDAP_RESULTITEM* entry, std::string_view name, std::string_view value) {
    check_room(entry->count);
    if (value.size() > static_cast<std::size_t>(INT_MAX)) throw std::length_error("LDAP value too long");
    make_room(entry->index);
    auto* node = create<QUENZ_LDAP_ATTRIBUTE>();
    try {
        node->name = hand_out(name);
        // One byte more, so that an empty value still has its own block.
        node->value = static_cast<unsigned char*>(allocate(value.size() + 1));
    } catch (...) {
        quenz_free(node->name);
        destroy(node);
        throw;
    }
    if (!value.empty()) std::memcpy(node->value, value.data(), value.size());
    node->length = static_cast<int>(value.size());
    if (entry->index.empty())
        entry->first = node;
    else
        entry->index.back()->next = node;
    entry->index.push_back(node);
    ++entry->count;
}

QUENZ_LDAP_RESULTITEM* ldap_result_getitem(QUENZ_LDAP_RESULT* result, int index) noexcept {
    if (index < 0 || index >= result->count) return nullptr;
    QUENZ_LDAP_RESULTITEM* entry = result->items[static_cast<std::size_t>(index)];
    ++entry->references;
    return entry;
}

void ldap_result_free(QUENZ_LDAP_RESULT* result) noexcept {
    for (QUENZ_LDAP_RESULTITEM* entry : result->items) ldap_resultitem_free(entry);
    destroy(result);
}

QUENZ_LDAP_ATTRIBUTE* ldap_resultitem_getattr(QUENZ_LDAP_RESULTITEM* item, int index) noexcept {
    if (index < 0 || index >= item->count) return nullptr;
    QUENZ_LDAP_ATTRIBUTE* node = item->index[static_cast<std::size_t>(index)];
    ++node->references;
    return node;
}

void ldap_resultitem_free(QUENZ_LDAP_RESULTITEM* item) noexcept {
    if (--item->references >= 0) return;
    // A value the caller still holds outlives the entry; its link to the
    // next value is never followed again.
    for (QUENZ_LDAP_ATTRIBUTE* node : item->index) ldap_attribute_free(node);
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
