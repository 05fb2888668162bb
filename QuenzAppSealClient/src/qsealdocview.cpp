#include "qsealdocview.h"

#include <QCursor>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QScrollBar>
#include <QScroller>
#include <algorithm>
#include <cmath>

#include "RenderTask.h"
#include "SealDocument.h"
#include "docSignAndVerify.h"
#include "qvlog.h"

namespace {

// What a picture holds in memory.
qint64 bytes_of(const QPixmap& picture) {
    return static_cast<qint64>(picture.width()) * picture.height() * std::max(picture.depth(), 8) / 8;
}

// Page units to document pixels for a size: rounded.
int scaled_rounded(int units, double zoom) {
    return qRound(units * zoom);
}
// For gaps, margins and positions: truncated.
int scaled_truncated(double value) {
    return static_cast<int>(value);
}

}  // namespace

QSealDocView::QSealDocView(QWidget* parent) : QAbstractScrollArea(parent), m_renderTask(new RenderTask) {
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setSingleStep(20);
    QScroller::grabGesture(viewport(), QScroller::TouchGesture);
    // Pointer moves arrive without a pressed button: the seal picture
    // follows the pointer and fields are outlined under it.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
}

QSealDocView::~QSealDocView() {
    // Requests still posted to the render task are dropped with it.
    delete m_renderTask;
}

void QSealDocView::init(std::shared_ptr<SealDocument>& document) {
    m_renderTask->set_document(document);
    m_document = document;
    connect(m_renderTask, &RenderTask::page_rendered_callback, this, &QSealDocView::onPageRendered,
            Qt::UniqueConnection);
    m_pendingRequests.clear();
    m_activeRequests.clear();
    m_nextRequestId = 1;
    m_pageLayouts.clear();
    // Pictures and positions of an earlier document must not survive it.
    m_pageCache.clear();
    m_cachedBytes = 0;
    m_cachedPageOrder.clear();
    m_visibleRect = QRect();
    updateDocumentLayout();
    calculateViewport();
    viewport()->update();
}

void QSealDocView::releaseDocument() {
    std::shared_ptr<SealDocument> none;
    m_renderTask->set_document(none);
    m_document.reset();
    m_pendingRequests.clear();
    m_activeRequests.clear();
    m_pageCache.clear();
    m_cachedBytes = 0;
    m_cachedPageOrder.clear();
    m_pageLayouts.clear();
}

// ---- layout ---------------------------------------------------------------------------------

QSealDocView::DocumentLayout QSealDocView::calculateDocumentLayout() {
    DocumentLayout layout;
    layout.documentSize = QSize(-1, -1);
    if (!m_document) return layout;
    const int count = m_document->get_pageCount();
    const QSize first = count > 0 ? m_document->get_pageSize(0) : QSize(0, 0);
    const int width = scaled_rounded(first.width(), m_zoomRatio);
    const int height = scaled_rounded(first.height(), m_zoomRatio);
    const int gap = scaled_truncated(m_pageSpacing * m_zoomRatio);
    int y = m_topMargin;
    layout.pageLayouts.reserve(count);
    for (int i = 0; i < count; ++i) {
        layout.pageLayouts.insert(i, PageShow_st{QRect(0, y, width, height), false});
        y += gap + height;
    }
    layout.documentSize = QSize(width, scaled_truncated(y + m_zoomRatio * m_bottomMargin));
    return layout;
}

void QSealDocView::updateDocumentLayout() {
    DocumentLayout layout = calculateDocumentLayout();
    m_documentSize = layout.documentSize;
    m_pageLayouts = std::move(layout.pageLayouts);
    updateScrollBars();
}

void QSealDocView::updateScrollBars() {
    const QSize viewportSize = viewport()->size();
    horizontalScrollBar()->setRange(0, m_documentSize.width() - viewportSize.width());
    horizontalScrollBar()->setPageStep(viewportSize.width());
    verticalScrollBar()->setRange(0, m_documentSize.height() - viewportSize.height());
    verticalScrollBar()->setPageStep(viewportSize.height());
}

void QSealDocView::IfNeedUpdatePageSize(int pageIndex, QRect& rect) {
    auto entry = m_pageLayouts.find(pageIndex);
    if (entry == m_pageLayouts.end()) return;
    entry->sizeChecked = true;
    const QSize own = m_document ? m_document->get_pageSize(pageIndex) : QSize(-1, -1);
    // A page that cannot be measured keeps the size it was laid out with
    // (it is drawn white when its picture fails too); laying it out with a
    // negative size would pull the pages after it over it.
    if (own.width() <= 0 || own.height() <= 0) return;
    const QSize size(scaled_rounded(own.width(), m_zoomRatio), scaled_rounded(own.height(), m_zoomRatio));
    if (rect.size() == size) return;
    rejustAllPagesRect(pageIndex, entry->rect.top(), size);
    rect = m_pageLayouts.value(pageIndex).rect;
}

void QSealDocView::rejustAllPagesRect(int startPage, int top, QSize size) {
    const int count = m_pageLayouts.size();
    const int gap = scaled_truncated(m_pageSpacing * m_zoomRatio);
    int y = top;
    if (startPage >= 0 && startPage < count) {
        m_pageLayouts[startPage].rect = QRect(0, top, size.width(), size.height());
        // Each later page follows the one before it by that page's own
        // height: pages of different heights never overlap, and a click on
        // a page maps to the page drawn there.
        for (int i = startPage; i < count; ++i) {
            QRect& rect = m_pageLayouts[i].rect;
            rect.moveTo(0, y);
            y += rect.height() + gap;
        }
    }
    int maxWidth = size.width();
    for (auto entry = m_pageLayouts.cbegin(); entry != m_pageLayouts.cend(); ++entry)
        maxWidth = std::max(maxWidth, entry->rect.width());
    m_documentSize = QSize(maxWidth, scaled_truncated(y + m_zoomRatio * m_bottomMargin));
    updateScrollBars();
    // Pages after the changed one moved: draw them where they are now.
    viewport()->update();
}

int QSealDocView::yPositionForPage(int pageIndex) const {
    const auto entry = m_pageLayouts.constFind(pageIndex);
    return entry == m_pageLayouts.cend() ? 0 : entry->rect.top();
}

int QSealDocView::pageAtRows(int top, int bottom) const {
    const int count = m_pageLayouts.size();
    for (int i = 0; i < count; ++i) {
        const auto entry = m_pageLayouts.constFind(i);
        if (entry == m_pageLayouts.cend() || !entry->rect.isValid()) continue;
        if (entry->rect.top() <= bottom && entry->rect.bottom() >= top) return i;
    }
    return -1;
}

bool QSealDocView::rowsVisible(const QRect& rect) const {
    return rect.isValid() && rect.top() <= m_visibleRect.bottom() && rect.bottom() >= m_visibleRect.top();
}

QRect QSealDocView::pageRect(int pageIndex) const {
    return m_pageLayouts.value(pageIndex).rect;
}

int QSealDocView::pageOffset(int pageWidth) const {
    // Pages narrower than the viewport are centred; wider ones start at the
    // left edge.
    const int room = viewport()->width() - pageWidth;
    return room >= -1 ? room / 2 : 0;
}

// ---- viewport and reading position ----------------------------------------------------------

void QSealDocView::calculateViewport() {
    const int h = horizontalScrollBar()->value();
    const int v = verticalScrollBar()->value();
    const QSize viewportSize = viewport()->size();
    const QRect visible(h, v, viewportSize.width(), viewportSize.height());
    if (visible == m_visibleRect) return;
    m_visibleRect = visible;
    // Two pixel rows 40 % down the viewport; in a gap or below the last
    // page the reading position is page 0.
    const int probe = scaled_truncated(viewportSize.height() * 0.4 + v);
    const int page = std::max(pageAtRows(probe, probe + 1), 0);
    if (page != m_currentPage) setCurrentPage(page);
}

void QSealDocView::setCurrentPage(int pageIndex) {
    m_currentPage = pageIndex;
    emit pageChanged(pageIndex);
}

void QSealDocView::changePageEvent(int pageIndex) {
    verticalScrollBar()->setValue(yPositionForPage(pageIndex));
}

void QSealDocView::getScrollBarInfo(int& horizontal, int& vertical) {
    horizontal = horizontalScrollBar()->value();
    vertical = verticalScrollBar()->value();
}

void QSealDocView::setScrollBarInfo(int& horizontal, int& vertical) {
    horizontalScrollBar()->setValue(horizontal);
    verticalScrollBar()->setValue(vertical);
}

void QSealDocView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    calculateViewport();
}

void QSealDocView::scrollContentsBy(int dx, int dy) {
    QAbstractScrollArea::scrollContentsBy(dx, dy);
    calculateViewport();
}

// ---- painting ----------------------------------------------------------------------------------

void QSealDocView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().brush(QPalette::Current, QPalette::Dark));
    painter.translate(-m_visibleRect.left(), -m_visibleRect.top());

    const int count = m_pageLayouts.size();
    for (int i = 0; i < count; ++i) {
        // Read afresh for every page: measuring a page may move the later ones.
        const auto entry = m_pageLayouts.constFind(i);
        if (entry == m_pageLayouts.cend() || !rowsVisible(entry->rect)) continue;
        QRect rect = entry->rect;
        if (!entry->sizeChecked) IfNeedUpdatePageSize(i, rect);
        const int offset = pageOffset(rect.width());
        rect.moveLeft(offset);
        painter.fillRect(rect, Qt::white);

        auto cached = m_pageCache.find(i);
        // A picture of another size than the page is drawn at is stale; a
        // null one (the page failed to render) stays and leaves it white.
        if (cached != m_pageCache.end() && !cached->isNull() && cached->size() != rect.size()) {
            dropCachedImage(i);
            cached = m_pageCache.end();
        }
        if (cached == m_pageCache.end()) {
            asynGetPageImage(i, rect.size());
            continue;
        }
        painter.drawPixmap(rect.topLeft(), *cached);
        if (m_fieldHighlightVisible && m_fieldHighlightPage == i) {
            painter.save();
            painter.setPen(QPen(QBrush(Qt::blue), 2.0, Qt::DotLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(m_fieldHighlightRect.translated(offset, rect.top()));
            painter.restore();
        }
    }

    if (m_stampEnabled && m_mouseInView && !m_stampPixmap.isNull()) {
        const QPoint half(m_stampPixmap.width() / 2, m_stampPixmap.height() / 2);
        painter.drawPixmap(m_lastMousePos - half, m_stampPixmap);
    }
}

// ---- page pictures -------------------------------------------------------------------------------

void QSealDocView::asynGetPageImage(int pageIndex, QSize imageSize) {
    for (const PageRequestParams& active : m_activeRequests)
        if (active.pageIndex == pageIndex && active.imageSize == imageSize) return;
    m_pendingRequests.append(PageRequestParams{m_nextRequestId, pageIndex, imageSize});
    ++m_nextRequestId;
    processNextRequest();
}

void QSealDocView::processNextRequest() {
    if (m_pendingRequests.isEmpty()) return;
    const PageRequestParams request = m_pendingRequests.takeFirst();
    m_activeRequests.append(request);
    // Rendered later by the event loop, in this thread.
    QMetaObject::invokeMethod(m_renderTask, "request_page", Qt::QueuedConnection,
                              Q_ARG(quint64, request.requestId), Q_ARG(QSize, request.imageSize),
                              Q_ARG(int, request.pageIndex));
}

void QSealDocView::onPageRendered(int pageIndex, QSize imageSize, const QPixmap& image, quint64 requestId) {
    Q_UNUSED(requestId);
    requestFinished(pageIndex, imageSize);
    const auto entry = m_pageLayouts.constFind(pageIndex);
    if (entry != m_pageLayouts.cend() && entry->rect.size() == imageSize) {
        pageCacheUpdate(pageIndex, image);
    } else {
        // Asked for before a zoom or before the page was measured: the page
        // is requested again at its current size when it is next painted.
        viewport()->update();
    }
    processNextRequest();
}

void QSealDocView::requestFinished(int pageIndex, QSize imageSize) {
    const auto match =
        std::find_if(m_activeRequests.begin(), m_activeRequests.end(), [&](const PageRequestParams& active) {
            return active.pageIndex == pageIndex && active.imageSize == imageSize;
        });
    if (match != m_activeRequests.end()) m_activeRequests.erase(match);
}

void QSealDocView::pageCacheUpdate(int pageIndex, const QPixmap& image) {
    if (!m_cachedPageOrder.contains(pageIndex)) {
        if (m_cachedPageOrder.size() > m_maxCachedPages) {
            // Evict by first arrival, passing over pages in view: with more
            // pages in view than the cache holds, evicting one of them would
            // request it again at once, for ever.
            const auto victim = std::find_if(m_cachedPageOrder.begin(), m_cachedPageOrder.end(),
                                             [&](int page) { return !rowsVisible(pageRect(page)); });
            if (victim != m_cachedPageOrder.end()) {
                dropCachedImage(*victim);
                m_cachedPageOrder.erase(victim);
            }
        }
        m_cachedPageOrder.append(pageIndex);
    }
    dropCachedImage(pageIndex);
    m_pageCache.insert(pageIndex, image);
    m_cachedBytes += bytes_of(image);
    evictOverBudget(pageIndex);
    m_peakCachedBytes = std::max(m_peakCachedBytes, m_cachedBytes);
    viewport()->update();
}

void QSealDocView::evictOverBudget(int keptPage) {
    // At high zoom 51 pictures are most of a gigabyte: over the budget the
    // pictures out of view go, oldest first; those in view stay whatever
    // they weigh (the page just drawn is one of them).
    for (auto page = m_cachedPageOrder.begin();
         page != m_cachedPageOrder.end() && m_cachedBytes > m_pictureBudget;) {
        if (*page == keptPage || rowsVisible(pageRect(*page)) || !m_pageCache.contains(*page)) {
            ++page;
            continue;
        }
        dropCachedImage(*page);
        page = m_cachedPageOrder.erase(page);
    }
}

void QSealDocView::dropCachedImage(int pageIndex) {
    const auto cached = m_pageCache.find(pageIndex);
    if (cached == m_pageCache.end()) return;
    m_cachedBytes -= bytes_of(*cached);
    m_pageCache.erase(cached);
}

void QSealDocView::clearPageCache() {
    m_pageCache.clear();
    m_cachedBytes = 0;
    viewport()->update();
}

bool QSealDocView::visiblePagesRendered() const {
    if (!m_activeRequests.isEmpty() || !m_pendingRequests.isEmpty()) return false;
    const int count = m_pageLayouts.size();
    for (int i = 0; i < count; ++i) {
        const PageShow_st entry = m_pageLayouts.value(i);
        if (!rowsVisible(entry.rect)) continue;
        if (!entry.sizeChecked) return false;
        const auto cached = m_pageCache.constFind(i);
        if (cached == m_pageCache.cend()) return false;
        if (!cached->isNull() && cached->size() != entry.rect.size()) return false;
    }
    return true;
}

// ---- zoom and seal placing ------------------------------------------------------------------

void QSealDocView::changePagePercentEvent(double ratio) {
    if (!std::isfinite(ratio) || ratio <= 0) {
        QVLOG_ERROR("Bad zoom ratio: %f.", ratio);
        return;
    }
    m_zoomRatio = ratio;
    updateDocumentLayout();
    clearPageCache();
    if (!m_stampEnabled) return;
    if (m_stampPixmap.isNull()) {
        QVLOG_ERROR("Bad QPixmap for stamp.");
        return;
    }
    m_stampPixmap = m_stampOriginalPixmap.scaled(scaled_rounded(m_stampSize.width(), m_zoomRatio),
                                                 scaled_rounded(m_stampSize.height(), m_zoomRatio),
                                                 Qt::KeepAspectRatio, Qt::FastTransformation);
    setCursor(QCursor(m_stampPixmap, -1, -1));
}

void QSealDocView::setShowCursorPicEvent(QPixmap& picture, int width, int height) {
    m_stampSize = QSize(width, height);
    m_stampOriginalPixmap = picture;
    m_stampPixmap = picture.isNull() ? QPixmap()
                                     : picture.scaled(scaled_rounded(width, m_zoomRatio),
                                                      scaled_rounded(height, m_zoomRatio),
                                                      Qt::KeepAspectRatio, Qt::FastTransformation);
    m_stampEnabled = true;
    viewport()->update();
}

void QSealDocView::enable_stamp_cursor(bool enable) {
    if (m_stampEnabled && enable && m_stampPixmap.isNull()) QVLOG_ERROR("Bad QPixmap for stamp.");
}

void QSealDocView::endStampPlacing() {
    enable_stamp_cursor(false);
    m_stampEnabled = false;
    m_stampPixmap = QPixmap();
    // The picture left under the pointer goes with the next repaint.
    viewport()->update();
}

// ---- pointer ----------------------------------------------------------------------------------

QPoint QSealDocView::documentPosition(const QMouseEvent* event) const {
    return QPoint(qRound(event->localPos().x()) + horizontalScrollBar()->value(),
                  qRound(event->localPos().y()) + verticalScrollBar()->value());
}

bool QSealDocView::calculateClickDocPostionEvent(QPoint& point, int& pageIndex, QPoint& docRealPos) {
    const int page = pageAtRows(point.y(), point.y() + 1);
    if (page < 0) return false;
    const QRect rect = pageRect(page);
    const int offset = pageOffset(rect.width());
    // The column just right of the page's last one still counts.
    if (point.x() < offset || point.x() > offset + rect.width()) return false;
    pageIndex = page;
    docRealPos.setX(scaled_truncated((point.x() - offset) / m_zoomRatio));
    docRealPos.setY(scaled_truncated((point.y() - rect.top()) / m_zoomRatio));
    return true;
}

void QSealDocView::highlightField(int pageIndex, const QRect& fieldRect) {
    m_fieldHighlightRect = QRect(scaled_truncated(fieldRect.left() * m_zoomRatio),
                                 scaled_truncated(fieldRect.top() * m_zoomRatio),
                                 scaled_truncated(fieldRect.width() * m_zoomRatio),
                                 scaled_truncated(fieldRect.height() * m_zoomRatio));
    m_fieldHighlightPage = pageIndex;
    m_fieldHighlightVisible = true;
    viewport()->update();
}

void QSealDocView::ShowSealField(sealFieldInfo* info) {
    if (info == nullptr) return;
    highlightField(info->page, docSignAndVerify::Get()->GetFieldRect(info));
}

void QSealDocView::mouseMoveEvent(QMouseEvent* event) {
    m_lastMousePos = documentPosition(event);
    int pageIndex = -1;
    QPoint pagePoint;
    QRect fieldRect;
    if (calculateClickDocPostionEvent(m_lastMousePos, pageIndex, pagePoint) &&
        docSignAndVerify::Get()->CheckIsInFieldRect(pageIndex, pagePoint, fieldRect)) {
        highlightField(pageIndex, fieldRect);
        return;
    }
    if (m_stampEnabled) viewport()->update();
    m_fieldHighlightPage = -1;
    m_fieldHighlightVisible = false;
}

void QSealDocView::mousePressEvent(QMouseEvent* event) {
    if (m_stampEnabled && event->button() == Qt::LeftButton) {
        QPoint position = documentPosition(event);
        int pageIndex = -1;
        QPoint pagePoint;
        // Outside the pages nothing happens and the seal stays under the
        // pointer.
        if (calculateClickDocPostionEvent(position, pageIndex, pagePoint)) {
            endStampPlacing();
            emit pageLButtonClick(pageIndex, pagePoint);
        }
        return;
    }
    if (m_stampEnabled && event->button() == Qt::RightButton) {
        endStampPlacing();
        int pageIndex = 0;
        QPoint position(qRound(event->localPos().x()), qRound(event->localPos().y()));
        emit pageRButtonClick(pageIndex, position);
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void QSealDocView::wheelEvent(QWheelEvent* event) {
    QAbstractScrollArea::wheelEvent(event);
}

void QSealDocView::enterEvent(QEvent* event) {
    enable_stamp_cursor(true);
    m_mouseInView = true;
    QAbstractScrollArea::enterEvent(event);
}

void QSealDocView::leaveEvent(QEvent* event) {
    enable_stamp_cursor(false);
    m_mouseInView = false;
    if (m_stampEnabled) viewport()->update();
    QAbstractScrollArea::leaveEvent(event);
}
