// The interactive form's field tree, measured before PDFium's form
// environment is given the document.
//
// PDFium loads the form by walking the field tree from the AcroForm's
// Fields down through every Kids array, once per path to a field, under
// the renderer's process-wide lock; as it loads each page it walks the
// same way from every widget the page's Annots list. A few KB of document
// whose every level lists its child twice reach one field through
// 2^depth paths: loading its form takes exponential time and every other
// rendering of the process waits. So the tree is first walked by the
// suite's PDF library with a visited set (a field met again counts the
// paths below it without being walked again) and a depth limit, and the
// form environment is started only when the walk stays within the bounds
// below.
//
// PDFium reads damaged objects leniently (stray bytes, an array or
// dictionary left open, a missing endobj, a cross-reference entry of
// another offset or generation) and walks on below them; the library
// refuses them. The walk cannot count what lies below an object it cannot
// read, so such a tree is not vouched for: its pages are drawn without
// their form fields, as those of a tree past the bound.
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
};

// The PDF library's walk of the field tree of `file` (the suite's PDF
// library's reading of the document whose bytes `graph` read), from the
// AcroForm's Fields and from the widgets of every page, beside the bytes'
// reading (see check_field_tree).
field_tree_bound walk_field_tree(QuenzPdfFile_st* file, const kids_graph& graph, int page_count);

// Walks the field tree of the document in `bytes` (opened with `password`,
// which may be null), from the AcroForm's Fields and from the widgets of
// every page. A document without fields or widgets is within the bound;
// one whose catalog, page tree or field tree the PDF library cannot read
// is not, as the walk cannot vouch for it; nor is one in which the
// library finds another number of pages than `page_count`, the number
// PDFium found (-1: not known).
field_tree_bound check_field_tree(const unsigned char* bytes, std::uint64_t size, const char* password,
                                  int page_count = -1);

}  // namespace quenz_app_docrender

#endif
