/*
 * Loads a PDF through the page renderer and drives a view with synthetic events on the GUI thread.
 * A caller shows the loaded document in a view, runs wait_rendered, then passes a grabbed viewport
 * to find_colour; the point found feeds move_pointer and click.
 */
#include "docview_driver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>

#include "QUENZ_APP_DOCRENDER.h"

namespace docview_driver {

std::shared_ptr<SealDocument> load_document(const QByteArray& bytes, QString* error) {
    auto fail = [&](int code) {
        if (error != nullptr)
            *error = QString::fromUtf8(QuenzAppDocRenderGetErrorMessage(code)) + QStringLiteral(" (") +
                     QString::number(code) + QStringLiteral(")");
        return std::shared_ptr<SealDocument>();
    };
    // The deleter releases the renderer's document on the refused load below too; on success the
    // SealDocument is given this shared handle.
    std::shared_ptr<QUENZ_APP_DOCRENDER_DOC_st> handle(QuenzAppDocRenderNewDoc(QUENZ_APP_DOCRENDER_DOC_PDF),
                                                       QuenzAppDocRenderFreeDoc);
    if (!handle) return fail(QuenzAppDocRenderGetLastError());
    const int rv =
        QuenzAppDocRenderLoadDoc(handle.get(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                                 static_cast<unsigned long>(bytes.size()), nullptr);
    if (rv != QUENZ_APP_DOCRENDER_OK) return fail(rv);
    auto document = std::make_shared<SealDocument>();
    document->set_sealHandle(handle);
    return document;
}

bool wait_rendered(QSealDocView& view, int timeout_ms) {
    // This only queues a repaint, which is painted once events are processed.
    view.viewport()->update();
    QDeadlineTimer deadline(timeout_ms);
    // Requests, answers and repaints are all events: wait for the next one
    // rather than sleep, so that the time measured is the view's. The
    // heartbeat ends a wait in which nothing happens.
    QTimer heartbeat;
    heartbeat.start(20);
    while (!view.visiblePagesRendered()) {
        // Checked between rounds of events, so a slow handler can overrun the timeout; with no
        // other events the timer wakes the loop about every 20 ms.
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

QImage grab_viewport(QSealDocView& view) {
    return view.viewport()->grab().toImage();
}

QPoint find_colour(const QImage& image, unsigned rgb) {
    // One 32-bit value per pixel makes the row cast valid; the mask then drops the top byte, so
    // 0xFFFF0000 matches 0xFF0000.
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x)
            if ((row[x] & 0xFFFFFFu) == (rgb & 0xFFFFFFu)) return QPoint(x, y);
    }
    return QPoint(-1, -1);
}

namespace {

void send_mouse(QSealDocView& view, QEvent::Type type, QPoint point, Qt::MouseButton button,
                Qt::MouseButtons buttons) {
    QWidget* viewport = view.viewport();
    QMouseEvent event(type, QPointF(point), QPointF(viewport->mapTo(viewport->window(), point)),
                      QPointF(viewport->mapToGlobal(point)), button, buttons, Qt::NoModifier);
    // Delivery is synchronous: the view's handlers have run on return, so callers can check the
    // result at once.
    QCoreApplication::sendEvent(viewport, &event);
}

}  // namespace

void move_pointer(QSealDocView& view, QPoint viewport_point) {
    send_mouse(view, QEvent::MouseMove, viewport_point, Qt::NoButton, Qt::NoButton);
}

void click(QSealDocView& view, QPoint viewport_point, Qt::MouseButton button) {
    // The last argument is the buttons held after the event: the pressed one here, none after the
    // release.
    send_mouse(view, QEvent::MouseButtonPress, viewport_point, button, button);
    send_mouse(view, QEvent::MouseButtonRelease, viewport_point, button, Qt::NoButton);
}

}  // namespace docview_driver
