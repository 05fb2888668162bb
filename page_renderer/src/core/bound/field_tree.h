// The interactive form's field tree, measured before PDFium's form
// environment is given the document.
//
// PDFium loads the form by walking the field tree from the AcroForm's
// Fields down through every Kids array, once per path to a field, under
// the renderer's process-wide lock; as it loads each page it walks the
// same way from every widget the page's Annots list. It keeps no visited
// set: a field met again is walked again, and a loop is walked round down
// to its depth limit of 32 levels. A few KB of document whose every level
// lists its child twice reach one field through 2^depth paths: loading
// its form takes exponential time and every other rendering of the
// process waits. So the form environment is started only when the tree is
// known to stay within the bounds below.
//
// What bounds PDFium's walk is the bytes' own reading (kids_graph.h):
// every definition of every object, read as leniently as any reader reads
// it, those in object streams too. Where its count from every Fields and
// Annots array stays within the bound and meets no loop, PDFium walks no
// more, whichever objects it takes, damaged ones included: the form is
// loaded even where the suite's PDF library cannot read a field, a page or
// the whole document, or counts other pages than PDFium. Where that count
// cannot bound the walk (past the bound, a loop, an object stream neither
// the bytes nor the library give), the pages are drawn without their form
// fields. The library's own walk of the tree, with a visited set, runs
// beside it where the library reads the document, and what it counts past
// the bound is refused too.
#ifndef QUENZ_APP_DOCRENDER_FIELD_TREE_H
#define QUENZ_APP_DOCRENDER_FIELD_TREE_H

#include <cstdint>
#include <string>

#include "kids_graph.h"
#include "quenz_pdf.h"

namespace quenz_app_docrender {

// Levels of Kids below a Fields entry (PDFium itself stops at 32).
constexpr int kMaxFieldTreeDepth = 32;
// Paths from the Fields array to the fields, which is what loading the
// form costs.
constexpr std::uint64_t kMaxFieldTreePaths = std::uint64_t{1} << 18;
// Distinct fields walked.
constexpr std::uint64_t kMaxFieldTreeNodes = std::uint64_t{1} << 20;

struct field_tree_bound {
    bool within = true;
    std::string reason;  // why not, for the log
    // Not within because the walk could not measure the tree (the library
    // cannot read a part of it, or finds other pages than PDFium, or the
    // tree goes on below PDFium's depth limit): no count past the bound.
    bool unread = false;
};

// The PDF library's walk of the field tree of `file` (the suite's PDF
// library's reading of the document whose bytes `graph` read), from the
// AcroForm's Fields and from the widgets of every page of the
// `page_count` (-1: not known) PDFium counts.
field_tree_bound walk_field_tree(QuenzPdfFile_st* file, const kids_graph& graph, int page_count);

// Whether loading the form of the document in `bytes` (opened with
// `password`, which may be null) stays within the bounds above, as
// document_walk::fields answers it. A document without fields or widgets
// is within them.
field_tree_bound check_field_tree(const unsigned char* bytes, std::uint64_t size, const char* password,
                                  int page_count = -1);

}  // namespace quenz_app_docrender

#endif
