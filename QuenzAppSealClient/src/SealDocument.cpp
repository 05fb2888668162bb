/*
 * Wraps a document of the C page renderer and turns its pages into Qt pictures. A handle is
 * adopted first, together with its page count, which then bounds each page index. A picture passes
 * from page to bitmap to BMP bytes in memory to QPixmap, with the mutex held throughout, and each
 * renderer object sits in an owning pointer so that early returns free it. Failures are logged and
 * returned as an invalid size or null picture.
 */
#include "SealDocument.h"

#include <QMutexLocker>
#include <limits>

#include "QUENZ_APP_DOCRENDER_ptr.h"
#include "free_memory.h"
#include "qvlog.h"

using quenz_app_docrender_ptr::bitmap_ptr;
using quenz_app_docrender_ptr::buffer_ptr;
using quenz_app_docrender_ptr::page_ptr;

// The count is read before either member changes, so a failure leaves the old handle with its own
// count and the two never disagree.
void SealDocument::set_sealHandle(std::shared_ptr<QUENZ_APP_DOCRENDER_DOC_st>& handle) {
    int count = 0;
    const int rv = QuenzAppDocRenderGetPageCount(handle.get(), &count);
    if (rv != QUENZ_APP_DOCRENDER_OK) {
        QVLOG_ERROR("QuenzAppDocRenderGetPageCount fail, rv: %d.", rv);
        return;
    }
    m_pageCount = count;
    m_sealHandle = handle;
}

int SealDocument::get_pageCount() {
    return m_pageCount;
}

QSize SealDocument::get_pageSize(int pageIndex) {
    // Also covers the empty document: with a page count of 0 each index is refused, so the null
    // handle never reaches the renderer.
    if (pageIndex < 0 || pageIndex >= m_pageCount) {
        QVLOG_ERROR("out of range get_pageSize m_pageCount=%d pageIndex=%d", m_pageCount, pageIndex);
        return QSize(-1, -1);
    }
    page_ptr page(QuenzAppDocRenderGetPage(m_sealHandle.get(), pageIndex));
    if (!page) {
        QVLOG_ERROR("QuenzAppDocRenderGetPage fail, rv: %d.", QuenzAppDocRenderGetLastError());
        return QSize(-1, -1);
    }
    int width = 0;
    int rv = QuenzAppDocRenderPageGetWidth(page.get(), &width);
    if (rv != QUENZ_APP_DOCRENDER_OK) {
        QVLOG_ERROR("QuenzAppDocRenderPageGetWidth fail, rv: %d.", rv);
        return QSize(-1, -1);
    }
    int height = 0;
    rv = QuenzAppDocRenderPageGetHeight(page.get(), &height);
    if (rv != QUENZ_APP_DOCRENDER_OK) {
        QVLOG_ERROR("QuenzAppDocRenderPageGetHeight fail, rv: %d.", rv);
        return QSize(-1, -1);
    }
    return QSize(width, height);
}

QPixmap SealDocument::get_page_image(int pageIndex, QSize size) {
    QMutexLocker lock(&m_mutex);
    QVLOG_DEBUG("get_page_image");
    if (pageIndex < 0 || pageIndex >= m_pageCount) {
        QVLOG_ERROR("out of range get_page_image m_pageCount=%d pageIndex=%d", m_pageCount, pageIndex);
        return QPixmap();
    }
    // Declared in the order they are made, so they are freed the other way
    // round (buffer, bitmap, page) before the lock is released.
    page_ptr page(QuenzAppDocRenderGetPage(m_sealHandle.get(), pageIndex));
    QVLOG_DEBUG("get_page_image  QuenzAppDocRenderGetPage");
    if (!page) {
        QVLOG_ERROR("QuenzAppDocRenderGetPage fail, rv: %d.", QuenzAppDocRenderGetLastError());
        return QPixmap();
    }
    // The region from the page's top-left corner at the requested size, no
    // alpha channel, on opaque white.
    bitmap_ptr bitmap(
        QuenzAppDocRenderGetBitMap(page.get(), 0, 0, size.width(), size.height(), 0, 0xFFFFFFFFul));
    if (!bitmap) {
        QVLOG_ERROR("QuenzAppDocRenderGetBitMap fail, rv: %d.", QuenzAppDocRenderGetLastError());
        return QPixmap();
    }
    unsigned char* bytes = nullptr;
    unsigned long length = 0;
    const int rv =
        QuenzAppDocRenderBitMapGetBuffer(bitmap.get(), QUENZ_APP_DOCRENDER_FORMAT_BMP, &bytes, &length);
    // Takes ownership before rv is checked, so bytes handed out by a failing call are freed too.
    buffer_ptr buffer(bytes);
    QVLOG_DEBUG("get_page_image  QuenzAppDocRenderBitMapGetBuffer");
    if (rv != QUENZ_APP_DOCRENDER_OK) {
        QVLOG_ERROR("QuenzAppDocRenderBitMapGetBuffer fail, rv: %d.", rv);
        return QPixmap();
    }
    QPixmap image;
    // loadFromData takes a uint length. Without the first test, a length of 4294967296 would be
    // cut to 0 by the cast.
    if (length > static_cast<unsigned long>(std::numeric_limits<uint>::max()) ||
        !image.loadFromData(buffer.get(), static_cast<uint>(length))) {
        QVLOG_ERROR("Unable to load QPixmap from given bytes.");
        return QPixmap();
    }
    QVLOG_DEBUG("get_page_image  end");
    // The buffers freed by the rendering go back to the system once the
    // page, its bitmap and the encoded picture are gone.
    buffer.reset();
    // Left to their destructors, these would be freed only after the memory had been given back.
    bitmap.reset();
    page.reset();
    give_back_free_memory();
    return image;
}
