// A PDF document rendered by PDFium in its own worker process
// (client/worker_client.h): loaded there once, with a form-fill
// environment so that form fields (signature appearances among them) are
// drawn, and asked for its pages.
#ifndef QUENZ_APP_DOCRENDER_PDFIUM_DOC_H
#define QUENZ_APP_DOCRENDER_PDFIUM_DOC_H

#include <atomic>
#include <memory>

#include "../client/worker_client.h"
#include "doc.h"
#include "pixel_pool.h"

namespace quenz_app_docrender {

class pdfium_doc : public doc {
public:
    pdfium_doc();
    // Ends the worker; pages still held fail from then on.
    ~pdfium_doc() override;

    // Refuses a second load once a load has succeeded, and a load while
    // another thread's is under way: of two threads loading one document
    // at once, one loads it.
    bool load(const unsigned char* bytes, unsigned long size, const char* password) override;
    page* get_page(int index, int* code) override;

    bool is_loaded() const { return state_.load(std::memory_order_acquire) == ready; }

private:
    enum load_state { empty, loading, ready };
    // Taken by one load at a time; `client_` is set before it reads
    // ready, and not changed after.
    std::atomic<load_state> state_{empty};
    // Shared with the document's pages, which call the same worker and
    // draw into the same files.
    std::shared_ptr<worker_client> client_;
    std::shared_ptr<pixel_pool> pixels_ = std::make_shared<pixel_pool>();
};

}  // namespace quenz_app_docrender

#endif
