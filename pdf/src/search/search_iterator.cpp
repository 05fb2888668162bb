#include "search/search_iterator.h"

#include <cstring>
#include <memory>

#include "core/edge.h"
#include "core/limits.h"
#include "core/narrow.h"
#include "core/utf8.h"
#include "document/pages.h"
#include "object/object_access.h"

QuenzPdfSearchTextIterator_st::~QuenzPdfSearchTextIterator_st() {
    using namespace quenz::pdf;
    release(content);
    release(contents);
    release(page);
    release(kids);
    if (handler) {
        if (context) handler->fn<QuenzPdfFreeSearchTextContextFunc>(search_slot::free_context)(context);
        record_release(handler);
    }
}

namespace quenz::pdf {
namespace {

using document = QuenzPdfFile_st;
using node_set = search_iterator::node_set;

constexpr uint32_t k_none = 0xFFFFFFFFu;

// The dictionary a handle stands for: every reference to a number shares
// one object, so nodes are told apart by it.
const object* identity(object* handle) {
    object* target = nullptr;
    return target_of(handle, &target) == 0 ? target : handle;
}

bool IsPageEqual(object* a, object* b) {
    uint64_t na = 0, nb = 0;
    uint32_t ga = 0, gb = 0;
    return get_object_number(a, &na, &ga) == 0 && get_object_number(b, &nb, &gb) == 0 && na == nb && ga == gb;
}

// The Type name of a page-tree node; a missing Type is -1.
int node_type(document* doc, object* node, const char** type) {
    int rc = dictionary_get_name_value(doc, node, "Type", type);
    return rc == QUENZ_PDF_E_NOT_FOUND ? QUENZ_PDF_E_GENERAL : rc;
}

// The position of node among the Kids (unreadable elements are passed
// over): -1 when it is not there.
int position_in_kids(document* doc, object* kids, object* node, uint32_t* position) {
    uint32_t count = 0;
    int rc = object_get_array_size(kids, &count);
    if (rc < 0) return rc;
    for (uint32_t i = 0; i < count; ++i) {
        obj_ref kid;
        if (object_get_array_element(doc, kids, i, kid.out()) < 0) continue;
        if (IsPageEqual(kid.get(), node)) {
            *position = i;
            return QUENZ_PDF_OK;
        }
    }
    return QUENZ_PDF_E_GENERAL;
}

// The Kids of a node: a missing Kids is -1.
int kids_of(document* doc, object* node, obj_ref& kids) {
    int rc = dictionary_get_value(doc, node, "Kids", kids.out());
    return rc == QUENZ_PDF_E_NOT_FOUND ? QUENZ_PDF_E_GENERAL : rc;
}

enum class node_kind { page, pages, other };

// Kid i of the Kids and what it is by its Type.
int read_kid(document* doc, object* kids, uint32_t i, obj_ref& kid, node_kind* kind) {
    int rc = object_get_array_element(doc, kids, i, kid.out());
    if (rc < 0) return rc;
    const char* type = nullptr;
    rc = node_type(doc, kid.get(), &type);
    if (rc < 0) return rc;
    *kind = std::strcmp(type, "Page") == 0    ? node_kind::page
            : std::strcmp(type, "Pages") == 0 ? node_kind::pages
                                              : node_kind::other;
    return QUENZ_PDF_OK;
}

void SearchTextClearContentObject(search_iterator* it) {
    release(it->content);
    release(it->contents);
    it->content = it->contents = nullptr;
    it->content_position = k_none;
}

void SearchTextClearPageObject(search_iterator* it) {
    SearchTextClearContentObject(it);
    release(it->page);
    release(it->kids);
    it->page = it->kids = nullptr;
    it->kid_position = k_none;
    it->page_number = k_none;
}

// Makes the page the current one and finds it among its parent's Kids.
int SearchTextSetPage(document* doc, search_iterator* it, object* page, uint32_t number) {
    SearchTextClearPageObject(it);
    // A page tree that leads back to a page already searched would make
    // the search run for ever.
    if (!it->visited_pages.insert(identity(page)).second) return QUENZ_PDF_E_GENERAL;
    it->page = pointer_or_null([&] { return deep_copy_indirect_reference(doc, page); });
    if (!it->page) return QUENZ_PDF_E_NO_MEMORY;
    it->page_number = number;
    obj_ref parent;
    int rc = dictionary_get_value(doc, page, "Parent", parent.out());
    if (rc < 0) return rc;
    obj_ref kids;
    rc = dictionary_get_value(doc, parent.get(), "Kids", kids.out());
    if (rc < 0) return rc;
    uint32_t position = 0;
    rc = position_in_kids(doc, kids.get(), page, &position);
    if (rc < 0) return rc;
    it->kids = kids.release_ownership();
    it->kid_position = position;
    return QUENZ_PDF_OK;
}

// Takes the page's first content stream. A page without Contents, or with
// an empty Contents array, has no text: it is left without a content
// stream and the search passes on to the next page.
int SearchTextSetNewConent(document* doc, search_iterator* it) {
    SearchTextClearContentObject(it);
    obj_ref contents;
    int rc = dictionary_get_value(doc, it->page, "Contents", contents.out());
    if (rc == QUENZ_PDF_E_NOT_FOUND) return QUENZ_PDF_OK;
    if (rc < 0) return rc;
    uint32_t kind = object_get_type(contents.get()) & QUENZ_PDF_KIND_MASK;
    if (kind == QUENZ_PDF_STREAM) {
        it->content = contents.release_ownership();
        return QUENZ_PDF_OK;
    }
    if (kind != QUENZ_PDF_ARRAY) return QUENZ_PDF_E_GENERAL;
    uint32_t count = 0;
    rc = object_get_array_size(contents.get(), &count);
    if (rc < 0 || count == 0) return rc;
    rc = object_get_array_element(doc, contents.get(), 0, &it->content);
    if (rc < 0) return rc;
    it->contents = contents.release_ownership();
    it->content_position = 0;
    return QUENZ_PDF_OK;
}

// Hands the current content stream to the handler.
int init_content(document* doc, search_iterator* it) {
    if (!it->content) return QUENZ_PDF_OK;
    QuenzPdfPage_st* handle = file_new_page_object(doc, it->page, it->page_number);
    if (!handle) return QUENZ_PDF_E_NO_MEMORY;
    int rc =
        it->handler->fn<QuenzPdfSearchTextInitFunc>(search_slot::init)(it->context, doc, handle, it->content);
    free_page(handle);
    return rc;
}

int set_up_page(document* doc, search_iterator* it, object* page, uint32_t number) {
    int rc = SearchTextSetPage(doc, it, page, number);
    if (rc == 0) rc = SearchTextSetNewConent(doc, it);
    if (rc == 0) rc = init_content(doc, it);
    return rc;
}

// The first page below a Pages node, depth first: -26 for a node without
// pages, -1 for a malformed or looping tree.
int GetFirstPage(document* doc, object* node, node_set& seen, obj_ref& found) {
    obj_ref current(dup(node));
    for (unsigned depth = 0; depth < limits::max_page_tree_depth; ++depth) {
        if (!seen.insert(identity(current.get())).second) return QUENZ_PDF_E_GENERAL;
        obj_ref kids;
        int rc = kids_of(doc, current.get(), kids);
        if (rc < 0) return rc;
        uint32_t count = 0;
        rc = object_get_array_size(kids.get(), &count);
        if (rc < 0) return rc;
        if (count == 0) return QUENZ_PDF_E_NOT_FOUND;
        obj_ref kid;
        node_kind kind = node_kind::other;
        rc = read_kid(doc, kids.get(), 0, kid, &kind);
        if (rc < 0) return rc;
        if (kind == node_kind::page) {
            found = std::move(kid);
            return QUENZ_PDF_OK;
        }
        if (kind != node_kind::pages) return QUENZ_PDF_E_GENERAL;
        current = std::move(kid);
    }
    return QUENZ_PDF_E_GENERAL;
}

// The page after `node` in document order: up through the Parents until a
// node has a following kid, then down to its first page. -26 past the
// last page.
int GetNextPage(document* doc, object* node, obj_ref& found) {
    node_set seen;
    obj_ref current(dup(node));
    for (unsigned depth = 0; depth < limits::max_page_tree_depth; ++depth) {
        if (!seen.insert(identity(current.get())).second) return QUENZ_PDF_E_GENERAL;
        obj_ref parent;
        int rc = dictionary_get_value(doc, current.get(), "Parent", parent.out());
        if (rc < 0) return rc;
        obj_ref kids;
        rc = kids_of(doc, parent.get(), kids);
        if (rc < 0) return rc;
        uint32_t count = 0;
        rc = object_get_array_size(kids.get(), &count);
        if (rc < 0) return rc;
        if (count == 0) return QUENZ_PDF_E_GENERAL;
        uint32_t position = 0;
        rc = position_in_kids(doc, kids.get(), current.get(), &position);
        if (rc < 0) return rc;
        for (uint32_t i = position + 1; i < count; ++i) {
            obj_ref kid;
            node_kind kind = node_kind::other;
            rc = read_kid(doc, kids.get(), i, kid, &kind);
            if (rc < 0) return rc;
            if (kind == node_kind::page) {
                found = std::move(kid);
                return QUENZ_PDF_OK;
            }
            if (kind != node_kind::pages) return QUENZ_PDF_E_GENERAL;
            rc = GetFirstPage(doc, kid.get(), seen, found);
            // An empty Pages node holds nothing to search: its next sibling.
            if (rc != QUENZ_PDF_E_NOT_FOUND) return rc;
        }
        current = std::move(parent);
    }
    return QUENZ_PDF_E_GENERAL;
}

// Moves to the next page: -26 at the end of the document.
int SearchTextGetNextPage(document* doc, search_iterator* it) {
    if (it->page_number >= k_none - 1) return QUENZ_PDF_E_GENERAL;
    uint32_t number = it->page_number + 1;
    uint32_t count = 0;
    if (it->kids && object_get_array_size(it->kids, &count) == 0 && it->kid_position + 1 < count) {
        obj_ref sibling;
        node_kind kind = node_kind::other;
        int rc = read_kid(doc, it->kids, it->kid_position + 1, sibling, &kind);
        if (rc < 0) return rc;
        if (kind == node_kind::page) {
            uint32_t position = it->kid_position + 1;
            obj_ref kids(dup(it->kids));
            SearchTextClearPageObject(it);
            if (!it->visited_pages.insert(identity(sibling.get())).second) return QUENZ_PDF_E_GENERAL;
            it->page = pointer_or_null([&] { return deep_copy_indirect_reference(doc, sibling.get()); });
            if (!it->page) return QUENZ_PDF_E_NO_MEMORY;
            it->page_number = number;
            it->kids = kids.release_ownership();
            it->kid_position = position;
            rc = SearchTextSetNewConent(doc, it);
            return rc < 0 ? rc : init_content(doc, it);
        }
    }
    obj_ref next;
    int rc = GetNextPage(doc, it->page, next);
    if (rc < 0) return rc;
    rc = set_up_page(doc, it, next.get(), number);
    return rc == QUENZ_PDF_E_NOT_FOUND ? QUENZ_PDF_E_GENERAL : rc;
}

struct iterator_deleter {
    void operator()(search_iterator* it) const noexcept { search_iterator_free(it); }
};

}  // namespace

search_iterator* search_iterator_new(QuenzPdfFile_st* doc, uint32_t page_index, const char* keyword,
                                     uint32_t flags) {
    if (is_utf8_string(reinterpret_cast<const uint8_t*>(keyword),
                       narrow<int>(std::strlen(keyword), QUENZ_PDF_E_BAD_UTF8)) != 1)
        throw pdf_error(QUENZ_PDF_E_BAD_UTF8);
    QuenzPdfPage_st* handle = nullptr;
    check(file_get_page(doc, page_index, &handle));
    obj_ref page(page_get_object(handle));
    free_page(handle);
    if (!page) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);

    std::unique_ptr<search_iterator, iterator_deleter> it(make_record<search_iterator>());
    search_registry::record* handler = nullptr;
    // The newest registration is the head of the list.
    int rc = search_text_handlers().select([](search_registry::record*) { return true; }, &handler);
    if (rc < 0 || !handler) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    it->handler = handler;
    it->flags = flags;
    it->context = handler->fn<QuenzPdfNewSearchTextContextFunc>(search_slot::new_context)(handler->user_data,
                                                                                          keyword, flags);
    if (!it->context) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    if (set_up_page(doc, it.get(), page.get(), page_index) < 0) throw pdf_error(QUENZ_PDF_E_GENERAL);
    return it.release();
}

bool search_iterator_next(QuenzPdfFile_st* doc, search_iterator* it) {
    if (!it->handler) throw pdf_error(QUENZ_PDF_E_NO_SEARCH_HANDLER);
    it->started = 1;
    for (;;) {
        if (it->content) {
            int rc = it->handler->fn<QuenzPdfSearchNextTextFunc>(search_slot::next)(it->context, doc);
            if (rc == 0) return true;
            if (rc != QUENZ_PDF_E_NOT_FOUND) throw pdf_error(rc);
            uint32_t count = 0;
            if (it->contents && object_get_array_size(it->contents, &count) == 0 &&
                it->content_position + 1 < count) {
                obj_ref next;
                check(object_get_array_element(doc, it->contents, it->content_position + 1, next.out()));
                release(it->content);
                it->content = next.release_ownership();
                ++it->content_position;
                check(init_content(doc, it));
                continue;
            }
        }
        int rc = SearchTextGetNextPage(doc, it);
        if (rc == QUENZ_PDF_E_NOT_FOUND) return false;
        check(rc);
    }
}

int search_iterator_result(search_iterator* it, QuenzPdfPage_st** page, char** x1, char** y1, char** x2,
                           char** y2) {
    if (!it->handler) throw pdf_error(QUENZ_PDF_E_NO_SEARCH_HANDLER);
    if (!it->started) throw pdf_error(QUENZ_PDF_E_SEARCH_NOT_STARTED);
    return it->handler->fn<QuenzPdfGetSearchResultFunc>(search_slot::result)(it->context, page, x1, y1, x2,
                                                                             y2);
}

void search_iterator_free(search_iterator* it) noexcept {
    free_record(it);
}

}  // namespace quenz::pdf
