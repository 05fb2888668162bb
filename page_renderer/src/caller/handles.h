// The one place where the exported opaque handles meet the objects behind
// them. A document or page handle is the address of its base-class object;
// an image handle the address of its bitmap; the environment handle the
// address of the singleton.
#ifndef QUENZ_APP_DOCRENDER_HANDLES_H
#define QUENZ_APP_DOCRENDER_HANDLES_H

#include "QUENZ_APP_DOCRENDER.h"
#include "doc/bitmap.h"
#include "doc/doc.h"
#include "doc/page.h"
#include "environment.h"

namespace quenz_app_docrender {

inline doc* doc_of(QUENZ_APP_DOCRENDER_DOC_st* h) {
    return reinterpret_cast<doc*>(h);
}
inline page* page_of(QUENZ_APP_DOCRENDER_PAGE_st* h) {
    return reinterpret_cast<page*>(h);
}
inline bitmap* bitmap_of(QUENZ_APP_DOCRENDER_BITMAP_st* h) {
    return reinterpret_cast<bitmap*>(h);
}

inline QUENZ_APP_DOCRENDER_DOC_st* handle_of(doc* d) {
    return reinterpret_cast<QUENZ_APP_DOCRENDER_DOC_st*>(d);
}
inline QUENZ_APP_DOCRENDER_PAGE_st* handle_of(page* p) {
    return reinterpret_cast<QUENZ_APP_DOCRENDER_PAGE_st*>(p);
}
inline QUENZ_APP_DOCRENDER_BITMAP_st* handle_of(bitmap* b) {
    return reinterpret_cast<QUENZ_APP_DOCRENDER_BITMAP_st*>(b);
}
inline QUENZ_APP_DOCRENDER_ENV_st* handle_of(environment* e) {
    return reinterpret_cast<QUENZ_APP_DOCRENDER_ENV_st*>(e);
}

}  // namespace quenz_app_docrender

#endif
