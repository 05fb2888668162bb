/*
 * Reads a document's page tree depth first into a flat list of page handles and a table sorted by
 * object number, so a page can be found by position or by number. build drives the work: walk
 * collects the pages and checks the Counts below the root, then the sorted copies yield plain_ and
 * the table that find searches. The free functions at the top are shared with the walks in
 * pages.cpp, so both judge a kid alike. Failures travel as exceptions up to build, which turns
 * them into an index with counted_ false.
 */
#include "document/page_index.h"

#include <algorithm>
#include <cstring>

#include "core/edge.h"
#include "core/limits.h"
#include "core/narrow.h"
#include "document/document.h"
#include "object/object_access.h"
#include "syntax/type_peek.h"

namespace quenz::pdf {

obj_ref page_tree_root(document* doc) {
    if (!doc->source.catalog()) throw pdf_error(QUENZ_PDF_E_NO_CATALOG);
    obj_ref pages = entry_of(doc, doc->source.catalog(), "Pages");
    return pages;
}

uint32_t page_tree_count(document* doc, object* node) {
    const int64_t v = integer_entry_of(doc, node, "Count");
    // A Count below zero or past 32 bits is no count of pages: the tree is
    // broken, as it is for a walk that loops.
    uint32_t count = 0;
    if (!narrow_into(v, &count)) throw pdf_error(QUENZ_PDF_E_GENERAL);
    return count;
}

// Falls back to the handle itself when target_of gives no target, so a dictionary held directly is
// its own identity.
const object* page_tree_node(object* handle) noexcept {
    object* t = nullptr;
    return target_of(handle, &t) == 0 ? t : handle;
}

namespace {

tree_kid kind_named(const char* type) {
    if (std::strcmp(type, "Page") == 0) return tree_kid::page;
    if (std::strcmp(type, "Pages") == 0) return tree_kid::pages;
    return tree_kid::other;
}

}  // namespace

kid_entry page_tree_kid(document* doc, object* kids, uint32_t index) {
    array_record* a = array_of(kids);
    if (index >= a->count) throw pdf_error(QUENZ_PDF_E_INDEX);
    object* e = a->items[index];
    static_assert(k_peeked_type_size == 32, "document_peek_type's buffer");
    char peeked[k_peeked_type_size];
    if (is_reference(e) && !e->ref.attempted &&
        document_peek_type(doc, e->ref.number, e->ref.generation, peeked)) {
        const tree_kid kind = kind_named(peeked);
        // A Pages kid falls through to be read below; the others return here still unread, with a
        // count of their own beside the array's.
        if (kind != tree_kid::pages) return {obj_ref(dup(e)), kind};
    }
    obj_ref kid = element_of(doc, kids, index);
    const tree_kid kind = kind_named(name_entry_of(doc, kid.get(), "Type"));
    return {std::move(kid), kind};
}

page_index::~page_index() {
    for (object* p : pages_) release(p);
}

void page_index::free(page_index* index) noexcept {
    free_record(index);
}

page_index* page_index::build(document* doc) noexcept {
    page_index* index = make_record_nothrow<page_index>();
    if (!index) return nullptr;
    try {
        // Taken before the tree is read, so an edit counted during the walk leaves the index out
        // of date, not wrongly current.
        index->edits_ = object_edits();
        // A tree that cannot be read or indexed throws: the index then
        // serves nothing.
        obj_ref root = page_tree_root(doc);
        const uint32_t count = page_tree_count(doc, root.get());
        const object* node = page_tree_node(root.get());
        index->path_.push_back(node);
        index->nodes_.push_back(node);
        // walk checks the Counts of nested nodes only, so the root's is compared here: a Count of
        // 5 over 4 pages leaves counted_ false.
        index->counted_ = index->walk(doc, root.get(), 0) == count;
        if (index->counted_) {
            // Sorting brings equal nodes together. A node shared by two branches passes walk's
            // loop check, but the walks that count pages fail on it, so only plain_ is lost.
            std::sort(index->nodes_.begin(), index->nodes_.end());
            if (std::adjacent_find(index->nodes_.begin(), index->nodes_.end()) != index->nodes_.end())
                index->plain_ = false;
            for (uint32_t i = 0; i < index->size(); ++i) {
                uint64_t number = 0;
                uint32_t generation = 0;
                // A page without an object number stays out of the table but keeps its position in
                // pages_.
                if (get_object_number(index->pages_[i], &number, &generation) == 0)
                    index->numbers_.push_back({number, generation, i});
            }
            // The index breaks ties: a page listed at 2 and 7 has its entry for 2 first, where
            // find lands.
            std::sort(index->numbers_.begin(), index->numbers_.end(),
                      [](const numbered& a, const numbered& b) {
                          return a.number != b.number           ? a.number < b.number
                                 : a.generation != b.generation ? a.generation < b.generation
                                                                : a.index < b.index;
                      });
        }
    } catch (...) {
        index->counted_ = false;
    }
    if (!index->counted_) {
        // Serves nothing: only the count of edits is kept, so the tree is
        // not read again until it may have changed.
        for (object* p : index->pages_) release(p);
        // The vector holds bare pointers, so the loop has to release them first; emptying it keeps
        // the destructor from releasing them again.
        index->pages_.clear();
        index->numbers_.clear();
    }
    // After a throw path_ still holds the nodes walk never popped.
    index->path_ = {};
    index->nodes_ = {};
    return index;
}

// The number of pages below `node` in the order of the Count-guided
// search. Throws when the subtree cannot be indexed: it cannot be read,
// loops, is too deep, holds too many pages, or a Count does not match.
uint32_t page_index::walk(document* doc, object* node, unsigned depth) {
    if (depth >= limits::max_page_tree_depth) throw pdf_error(QUENZ_PDF_E_GENERAL);
    obj_ref kids = entry_of(doc, node, "Kids");
    const uint32_t n = array_of(kids.get())->count;
    uint32_t below = 0;
    for (uint32_t i = 0; i < n; ++i) {
        kid_entry entry = page_tree_kid(doc, kids.get(), i);
        object* kid = entry.kid.get();
        const tree_kid kind = entry.kind;
        if (kind == tree_kid::pages) {
            const object* id = page_tree_node(kid);
            // path_ holds only the ancestors, so this catches loops and not repeats.
            if (std::find(path_.begin(), path_.end(), id) != path_.end())
                throw pdf_error(QUENZ_PDF_E_GENERAL);
            nodes_.push_back(id);
            const uint32_t count = page_tree_count(doc, kid);
            path_.push_back(id);
            const uint32_t found = walk(doc, kid, depth + 1);
            path_.pop_back();
            // The Count-guided search skips whole subtrees by Count, so a Count of 3 over 2 pages
            // would shift every later position.
            if (found != count) throw pdf_error(QUENZ_PDF_E_GENERAL);
            below += found;
        } else if (kind == tree_kid::page) {
            // pages_ is shared by the whole recursion, so the limit covers the tree, not one node.
            if (pages_.size() >= limits::max_indexed_pages) throw pdf_error(QUENZ_PDF_E_GENERAL);
            pages_.push_back(dup(kid));
            ++below;
        } else {
            // The Count-guided search passes over such a kid, while the counting walk throws on
            // it.
            plain_ = false;
        }
    }
    return below;
}

bool page_index::find(uint64_t number, uint32_t generation, uint32_t* index) const noexcept {
    // The order leaves out the index, so the 0 in the key plays no part and the first of equal
    // entries is found.
    auto at =
        std::lower_bound(numbers_.begin(), numbers_.end(), numbered{number, generation, 0},
                         [](const numbered& a, const numbered& b) {
                             return a.number != b.number ? a.number < b.number : a.generation < b.generation;
                         });
    if (at == numbers_.end() || at->number != number || at->generation != generation) return false;
    *index = at->index;
    return true;
}

}  // namespace quenz::pdf
