/*
 * Keeps untyped item pointers in insertion order behind a C interface, and hands them to an
 * optional callback when the list is freed.
 */
#include "util_internal.h"

using quenz::util::edge;

extern "C" {

QUENZ_ARRAYLIST* quenz_arraylist_new(void (*item_free)(void* item)) {
    return edge<QUENZ_ARRAYLIST*>(__func__, nullptr, [&] { return new QUENZ_ARRAYLIST_st{{}, item_free}; });
}

int quenz_arraylist_pushback(QUENZ_ARRAYLIST* list, void* item) {
    return edge(__func__, 0, [&] {
        if (list == nullptr) return 0;
        list->items.push_back(item);
        return 1;
    });
}

int quenz_arraylist_count(const QUENZ_ARRAYLIST* list) {
    return list != nullptr ? static_cast<int>(list->items.size()) : -1;
}

// The pointer stays the list's. A null can also be a stored item, since pushback accepts null
// items.
void* quenz_arraylist_getitemref(const QUENZ_ARRAYLIST* list, int index) {
    if (list == nullptr || index < 0 || static_cast<size_t>(index) >= list->items.size()) return nullptr;
    return list->items[static_cast<size_t>(index)];
}

void quenz_arraylist_free(QUENZ_ARRAYLIST* list) {
    if (list == nullptr) return;
    // Without a callback the items outlive the list and stay the caller's.
    if (list->item_free != nullptr)
        for (void* item : list->items) list->item_free(item);
    delete list;
}

}  // extern "C"
