// The object the document view sends its page requests to. A request is
// posted as a queued call and rendered when the GUI thread's event loop
// reaches it; the answer is a signal carrying the picture and the request's
// identifier, also when the picture is null.
#ifndef QUENZ_APP_SEAL_CLIENT_RENDERTASK_H
#define QUENZ_APP_SEAL_CLIENT_RENDERTASK_H

#include <QMutex>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <memory>

class SealDocument;

class RenderTask : public QObject {
    Q_OBJECT
public:
    // No parent, no document.
    RenderTask();
    ~RenderTask() override;

    // Shares `document`, replacing any earlier one.
    void set_document(std::shared_ptr<SealDocument>& document);

public slots:
    // Renders page `pageIndex` (0-based) at `imageSize` pixels and answers
    // with page_rendered_callback. Without a document nothing is answered.
    void request_page(quint64 requestId, QSize imageSize, int pageIndex);

signals:
    void page_rendered_callback(int pageIndex, QSize imageSize, const QPixmap& image, quint64 requestId);

private:
    std::shared_ptr<SealDocument> m_document;
    QMutex m_mutex;  // one request at a time
};

#endif
