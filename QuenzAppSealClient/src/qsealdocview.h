// The scrolling document view: every page of the open document one below
// the other on the palette's dark colour, each centred in the viewport.
//
// Units: page units are the whole PDF points SealDocument reports, with the
// origin at a page's top-left corner; document pixels are page units times
// the zoom ratio, on one surface whose origin is the top-left corner of the
// first page's row.
//
// The layout assumes every page has the first page's size, so opening a long
// document costs one size query; a page's own size is compared when it is
// first painted, and a page of another size moves the pages after it. Page
// pictures are requested from the render task as they are painted (one
// request per page and size at a time) and kept in a small cache: at most
// 51 pictures, evicted by order of first arrival, and at most a byte budget
// (256 MiB unless set), over which the pictures not in view go first, the
// oldest first. A page in view is never evicted.
//
// While a seal is placed its picture follows the pointer; a left click on a
// page ends the placing and reports the page and the point in page units.
// Everything runs in the GUI thread.
#ifndef QUENZ_APP_SEAL_CLIENT_QSEALDOCVIEW_H
#define QUENZ_APP_SEAL_CLIENT_QSEALDOCVIEW_H

#include <QAbstractScrollArea>
#include <QHash>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>
#include <memory>

class RenderTask;
class SealDocument;
struct sealFieldInfo;

class QSealDocView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Layout entry of a page.
    struct PageShow_st {
        QRect rect;                // document pixels; the left edge is always 0
        bool sizeChecked = false;  // the page's own size has been compared with rect
    };
    // One page picture request.
    struct PageRequestParams {
        quint64 requestId = 0;
        int pageIndex = 0;  // 0-based
        QSize imageSize;    // pixels
    };
    struct DocumentLayout {
        QSize documentSize;
        QHash<int, PageShow_st> pageLayouts;
    };

    explicit QSealDocView(QWidget* parent = nullptr);
    ~QSealDocView() override;

    // Shows `document` (once per view) at the current zoom.
    void init(std::shared_ptr<SealDocument>& document);
    // Lets go of the document, its pictures and the requests for them (the
    // view shows nothing more); for a view on its way out.
    void releaseDocument();
    // Zoom ratio: 1.0 for 100 %.
    void changePagePercentEvent(double ratio);
    // Scrolls so that the page's top edge is at the top of the viewport.
    void changePageEvent(int pageIndex);
    void getScrollBarInfo(int& horizontal, int& vertical);
    void setScrollBarInfo(int& horizontal, int& vertical);
    // Starts placing a seal of width x height page units: `picture` follows
    // the pointer until a click.
    void setShowCursorPicEvent(QPixmap& picture, int width, int height);
    // Outlines a signature field.
    void ShowSealField(sealFieldInfo* info);

    // Read-only state, for the main window, tools and tests.
    double zoomRatio() const { return m_zoomRatio; }
    int currentPage() const { return m_currentPage; }
    QSize documentSize() const { return m_documentSize; }
    QRect visibleRect() const { return m_visibleRect; }
    // The page's layout rectangle (document pixels, left edge 0); a null
    // rectangle for a page without layout entry.
    QRect pageRect(int pageIndex) const;
    // The left edge at which a page of that width is drawn (document pixels).
    int pageOffset(int pageWidth) const;
    bool isPlacingSeal() const { return m_stampEnabled; }
    bool hasDocument() const { return m_document != nullptr; }
    bool hasCachedImage(int pageIndex) const { return m_pageCache.contains(pageIndex); }
    int cachedImageCount() const { return m_pageCache.size(); }
    // The bytes of the page pictures held, now and at most so far.
    qint64 cachedImageBytes() const { return m_cachedBytes; }
    qint64 peakCachedImageBytes() const { return m_peakCachedBytes; }
    // The byte budget of the pictures (at least the pages in view are kept).
    static constexpr qint64 kDefaultPictureBudget = qint64{256} << 20;
    void setPictureBudget(qint64 bytes) { m_pictureBudget = bytes; }
    qint64 pictureBudget() const { return m_pictureBudget; }
    // Every page in the visible rectangle has been measured and has its
    // picture, and no request is outstanding.
    bool visiblePagesRendered() const;
    RenderTask* renderTask() const { return m_renderTask; }

signals:
    // The page at the reading position (40 % down the viewport) changed.
    void pageChanged(int pageIndex);
    // A left click on a page while a seal is placed: 0-based page and the
    // point in page units.
    void pageLButtonClick(int& pageIndex, QPoint& docRealPos);
    // A right click while a seal is placed: page 0 and the pointer position
    // in viewport pixels, unmapped.
    void pageRButtonClick(int& pageIndex, QPoint& docRealPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    DocumentLayout calculateDocumentLayout();
    void updateDocumentLayout();
    void updateScrollBars();
    void IfNeedUpdatePageSize(int pageIndex, QRect& rect);
    void rejustAllPagesRect(int startPage, int top, QSize size);
    void calculateViewport();
    void setCurrentPage(int pageIndex);
    int yPositionForPage(int pageIndex) const;
    // The first page, in index order, with rows in top..bottom; -1 for none.
    int pageAtRows(int top, int bottom) const;
    bool rowsVisible(const QRect& rect) const;

    void asynGetPageImage(int pageIndex, QSize imageSize);
    void processNextRequest();
    void onPageRendered(int pageIndex, QSize imageSize, const QPixmap& image, quint64 requestId);
    void requestFinished(int pageIndex, QSize imageSize);
    void pageCacheUpdate(int pageIndex, const QPixmap& image);
    void evictOverBudget(int keptPage);
    void dropCachedImage(int pageIndex);
    void clearPageCache();

    void enable_stamp_cursor(bool enable);
    void endStampPlacing();
    QPoint documentPosition(const QMouseEvent* event) const;
    bool calculateClickDocPostionEvent(QPoint& point, int& pageIndex, QPoint& docRealPos);
    void highlightField(int pageIndex, const QRect& fieldRect);

    QRect m_visibleRect;
    int m_currentPage = 0;
    QSize m_documentSize{-1, -1};
    QHash<int, PageShow_st> m_pageLayouts;
    int m_topMargin = 0;     // page units
    int m_bottomMargin = 6;  // page units
    int m_pageSpacing = 3;   // page units
    std::shared_ptr<SealDocument> m_document;
    QHash<int, QPixmap> m_pageCache;
    QVector<int> m_cachedPageOrder;  // by first arrival; drives eviction
    int m_maxCachedPages = 50;       // evict when more than this many
    qint64 m_pictureBudget = kDefaultPictureBudget;
    qint64 m_cachedBytes = 0;
    qint64 m_peakCachedBytes = 0;
    quint64 m_nextRequestId = 1;
    QVector<PageRequestParams> m_pendingRequests;
    QVector<PageRequestParams> m_activeRequests;
    RenderTask* m_renderTask;
    double m_zoomRatio = 1.0;
    QPixmap m_stampPixmap;  // scaled for the current zoom
    bool m_stampEnabled = false;
    QRect m_fieldHighlightRect;  // document pixels from its page's top-left corner
    bool m_fieldHighlightVisible = false;
    int m_fieldHighlightPage = -1;
    QSize m_stampSize{-1, -1};  // page units
    QPixmap m_stampOriginalPixmap;
    QPoint m_lastMousePos;  // document pixels
    bool m_mouseInView = true;
};

#endif
