// A document the renderer can page through. The PDF implementation is
// pdfium_doc; the base leaves room for a second document type.
#ifndef QUENZ_APP_DOCRENDER_DOC_H
#define QUENZ_APP_DOCRENDER_DOC_H

#include <atomic>
#include <list>

namespace quenz_app_docrender {

class page;

class doc {
public:
    doc() = default;
    virtual ~doc();
    doc(const doc&) = delete;
    doc& operator=(const doc&) = delete;

    // Loads the document from `size` bytes (copied). `password` may be null.
    // False when the bytes or password are refused; a failed load leaves the
    // document empty, so it may be tried again.
    virtual bool load(const unsigned char* bytes, unsigned long size, const char* password) = 0;
    // A new page object for a 0-based index (owned by the caller), or null
    // with the result code of the failure in `code`.
    virtual page* get_page(int index, int* code) = 0;

    int get_type() const { return type_; }
    void set_type(int type) { type_ = type; }
    int get_page_count() const { return page_count_.load(std::memory_order_relaxed); }
    void set_page_count(int count) { page_count_.store(count, std::memory_order_relaxed); }

    // Whether `type` is a document type this library knows (0 PDF, 1 known
    // but not implemented).
    static bool is_doc_support_type(int type);

private:
    int type_ = 0;
    // Pages are not cached: every request makes a new page object. Kept so a
    // document type with expensive pages could hold them.
    std::list<page*> pages_;
    // Read by any thread, while another may load the document.
    std::atomic<int> page_count_{0};
};

}  // namespace quenz_app_docrender

#endif
