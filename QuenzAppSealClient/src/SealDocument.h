// The open document as the page renderer holds it: page count, page sizes
// in page units (whole PDF points) and whole-page pictures at an exact pixel
// size. Shared by the main window while it loads, then by the document view
// and its render task.
#ifndef QUENZ_APP_SEAL_CLIENT_SEALDOCUMENT_H
#define QUENZ_APP_SEAL_CLIENT_SEALDOCUMENT_H

#include <QMutex>
#include <QPixmap>
#include <QSize>
#include <memory>

#include "QUENZ_APP_DOCRENDER.h"

class SealDocument {
public:
    // An empty document: page count 0.
    SealDocument() = default;

    SealDocument(const SealDocument&) = delete;
    SealDocument& operator=(const SealDocument&) = delete;

    // Adopts a loaded renderer document (shared with the caller) when its
    // page count can be read; otherwise logs the renderer's code and keeps
    // what it had.
    void set_sealHandle(std::shared_ptr<QUENZ_APP_DOCRENDER_DOC_st>& handle);

    int get_pageCount();
    // Width and height of page `pageIndex` (0-based) in page units;
    // QSize(-1, -1) on any failure.
    QSize get_pageSize(int pageIndex);
    // The whole page drawn into a picture of exactly `size` pixels, opaque,
    // on white; a null picture on any failure.
    QPixmap get_page_image(int pageIndex, QSize size);

private:
    int m_pageCount = 0;
    std::shared_ptr<QUENZ_APP_DOCRENDER_DOC_st> m_sealHandle;
    QMutex m_mutex;  // one rendering at a time
};

#endif
