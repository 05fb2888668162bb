// A page of a pdfium_doc, held open in the document's worker: its size and
// rotation as the worker measured them, and its drawings.
#ifndef QUENZ_APP_DOCRENDER_PDFIUM_PAGE_H
#define QUENZ_APP_DOCRENDER_PDFIUM_PAGE_H

#include <memory>

#include "../client/worker_client.h"
#include "page.h"
#include "pixel_pool.h"

namespace quenz_app_docrender {

class pdfium_page : public page {
public:
    pdfium_page(std::shared_ptr<worker_client> client, std::shared_ptr<pixel_pool> pixels,
                const worker_page_ref& opened);
    // Lets the worker close the page.
    ~pdfium_page() override;

    bitmap* get_bitmap(int x, int y, int width, int height, int alpha, unsigned long color,
                       int* code) override;

private:
    std::shared_ptr<worker_client> client_;
    std::shared_ptr<pixel_pool> pixels_;
    worker_page_ref opened_;
};

}  // namespace quenz_app_docrender

#endif
