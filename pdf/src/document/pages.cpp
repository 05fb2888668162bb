// The page tree: counting pages, finding a page by index, the page handle,
// the inherited Rotate. Every walk keeps the nodes it has been through and
// a depth limit, so a tree that loops ends with the walk's failure code.
// Once a document is searched more than once, the page index
// (document/page_index.h) answers in place of the walks where it gives
// their answers. Walks and index learn what a kid is from its bytes
// (page_tree_kid), so the pages passed by are never built.
#include "document/pages.h"

#include <cstring>
#include <unordered_set>

#include "core/edge.h"
#include "core/limits.h"
#include "core/narrow.h"
#include "document/document.h"
#include "document/page_index.h"
#include "object/object_access.h"

struct QuenzPdfPage_st {
    quenz::pdf::object* dict;  // counted
    uint32_t number;
};

namespace quenz::pdf {
namespace {

// The kids a search of a page's number looks at before it builds the index.
constexpr uint32_t k_short_walk = 64;

using node_set = std::unordered_set<const object*, std::hash<const object*>, std::equal_to<const object*>,
                                    hook_allocator<const object*>>;

// The document's page index, built now when it is missing or out of date;
// nullptr without memory.
const page_index* current_index(document* doc) noexcept {
    if (const page_index* pages = doc->forms.current_pages()) return pages;
    doc->forms.adopt_pages(nullptr);
    return doc->forms.adopt_pages(page_index::build(doc));
}

// A page handed out is read, as the walks always read the pages they
// passed: its handle answers like the dictionary it stands for.
obj_ref readable(document* doc, obj_ref page) {
    if (is_reference(page.get())) check(resolve_reference(doc, page.get()));
    return page;
}

// The page at `index` of an index that serves lookups by index.
obj_ref indexed(document* doc, const page_index& pages, uint32_t index) {
    if (index >= pages.size()) throw pdf_error(QUENZ_PDF_E_INDEX);
    return readable(doc, obj_ref(dup(pages.page(index))));
}

// The Count-guided search down the tree.
obj_ref walk_to_page(document* doc, uint32_t index) {
    obj_ref node = page_tree_root(doc);
    if (index >= page_tree_count(doc, node.get())) throw pdf_error(QUENZ_PDF_E_INDEX);
    node_set seen;
    seen.insert(page_tree_node(node.get()));
    uint32_t running = 0;
    for (unsigned depth = 0; depth < limits::max_page_tree_depth; ++depth) {
        obj_ref kids = entry_of(doc, node.get(), "Kids");
        uint32_t n = array_of(kids.get())->count;
        bool descended = false;
        for (uint32_t i = 0; i < n && !descended; ++i) {
            kid_entry entry = page_tree_kid(doc, kids.get(), i);
            obj_ref& kid = entry.kid;
            const tree_kid kind = entry.kind;
            if (kind == tree_kid::pages) {
                const uint32_t c = page_tree_count(doc, kid.get());
                if (uint64_t{running} + c > index) {
                    // A node met again would loop for ever.
                    if (!seen.insert(page_tree_node(kid.get())).second) throw pdf_error(QUENZ_PDF_E_INDEX);
                    node = std::move(kid);
                    descended = true;
                } else {
                    running += c;
                }
            } else if (kind == tree_kid::page) {
                if (running == index) return readable(doc, std::move(kid));
                ++running;
            }
        }
        if (!descended) throw pdf_error(QUENZ_PDF_E_INDEX);
    }
    throw pdf_error(QUENZ_PDF_E_INDEX);
}

// One search of a page by index walks the tree; from the second on the
// index answers (a document whose pages are visited one by one would
// otherwise be walked once per page).
obj_ref find_page(document* doc, uint32_t index) {
    const page_index* pages = doc->forms.current_pages();
    const bool searched_before = doc->forms.note_page_search();
    if (!pages && searched_before) pages = current_index(doc);
    if (!pages || !pages->serves_lookup_by_index()) return walk_to_page(doc, index);
    return indexed(doc, *pages, index);
}

}  // namespace

obj_ref indexed_page(document* doc, uint32_t index) {
    const page_index* pages = current_index(doc);
    if (!pages || !pages->serves_lookup_by_index()) return obj_ref();
    return indexed(doc, *pages, index);
}

namespace {

QuenzPdfPage_st* new_page(object* dict, uint32_t number) {
    auto* p = static_cast<QuenzPdfPage_st*>(lib_malloc(sizeof(QuenzPdfPage_st)));
    if (!p) return nullptr;
    p->dict = dup(dict);
    p->number = number;
    return p;
}

// Thrown by a walk given a budget of kids when it has used it up.
struct walk_too_long {};

// Depth-first walk counting the pages before the first that `match`
// accepts: true when one does. `match` gets each page as the tree holds
// it, possibly not read yet (page_tree_kid). With a budget, a walk that
// would look at more kids throws walk_too_long.
template <class Match>
struct page_walk {
    document* doc;
    Match match;
    node_set seen;
    uint32_t before = 0;
    uint32_t budget = 0;  // 0: no limit

    bool walk(object* node, unsigned depth) {
        if (depth >= limits::max_page_tree_depth) throw pdf_error(QUENZ_PDF_E_GENERAL);
        if (!seen.insert(page_tree_node(node)).second) throw pdf_error(QUENZ_PDF_E_GENERAL);
        obj_ref kids = entry_of(doc, node, "Kids");
        uint32_t n = array_of(kids.get())->count;
        for (uint32_t i = 0; i < n; ++i) {
            if (budget != 0 && --budget == 0) throw walk_too_long();
            kid_entry entry = page_tree_kid(doc, kids.get(), i);
            obj_ref& kid = entry.kid;
            const tree_kid kind = entry.kind;
            if (kind == tree_kid::page) {
                if (match(kid.get())) return true;
                ++before;
            } else if (kind == tree_kid::pages) {
                if (walk(kid.get(), depth + 1)) return true;
            } else {
                throw pdf_error(QUENZ_PDF_E_GENERAL);
            }
        }
        return false;
    }
};

bool is_object(object* o, uint64_t number, uint32_t generation) {
    uint64_t n = 0;
    uint32_t g = 0;
    return get_object_number(o, &n, &g) == 0 && n == number && g == generation;
}

// The index of the first page that `match` accepts: from the page index
// when it serves, else by walking the tree. Other parts of the library
// call this through the two functions below and take a code.
template <class Match>
int first_page_where(document* doc, Match match, uint32_t* index) noexcept {
    try {
        if (!doc->source.catalog()) return QUENZ_PDF_E_GENERAL;
        const page_index* pages = doc->forms.current_pages();
        if (pages && pages->serves_walks()) {
            for (uint32_t i = 0; i < pages->size(); ++i) {
                if (match(pages->page(i))) {
                    *index = i;
                    return QUENZ_PDF_OK;
                }
            }
            return QUENZ_PDF_E_NOT_FOUND;
        }
        obj_ref root = page_tree_root(doc);
        page_walk<Match> w{doc, std::move(match), {}};
        if (!w.walk(root.get(), 0)) return QUENZ_PDF_E_NOT_FOUND;
        *index = w.before;
        return QUENZ_PDF_OK;
    } catch (...) {
        return exception_code();
    }
}

}  // namespace

// A page among the first (where fields mostly are) is found by walking to
// it; a walk that goes further has the index built instead, which then
// answers every later search at once.
int document_page_index(document* doc, uint64_t number, uint32_t generation, uint32_t* index) noexcept {
    if (doc->source.catalog()) {
        const page_index* pages = doc->forms.current_pages();
        if (!pages) {
            try {
                obj_ref root = page_tree_root(doc);
                auto same = [&](object* page) { return is_object(page, number, generation); };
                page_walk<decltype(same)> w{doc, same, {}, 0, k_short_walk};
                if (!w.walk(root.get(), 0)) return QUENZ_PDF_E_NOT_FOUND;
                *index = w.before;
                return QUENZ_PDF_OK;
            } catch (const walk_too_long&) {
                pages = current_index(doc);
            } catch (...) {
                return exception_code();
            }
        }
        if (pages && pages->serves_walks())
            return pages->find(number, generation, index) ? QUENZ_PDF_OK : QUENZ_PDF_E_NOT_FOUND;
    }
    return first_page_where(
        doc, [&](object* page) { return is_object(page, number, generation); }, index);
}

int document_annotation_page(document* doc, uint64_t number, uint32_t generation, uint32_t* index) noexcept {
    return first_page_where(
        doc,
        [&](object* page) {
            // Pages are passed as the walk met them: read this one now.
            if (is_reference(page)) check(resolve_reference(doc, page));
            obj_ref annots;
            uint32_t n = 0;
            if (dictionary_get_value(doc, page, "Annots", annots.out()) < 0 ||
                object_get_array_size(annots.get(), &n) < 0)
                return false;
            for (uint32_t i = 0; i < n; ++i) {
                obj_ref annotation;
                if (object_get_array_element(doc, annots.get(), i, annotation.out()) == 0 &&
                    is_object(annotation.get(), number, generation))
                    return true;
            }
            return false;
        },
        index);
}

}  // namespace quenz::pdf

using namespace quenz::pdf;

namespace quenz::pdf {

int file_get_page_count(QuenzPdfFile_st* file) {
    if (!file) return -1;
    uint32_t count = 0;
    int result = -1;
    // Any failure to read the tree counts as -1.
    const int rc = code_of([&] {
        obj_ref pages = page_tree_root(file);
        count = page_tree_count(file, pages.get());
        return QUENZ_PDF_OK;
    });
    if (rc < 0 || !narrow_into(count, &result)) return -1;
    return result;
}

int file_get_page(QuenzPdfFile_st* file, uint32_t index, QuenzPdfPage_st** page) {
    if (!file || !page) return QUENZ_PDF_E_ARGUMENT;
    obj_ref found = find_page(file, index);
    QuenzPdfPage_st* p = new_page(found.get(), index);
    if (!p) throw pdf_error(QUENZ_PDF_E_NO_MEMORY);
    *page = p;
    return QUENZ_PDF_OK;
}

QuenzPdfPage_st* file_new_page_object(QuenzPdfFile_st* file, QuenzPdfObject_st* pageDictionary,
                                      uint32_t number) {
    if (!file || !pageDictionary) return nullptr;
    if (number == 0xFFFFFFFFu) {
        uint64_t n = 0;
        uint32_t g = 0;
        if (get_object_number(pageDictionary, &n, &g) < 0) return nullptr;
        if (document_page_index(file, n, g, &number) < 0) return nullptr;
    }
    return new_page(pageDictionary, number);
}

QuenzPdfPage_st* page_dup(QuenzPdfPage_st* page) {
    return page ? new_page(page->dict, page->number) : nullptr;
}

int free_page(QuenzPdfPage_st* page) {
    if (!page) return QUENZ_PDF_OK;
    release(page->dict);
    lib_free(page);
    return QUENZ_PDF_OK;
}

QuenzPdfObject_st* page_get_object(QuenzPdfPage_st* page) {
    return page ? dup(page->dict) : nullptr;
}

uint32_t page_get_page_no(QuenzPdfPage_st* page) {
    return page ? page->number : 0xFFFFFFFFu;
}

int page_get_rotate(QuenzPdfFile_st* file, QuenzPdfObject_st* pageDictionary, int64_t* rotate) {
    if (!file || !pageDictionary || !rotate) return QUENZ_PDF_E_ARGUMENT;
    node_set seen;
    obj_ref node(dup(pageDictionary));
    for (unsigned depth = 0; depth < limits::max_page_tree_depth; ++depth) {
        // A Parent chain that comes back to a node cannot be read.
        if (!seen.insert(page_tree_node(node.get())).second) return QUENZ_PDF_E_UNRESOLVED;
        if (obj_ref value = entry_or_none(file, node.get(), "Rotate"))
            return object_get_integer(value.get(), rotate);
        obj_ref parent = entry_or_none(file, node.get(), "Parent");
        if (!parent) {
            *rotate = 0;
            return QUENZ_PDF_OK;
        }
        node = std::move(parent);
    }
    return QUENZ_PDF_E_UNRESOLVED;
}

}  // namespace quenz::pdf
