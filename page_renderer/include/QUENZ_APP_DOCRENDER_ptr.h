/*
 * C++ owners for the page renderer's handles and buffers, so callers hold
 * them in std::unique_ptr / std::shared_ptr and never free by hand.
 *
 *   quenz_app_docrender_ptr::doc_ptr doc(QuenzAppDocRenderNewDoc(0));
 *   quenz_app_docrender_ptr::page_ptr page(QuenzAppDocRenderGetPage(doc.get(), 0));
 *
 * A page must be released before its document: declare the page owner after
 * the document owner in the same scope.
 */
#ifndef QUENZ_APP_DOCRENDER_PTR_H
#define QUENZ_APP_DOCRENDER_PTR_H

#include <memory>

#include "QUENZ_APP_DOCRENDER.h"

namespace quenz_app_docrender_ptr {

template <auto F>
struct free_with {
    template <class T>
    void operator()(T* p) const noexcept {
        F(p);
    }
};

using doc_ptr = std::unique_ptr<QUENZ_APP_DOCRENDER_DOC_st, free_with<QuenzAppDocRenderFreeDoc>>;
using page_ptr = std::unique_ptr<QUENZ_APP_DOCRENDER_PAGE_st, free_with<QuenzAppDocRenderFreePage>>;
using bitmap_ptr = std::unique_ptr<QUENZ_APP_DOCRENDER_BITMAP_st, free_with<QuenzAppDocRenderFreeBitMap>>;
using buffer_ptr = std::unique_ptr<unsigned char, free_with<QuenzAppDocRenderFreeMemory>>;

}  // namespace quenz_app_docrender_ptr

#endif
