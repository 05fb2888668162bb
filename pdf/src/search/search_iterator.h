// The keyword search iterator: it walks the pages in document order from a
// start page and each page's content streams in turn, and leaves the
// matching inside one content stream to the newest search-text handler.
//
// Every walk is bounded: the pages visited are remembered, so a page tree
// that leads back to a page already searched fails with -1 instead of
// searching for ever, and Parent and Kids walks keep the page tree's depth
// limit and the nodes they have been through.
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

    QuenzPdfSearchTextIterator_st() = default;
    QuenzPdfSearchTextIterator_st(const QuenzPdfSearchTextIterator_st&) = delete;
    QuenzPdfSearchTextIterator_st& operator=(const QuenzPdfSearchTextIterator_st&) = delete;
    ~QuenzPdfSearchTextIterator_st();
};

namespace quenz::pdf {

using search_iterator = QuenzPdfSearchTextIterator_st;

// Starts a search at the 0-based page. Throws pdf_error: -76 for a keyword
// that is not UTF-8, the page lookup's code, -4 (memory, no handler, no
// handler context), -1 when the start page cannot be set up.
search_iterator* search_iterator_new(QuenzPdfFile_st* doc, uint32_t page, const char* keyword,
                                     uint32_t flags);

// Advances to the next match: true when found, false at the end of the
// document. Throws pdf_error with the page walk's or the handler's code.
bool search_iterator_next(QuenzPdfFile_st* doc, search_iterator* iterator);

// The current match's page and rectangle texts through the handler: its
// answer. Throws pdf_error: -127, -128.
int search_iterator_result(search_iterator* iterator, QuenzPdfPage_st** page, char** x1, char** y1, char** x2,
                           char** y2);

void search_iterator_free(search_iterator* iterator) noexcept;

}  // namespace quenz::pdf
