// The keyword search iterator: it walks the pages in document order from a
// start page and each page's content streams in turn, and leaves the
// matching inside one content stream to the newest search-text handler.
//
// Every walk is bounded: the pages visited are remembered, so a page tree
// that leads back to a page already searched fails with -161 instead of
// searching for ever, and Parent and Kids walks keep the page tree's depth
// limit and the nodes they have been through.
//
// A page that cannot be searched (its content cannot be decoded or read,
// it is listed a second time, its Parent does not list it) fails the
// advance that reaches it, and the iterator keeps the page's number and
// goes on past it at the next advance: from the page's place in the tree
// when the page was placed there, else from the next page by number
// through the page index (where the tree's Counts allow one). The matches
// found before stay valid. Running out of memory, or a tree the search
// cannot go on in, ends the search.
#pragma once

#include <cstdint>
#include <unordered_set>

#include "core/allocator.h"
#include "object/object.h"
#include "registry/registries.h"

struct QuenzPdfSearchTextIterator_st {
    using node_set = std::unordered_set<const quenz::pdf::object*, std::hash<const quenz::pdf::object*>,
                                        std::equal_to<const quenz::pdf::object*>,
                                        quenz::pdf::hook_allocator<const quenz::pdf::object*>>;

    quenz::pdf::object* kids = nullptr;  // counted: Kids of the current page's parent
    uint32_t kid_position = 0xFFFFFFFFu;
    quenz::pdf::object* page = nullptr;  // counted
    uint32_t page_number = 0xFFFFFFFFu;
    quenz::pdf::object* contents = nullptr;  // counted: Contents when it is an array
    uint32_t content_position = 0xFFFFFFFFu;
    quenz::pdf::object* content = nullptr;  // counted: the content stream being searched
    void* context = nullptr;
    quenz::pdf::search_registry::record* handler = nullptr;  // one registry reference
    uint32_t started = 0;
    uint32_t flags = 0;
    node_set visited_pages;

    // How the next advance begins: where this one stopped, past the page
    // that failed (from its place in the tree, or by number), or not at
    // all (the end, or a failure the search cannot go on after).
    enum class resume { here, past_placed_page, by_number, finished };
    resume next_step = resume::here;
    bool content_ready = false;     // the handler took the current content stream
    uint32_t trying = 0xFFFFFFFFu;  // the page being set up or searched
    bool placed = false;            // that page has its place in the tree
    int deferred = 0;               // the start page's content failure, for the first advance
    int failure = 0;                // of the last advance (0: it did not fail)
    uint32_t failed_page = 0xFFFFFFFFu;

    QuenzPdfSearchTextIterator_st() = default;
    QuenzPdfSearchTextIterator_st(const QuenzPdfSearchTextIterator_st&) = delete;
    QuenzPdfSearchTextIterator_st& operator=(const QuenzPdfSearchTextIterator_st&) = delete;
    ~QuenzPdfSearchTextIterator_st();
};

namespace quenz::pdf {

using search_iterator = QuenzPdfSearchTextIterator_st;

// Starts a search at the 0-based page. Throws pdf_error: -76 for a keyword
// that is not UTF-8, the page lookup's code, -4 (memory, no handler, no
// handler context), -1 when the start page cannot be placed in the tree or
// its Contents is neither a stream nor an array. A failure of the start
// page's content is answered by the first advance, as any page's is.
search_iterator* search_iterator_new(QuenzPdfFile_st* doc, uint32_t page, const char* keyword,
                                     uint32_t flags);

// Advances to the next match: true when found, false at the end of the
// document. Throws pdf_error with the page walk's or the handler's code;
// the next call then goes on past the page that failed where it can.
bool search_iterator_next(QuenzPdfFile_st* doc, search_iterator* iterator);

// The 0-based number of the page the last advance failed on. Throws
// pdf_error: -127, -128, -26 when the last advance did not fail.
uint32_t search_iterator_failed_page(const search_iterator* iterator);

// The current match's page and rectangle texts through the handler: its
// answer. Throws pdf_error: -127, -128.
int search_iterator_result(search_iterator* iterator, QuenzPdfPage_st** page, char** x1, char** y1, char** x2,
                           char** y2);

void search_iterator_free(search_iterator* iterator) noexcept;

}  // namespace quenz::pdf
