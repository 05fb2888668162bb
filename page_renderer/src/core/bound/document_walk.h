// What is read of a document before PDFium is given it: the page tree's
// bound (kids_graph.h) and, once PDFium has counted the pages, the field
// tree's (field_tree.h).
#ifndef QUENZ_APP_DOCRENDER_DOCUMENT_WALK_H
#define QUENZ_APP_DOCRENDER_DOCUMENT_WALK_H

#include <cstdint>
#include <string>

#include "field_tree.h"
#include "kids_graph.h"
#include "quenz_pdf_scopers.h"

namespace quenz_app_docrender {

// A document measured before PDFium is given it, and again before its
// form is: read by the suite's PDF library (opened with `password`, which
// may be null) and, for what any reader may take of them, from its bytes
// (kids_graph.h). The bytes are the caller's, kept until it is gone.
class document_walk {
public:
    document_walk(const unsigned char* bytes, std::uint64_t size, const char* password);
    ~document_walk();
    document_walk(const document_walk&) = delete;
    document_walk& operator=(const document_walk&) = delete;

    // Whether PDFium may load the document: counting its pages walks no
    // more than kMaxPageTreePaths paths, whichever objects it reads.
    field_tree_bound pages() const;
    // Whether PDFium's form loading stays within the bounds below (see
    // check_field_tree).
    field_tree_bound fields(int page_count);

private:
    void add_object_stream(std::size_t index, const std::string* decrypted);

    kids_graph graph_;
    quenz::pdf::file_ptr file_;  // null when the library cannot read the document
    bool opened_ = true;         // false: the password is known not to open the document
};

}  // namespace quenz_app_docrender

#endif
