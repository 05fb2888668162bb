#include "search/search_iterator.h"

#include <cstring>
#include <memory>

#include "core/edge.h"
#include "core/limits.h"
#include "core/narrow.h"
#include "core/utf8.h"
#include "document/page_index.h"
#include "document/pages.h"
#include "object/object_access.h"

QuenzPdfSearchTextIterator_st::~QuenzPdfSearchTextIterator_st() {
    using namespace quenz::pdf;
    release(content);
    release(contents);
    release(page);
    release(kids);
    if (handler) {
        // A destructor cannot pass a throw on: the context is given back
        // either way.
        if (context)
            handler_free_call(
                [&] { handler->fn<QuenzPdfFreeSearchTextContextFunc>(search_slot::free_context)(context); });
        record_release(handler);
    }
}

namespace quenz::pdf {
namespace {

using document = QuenzPdfFile_st;
using node_set = search_iterator::node_set;
using resume = search_iterator::resume;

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

// Runs a step of the walk: false when it failed with -26 (nothing there),
// which the walk takes as an answer (an empty Pages node, the end of the
// document) rather than a failure.
template <class Step>
bool found_by(Step&& step) {
    try {
        step();
        return true;
    } catch (const pdf_error& e) {
        if (e.code() != QUENZ_PDF_E_NOT_FOUND) throw;
        return false;
    }
}

uint32_t array_size(object* array) {
    return array_of(array)->count;
}

// The Type name of a page-tree node; a missing Type is -1.
const char* node_type(document* doc, object* node) {
    obj_ref type = entry_or_none(doc, node, "Type");
    if (!type) throw pdf_error(QUENZ_PDF_E_GENERAL);
    return name_text_of(type.get());
}

// The position of node among the Kids of its Parent (unreadable elements
// are passed over); -162 when it is not there.
uint32_t position_in_kids(document* doc, object* kids, object* node) {
    uint32_t count = array_size(kids);
    for (uint32_t i = 0; i < count; ++i) {
        obj_ref kid;
        if (object_get_array_element(doc, kids, i, kid.out()) < 0) continue;
        if (IsPageEqual(kid.get(), node)) return i;
    }
    throw pdf_error(QUENZ_PDF_E_NOT_IN_PARENT);
}

// A node a walk has met before: the tree leads back to it.
void first_meeting(node_set& seen, object* node) {
    if (!seen.insert(identity(node)).second) throw pdf_error(QUENZ_PDF_E_PAGE_REPEATED);
}

// The Kids of a node; a missing Kids is -1.
obj_ref kids_of(document* doc, object* node) {
    obj_ref kids = entry_or_none(doc, node, "Kids");
    if (!kids) throw pdf_error(QUENZ_PDF_E_GENERAL);
    return kids;
}

enum class node_kind { page, pages, other };

// Kid i of the Kids and what it is by its Type.
node_kind read_kid(document* doc, object* kids, uint32_t i, obj_ref& kid) {
    kid = element_of(doc, kids, i);
    const char* type = node_type(doc, kid.get());
    return std::strcmp(type, "Page") == 0    ? node_kind::page
           : std::strcmp(type, "Pages") == 0 ? node_kind::pages
                                             : node_kind::other;
}

void SearchTextClearContentObject(search_iterator* it) {
    release(it->content);
    release(it->contents);
    it->content = it->contents = nullptr;
    it->content_position = k_none;
    it->content_ready = false;
}

void SearchTextClearPageObject(search_iterator* it) {
    SearchTextClearContentObject(it);
    release(it->page);
    release(it->kids);
    it->page = it->kids = nullptr;
    it->kid_position = k_none;
    it->page_number = k_none;
}

// Makes the page the current one: -161 for a page already searched.
void take_page(document* doc, search_iterator* it, object* page, uint32_t number) {
    // A page tree that leads back to a page already searched would make
    // the search run for ever.
    first_meeting(it->visited_pages, page);
    it->page = pointer_or_null([&] { return deep_copy_indirect_reference(doc, page); });
    if (!it->page) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    it->page_number = number;
}

// Makes the page the current one and finds it among its parent's Kids.
void SearchTextSetPage(document* doc, search_iterator* it, object* page, uint32_t number) {
    SearchTextClearPageObject(it);
    take_page(doc, it, page, number);
    obj_ref parent = entry_of(doc, page, "Parent");
    obj_ref kids = entry_of(doc, parent.get(), "Kids");
    uint32_t position = position_in_kids(doc, kids.get(), page);
    it->kids = kids.release_ownership();
    it->kid_position = position;
}

// Takes the page's first content stream. A page without Contents, or with
// an empty Contents array, has no text: it is left without a content
// stream and the search passes on to the next page.
void SearchTextSetNewConent(document* doc, search_iterator* it) {
    SearchTextClearContentObject(it);
    obj_ref contents = entry_or_none(doc, it->page, "Contents");
    if (!contents) return;
    uint32_t kind = object_get_type(contents.get()) & QUENZ_PDF_KIND_MASK;
    if (kind == QUENZ_PDF_STREAM) {
        it->content = contents.release_ownership();
        return;
    }
    if (kind != QUENZ_PDF_ARRAY) throw pdf_error(QUENZ_PDF_E_GENERAL);
    if (array_size(contents.get()) == 0) return;
    it->content = element_of(doc, contents.get(), 0).release_ownership();
    it->contents = contents.release_ownership();
    it->content_position = 0;
}

// Hands the current content stream to the handler. A handler that
// answers -26 finds nothing to search in it: the walk passes on.
void init_content(document* doc, search_iterator* it) {
    it->content_ready = false;
    if (!it->content) return;
    QuenzPdfPage_st* handle = file_new_page_object(doc, it->page, it->page_number);
    if (!handle) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    int rc =
        it->handler->fn<QuenzPdfSearchTextInitFunc>(search_slot::init)(it->context, doc, handle, it->content);
    free_page(handle);
    if (rc == QUENZ_PDF_E_NOT_FOUND) return;
    check(rc);
    it->content_ready = true;
}

// The page the walk is about to set up or search: a failure from here on
// is this page's.
void trying_page(search_iterator* it, uint32_t number) {
    it->trying = number;
    it->placed = false;
}

void set_up_page(document* doc, search_iterator* it, object* page, uint32_t number) {
    trying_page(it, number);
    SearchTextSetPage(doc, it, page, number);
    it->placed = true;
    SearchTextSetNewConent(doc, it);
    init_content(doc, it);
}

// The first page below a Pages node, depth first: -26 for a node without
// pages, -1 for a malformed tree, -161 for one that loops.
obj_ref GetFirstPage(document* doc, object* node, node_set& seen) {
    obj_ref current(dup(node));
    for (unsigned depth = 0; depth < limits::max_page_tree_depth; ++depth) {
        first_meeting(seen, current.get());
        obj_ref kids = kids_of(doc, current.get());
        if (array_size(kids.get()) == 0) throw pdf_error(QUENZ_PDF_E_NOT_FOUND);
        obj_ref kid;
        node_kind kind = read_kid(doc, kids.get(), 0, kid);
        if (kind == node_kind::page) return kid;
        if (kind != node_kind::pages) throw pdf_error(QUENZ_PDF_E_GENERAL);
        current = std::move(kid);
    }
    throw pdf_error(QUENZ_PDF_E_GENERAL);
}

// The page after `node` in document order: up through the Parents until a
// node has a following kid, then down to its first page. -26 past the
// last page; -162 for a node its Parent does not list.
obj_ref GetNextPage(document* doc, object* node) {
    node_set seen;
    obj_ref current(dup(node));
    for (unsigned depth = 0; depth < limits::max_page_tree_depth; ++depth) {
        first_meeting(seen, current.get());
        obj_ref parent = entry_of(doc, current.get(), "Parent");
        obj_ref kids = kids_of(doc, parent.get());
        uint32_t count = array_size(kids.get());
        if (count == 0) throw pdf_error(QUENZ_PDF_E_GENERAL);
        uint32_t position = position_in_kids(doc, kids.get(), current.get());
        for (uint32_t i = position + 1; i < count; ++i) {
            obj_ref kid;
            node_kind kind = read_kid(doc, kids.get(), i, kid);
            if (kind == node_kind::page) return kid;
            if (kind != node_kind::pages) throw pdf_error(QUENZ_PDF_E_GENERAL);
            obj_ref first;
            // An empty Pages node holds nothing to search: its next sibling.
            if (found_by([&] { first = GetFirstPage(doc, kid.get(), seen); })) return first;
        }
        current = std::move(parent);
    }
    throw pdf_error(QUENZ_PDF_E_GENERAL);
}

// Page `number` in the order of the tree from its root, where the page
// index serves that order (else null): -26 when the tree holds no such page.
obj_ref page_by_number(document* doc, uint32_t number) {
    try {
        return indexed_page(doc, number);
    } catch (const pdf_error& e) {
        if (e.code() == QUENZ_PDF_E_INDEX) throw pdf_error(QUENZ_PDF_E_NOT_FOUND);
        throw;
    }
}

// The page after `page`, which is page `number` - 1, in document order.
// Where its Parents do not lead on (a node missing from its Parent's Kids,
// a loop), the tree from its root does, where its Counts tell: -26 when it
// holds no page `number`.
obj_ref page_after(document* doc, object* page, uint32_t number) {
    try {
        return GetNextPage(doc, page);
    } catch (const pdf_error& e) {
        if (e.code() == QUENZ_PDF_E_NOT_FOUND || e.code() == QUENZ_PDF_E_NO_MEMORY) throw;
        obj_ref by_number = page_by_number(doc, number);
        if (!by_number) throw;
        return by_number;
    }
}

// Moves to the next page: -26 at the end of the document.
void SearchTextGetNextPage(document* doc, search_iterator* it) {
    if (it->page_number >= k_none - 1) throw pdf_error(QUENZ_PDF_E_GENERAL);
    uint32_t number = it->page_number + 1;
    trying_page(it, number);
    uint32_t count = 0;
    if (it->kids && object_get_array_size(it->kids, &count) == 0 && it->kid_position + 1 < count) {
        obj_ref sibling;
        if (read_kid(doc, it->kids, it->kid_position + 1, sibling) == node_kind::page) {
            uint32_t position = it->kid_position + 1;
            obj_ref kids(dup(it->kids));
            SearchTextClearPageObject(it);
            take_page(doc, it, sibling.get(), number);
            it->kids = kids.release_ownership();
            it->kid_position = position;
            it->placed = true;
            SearchTextSetNewConent(doc, it);
            init_content(doc, it);
            return;
        }
    }
    obj_ref next = page_after(doc, it->page, number);
    if (!found_by([&] { set_up_page(doc, it, next.get(), number); })) throw pdf_error(QUENZ_PDF_E_GENERAL);
}

// Goes on with the page that follows `number` in the tree's order from
// its root, where the page index serves that order: false when it does not
// or there is no such page.
bool go_on_by_number(document* doc, search_iterator* it, uint32_t number) {
    if (number >= k_none - 1) return false;
    trying_page(it, number + 1);
    obj_ref page;
    if (!found_by([&] { page = page_by_number(doc, number + 1); }) || !page) return false;
    set_up_page(doc, it, page.get(), number + 1);
    return true;
}

// Matches from where the walk stands: the current content stream, the
// page's further streams, then the following pages.
bool advance(document* doc, search_iterator* it) {
    for (;;) {
        if (it->content_ready) {
            int rc = it->handler->fn<QuenzPdfSearchNextTextFunc>(search_slot::next)(it->context, doc);
            if (rc == 0) return true;
            if (rc != QUENZ_PDF_E_NOT_FOUND) throw pdf_error(rc);
            it->content_ready = false;
        }
        uint32_t count = 0;
        if (it->contents && object_get_array_size(it->contents, &count) == 0 &&
            it->content_position + 1 < count) {
            obj_ref next = element_of(doc, it->contents, it->content_position + 1);
            release(it->content);
            it->content = next.release_ownership();
            ++it->content_position;
            init_content(doc, it);
            continue;
        }
        if (!found_by([&] { SearchTextGetNextPage(doc, it); })) return false;
    }
}

// Where the next advance goes on after a failure of the page being tried:
// past it in the tree when it has its place there, else by number. Memory
// running out ends the search, and so does a failure that did not get past
// the page that failed before: every other one is a page further on.
void note_failure(search_iterator* it, int code) {
    const bool stuck = it->failed_page != k_none && it->trying <= it->failed_page;
    it->failure = code;
    it->failed_page = it->trying;
    it->next_step = code == QUENZ_PDF_E_NO_MEMORY || stuck ? resume::finished
                    : it->placed                           ? resume::past_placed_page
                                                           : resume::by_number;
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
    // A start page that cannot be placed, or whose Contents cannot be
    // read, is answered as -1.
    try {
        trying_page(it.get(), page_index);
        SearchTextSetPage(doc, it.get(), page.get(), page_index);
        it->placed = true;
        SearchTextSetNewConent(doc, it.get());
    } catch (const pdf_error&) {
        throw pdf_error(QUENZ_PDF_E_GENERAL);
    }
    // Its content's failure is the first advance's answer, with the page
    // named as any other page that fails.
    try {
        init_content(doc, it.get());
    } catch (const pdf_error& e) {
        if (e.code() == QUENZ_PDF_E_NO_MEMORY) throw;
        it->deferred = e.code();
    }
    return it.release();
}

bool search_iterator_next(QuenzPdfFile_st* doc, search_iterator* it) {
    if (!it->handler) throw pdf_error(QUENZ_PDF_E_NO_SEARCH_HANDLER);
    it->started = 1;
    it->failure = 0;
    const resume step = it->next_step;
    it->next_step = resume::here;
    try {
        if (it->deferred != 0) {
            const int code = it->deferred;
            it->deferred = 0;
            throw pdf_error(code);
        }
        bool going = step != resume::finished;
        if (step == resume::past_placed_page) going = found_by([&] { SearchTextGetNextPage(doc, it); });
        if (step == resume::by_number) going = go_on_by_number(doc, it, it->failed_page);
        const bool found = going && advance(doc, it);
        if (!found) it->next_step = resume::finished;
        return found;
    } catch (const pdf_error& e) {
        note_failure(it, e.code());
        throw;
    } catch (...) {
        note_failure(it, QUENZ_PDF_E_NO_MEMORY);
        throw;
    }
}

uint32_t search_iterator_failed_page(const search_iterator* it) {
    if (!it->handler) throw pdf_error(QUENZ_PDF_E_NO_SEARCH_HANDLER);
    if (!it->started) throw pdf_error(QUENZ_PDF_E_SEARCH_NOT_STARTED);
    if (it->failure == 0) throw pdf_error(QUENZ_PDF_E_NOT_FOUND);
    return it->failed_page;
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
