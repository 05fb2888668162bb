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

// The capacity a list needs for one more: its own while there is room,
// else grown geometrically (entries and values come one at a time, tens of
// thousands of them from a server that wants to).
template <class T>
std::size_t capacity_for_one_more(const list<T>& items) {
    if (items.size() < items.capacity()) return items.capacity();
    return items.empty() ? 8 : items.size() * 2;
}

// What the list's block grows by in the heap when it makes room for one
// more.
template <class T>
std::size_t growth_for_one_more(const list<T>& items) {
    const std::size_t capacity = capacity_for_one_more(items);
    if (capacity == items.capacity()) return 0;
    const std::size_t now = items.capacity() == 0 ? 0 : heap_block(items.capacity() * sizeof(T));
    return heap_block(capacity * sizeof(T)) - now;
}

template <class T>
void make_room(list<T>& items) {
    items.reserve(capacity_for_one_more(items));
}

// Whether `cost` more bytes keep the result within its budget.
bool fits(const QUENZ_LDAP_RESULT* result, std::size_t cost) {
    return cost <= result->budget - result->bytes;
}

}  // namespace

QUENZ_LDAP_RESULT* ldap_result_new(std::size_t budget) {
    QUENZ_LDAP_RESULT* result = create<QUENZ_LDAP_RESULT>();
    result->bytes = heap_block(sizeof(QUENZ_LDAP_RESULT));
    result->budget = budget;
    return result;
}

QUENZ_LDAP_RESULTITEM* ldap_result_add_entry(QUENZ_LDAP_RESULT* result, std::string_view dn) {
    check_room(result->count);
    const std::size_t own = heap_block(sizeof(QUENZ_LDAP_RESULTITEM)) + heap_block(dn.size() + 1);
    const std::size_t growth = growth_for_one_more(result->items);
    if (!fits(result, own + growth)) return nullptr;
    // Room first, so that nothing made below is left without an owner.
    make_room(result->items);
    result->bytes += growth;
    auto* entry = create<QUENZ_LDAP_RESULTITEM>();
    try {
        entry->dn = hand_out(dn);
    } catch (...) {
        destroy(entry);
        throw;
    }
    entry->bytes = own;
    result->bytes += own;
    result->items.push_back(entry);
    ++result->count;
    return entry;
}

bool ldap_result_add_value(QUENZ_LDAP_RESULT* result, std::string_view name, std::string_view value) {
    QUENZ_LDAP_RESULTITEM* entry = result->items.back();
    check_room(entry->count);
    if (value.size() > static_cast<std::size_t>(INT_MAX)) throw std::length_error("LDAP value too long");
    // The node, the copies of the name and of the value (one byte more, so
    // that an empty value still has its own block), and the index's growth.
    const std::size_t cost = heap_block(sizeof(QUENZ_LDAP_ATTRIBUTE)) + heap_block(name.size() + 1) +
                             heap_block(value.size() + 1) + growth_for_one_more(entry->index);
    if (!fits(result, cost)) return false;
    make_room(entry->index);
    auto* node = create<QUENZ_LDAP_ATTRIBUTE>();
    try {
        node->name = hand_out(name);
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
    entry->bytes += cost;
    result->bytes += cost;
    return true;
}

void ldap_result_drop_last(QUENZ_LDAP_RESULT* result) noexcept {
    QUENZ_LDAP_RESULTITEM* entry = result->items.back();
    result->items.pop_back();
    --result->count;
    result->bytes -= entry->bytes;
    ldap_resultitem_free(entry);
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
