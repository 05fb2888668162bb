// The pages of a document in order, read from its page tree in one walk
// and kept: a page by its index and the index of a page are then found
// without walking the tree again, so visiting every page is linear.
//
// The index stands in for the walks of pages.cpp only where it gives the
// same answers. Finding a page by index follows the Counts of the Pages
// nodes; the index serves it when every Count matches the pages below its
// node. Finding the index of a page counts every page before it; the index
// serves that when, besides, no node is met twice and every kid is a Page
// or a Pages node. A tree that loops, cannot be read or is deeper than the
// walks go is never indexed. Otherwise the walks answer as they always did.
//
// It holds while the document's objects are those it was built from: it is
// dropped when the document is cleared, and rebuilt when a caller changed
// any dictionary or array since (object_edits()).
#pragma once

#include <cstdint>

#include "core/allocator.h"
#include "object/object.h"

namespace quenz::pdf {

// Shared with the walks: the catalog's Pages (throws -35 without a
// catalog), a node's Count reduced to 32 bits, and the dictionary a tree
// handle stands for (nodes are told apart by it: every reference to a
// number shares one object).
obj_ref page_tree_root(QuenzPdfFile_st* doc);
uint32_t page_tree_count(QuenzPdfFile_st* doc, object* node);
const object* page_tree_node(object* handle) noexcept;

// The index-th kid of a Pages node's Kids array and what it is by its
// /Type, throwing as reading the kid and that entry throws. A kid no
// lookup has read yet is not read for it where its bytes tell
// (document_peek_type): walking past thousands of pages builds none of
// them, and a page's handle is then its unread reference. A Pages node is
// always read (its Count and Kids are wanted), and so is any kid whose
// bytes do not tell.
enum class tree_kid { page, pages, other };
struct kid_entry {
    obj_ref kid;
    tree_kid kind;
};
kid_entry page_tree_kid(QuenzPdfFile_st* doc, object* kids, uint32_t index);

// The page at `index` in the order of the Count-guided search, from the
// page index (built now when missing or out of date): null when the index
// does not serve that search (document/pages.cpp). Throws -33 past the
// last page. A lookup costs the same however many are made, so a caller
// may go through the pages one by one from the tree's root.
obj_ref indexed_page(QuenzPdfFile_st* doc, uint32_t index);

class page_index {
public:
    // Reads the tree of the document's catalog (never throws: a tree that
    // cannot be indexed, or no memory, gives an index that serves nothing).
    static page_index* build(QuenzPdfFile_st* doc) noexcept;
    static void free(page_index* index) noexcept;

    // Whether the index answers for the Count-guided search, and for the
    // walk that counts the pages before a page.
    bool serves_lookup_by_index() const noexcept { return counted_; }
    bool serves_walks() const noexcept { return counted_ && plain_; }
    bool current() const noexcept { return edits_ == object_edits(); }

    // At most limits::max_indexed_pages.
    uint32_t size() const noexcept { return static_cast<uint32_t>(pages_.size()); }
    // The page's handle as its parent's Kids holds it (not counted), not
    // necessarily read yet: resolve it before reading the page.
    object* page(uint32_t i) const noexcept { return pages_[i]; }
    // The first index of the page with this number and generation.
    bool find(uint64_t number, uint32_t generation, uint32_t* index) const noexcept;

    page_index() = default;  // made by build()
    ~page_index();
    page_index(const page_index&) = delete;
    page_index& operator=(const page_index&) = delete;

private:
    struct numbered {
        uint64_t number;
        uint32_t generation;
        uint32_t index;
    };
    uint32_t walk(QuenzPdfFile_st* doc, object* node, unsigned depth);

    uint64_t edits_ = 0;
    bool counted_ = false;
    bool plain_ = true;
    pdf_vector<object*> pages_;        // counted
    pdf_vector<numbered> numbers_;     // sorted
    pdf_vector<const object*> path_;   // the Pages nodes from the root to the one being read
    pdf_vector<const object*> nodes_;  // every Pages node met
};

}  // namespace quenz::pdf
