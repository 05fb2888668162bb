// Drives a document view the way a user would: open a PDF into a
// SealDocument, wait until the pages in view are drawn, find a colour in the
// viewport, move the pointer and press a button. For docview_cli, the view's
// tests and the benchmarks; the page renderer's environment must be
// initialised by the caller.
#ifndef QUENZ_APP_SEAL_CLIENT_DOCVIEW_DRIVER_H
#define QUENZ_APP_SEAL_CLIENT_DOCVIEW_DRIVER_H

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QString>
#include <memory>

#include "SealDocument.h"
#include "qsealdocview.h"

namespace docview_driver {

// The document loaded from PDF bytes; null with the renderer's text in
// `error` when the renderer refuses them.
std::shared_ptr<SealDocument> load_document(const QByteArray& bytes, QString* error);

// Processes events until the view's visible pages are measured and drawn;
// false when that takes longer than `timeout_ms`.
bool wait_rendered(QSealDocView& view, int timeout_ms = 30000);

// The viewport as it is painted now.
QImage grab_viewport(QSealDocView& view);

// The first pixel of `rgb` (0xRRGGBB, exact) in `image`, rows from top to
// bottom, each from left to right; (-1, -1) when there is none.
QPoint find_colour(const QImage& image, unsigned rgb);

// Pointer events at a point of the viewport, delivered as the window system
// would deliver them.
void move_pointer(QSealDocView& view, QPoint viewport_point);
void click(QSealDocView& view, QPoint viewport_point, Qt::MouseButton button = Qt::LeftButton);

}  // namespace docview_driver

#endif
