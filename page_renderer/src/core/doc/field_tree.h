// The interactive form's field tree, measured before PDFium's form
// environment is given the document.
//
// PDFium loads the form by walking the field tree from the AcroForm's
// Fields down through every Kids array, once per path to a field, under
// the renderer's process-wide lock. A few KB of document whose every level
// lists its child twice reach one field through 2^depth paths: loading
// its form takes exponential time and every other rendering of the
// process waits. So the tree is first walked by the suite's PDF library
// with a visited set (a field met again counts the paths below it without
// being walked again) and a depth limit, and the form environment is
// started only when the walk stays within the bounds below.
#ifndef QUENZ_APP_DOCRENDER_FIELD_TREE_H
#define QUENZ_APP_DOCRENDER_FIELD_TREE_H

#include <cstdint>
#include <string>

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

// Walks the field tree of the document in `bytes` (opened with `password`,
// which may be null). A document without an AcroForm is within the bound;
// one whose catalog or field tree the PDF library cannot read is not, as
// the walk cannot vouch for it.
field_tree_bound check_field_tree(const unsigned char* bytes, std::uint64_t size, const char* password);

}  // namespace quenz_app_docrender

#endif
