#include "RenderTask.h"

#include <QMutexLocker>

#include "SealDocument.h"
#include "busy_cursor.h"

RenderTask::RenderTask() : QObject(nullptr) {}

RenderTask::~RenderTask() = default;

void RenderTask::set_document(std::shared_ptr<SealDocument>& document) {
    QMutexLocker lock(&m_mutex);
    m_document = document;
}

void RenderTask::request_page(quint64 requestId, QSize imageSize, int pageIndex) {
    QPixmap image;
    {
        QMutexLocker lock(&m_mutex);
        if (!m_document) return;
        // A page of large pictures renders for a while in this thread.
        const busy_cursor busy;
        image = m_document->get_page_image(pageIndex, imageSize);
    }
    // Emitted after the lock is released: the receiver runs directly in this
    // thread and may well post or make the next request.
    emit page_rendered_callback(pageIndex, imageSize, image, requestId);
}
