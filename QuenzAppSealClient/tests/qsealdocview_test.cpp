// The document view over the real page renderer, shown offscreen: layout,
// mixed page sizes, clicks, the reading position, the picture cache and its
// requests, the seal under the pointer and field outlines. Pixels are
// checked on grabs of the viewport.
#include "qsealdocview.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <algorithm>
#include <set>

#include "RenderTask.h"
#include "client_test_support.h"
#include "docSignAndVerify.h"
#include "docview_driver.h"
#include "test_wait.h"

namespace {

using client_test::page_spec;

constexpr unsigned kBlue = 0x0000FF;
constexpr unsigned kYellow = 0xFFFF00;
constexpr unsigned kWhite = 0xFFFFFF;

// The colour of a pixel as 0xRRGGBB.
unsigned at(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFFu;
}

std::vector<page_spec> uniform_pages(int count, int width, int height) {
    return std::vector<page_spec>(static_cast<size_t>(count), page_spec{width, height, {}});
}

struct click {
    int page;
    QPoint point;
};

class DocView : public ::testing::Test {
protected:
    // A view of `size` over the pages at `zoom`, not yet shown.
    QSealDocView& make(const std::vector<page_spec>& pages, double zoom, QSize size) {
        view.reset();
        document = client_test::open_document(pages);
        view = std::make_unique<QSealDocView>();
        view->resize(size);
        std::shared_ptr<SealDocument> shared = document;
        view->init(shared);
        view->changePagePercentEvent(zoom);
        answers = std::make_unique<QSignalSpy>(view->renderTask(), &RenderTask::page_rendered_callback);
        QObject::connect(view.get(), &QSealDocView::pageLButtonClick, [this](int& page, QPoint& point) {
            clicks.push_back({page, point});
        });
        QObject::connect(view.get(), &QSealDocView::pageRButtonClick, [this](int& page, QPoint& point) {
            right_clicks.push_back({page, point});
        });
        return *view;
    }
    // The same, shown, with the pages in view drawn.
    QSealDocView& show(const std::vector<page_spec>& pages, double zoom, QSize size = QSize(900, 700)) {
        make(pages, zoom, size);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        EXPECT_TRUE(rendered());
        return *view;
    }
    bool rendered() { return docview_driver::wait_rendered(*view, quenz::test::wait_bound_ms()); }
    QImage grab() { return docview_driver::grab_viewport(*view); }
    void scroll_to(int vertical) {
        int horizontal = 0;
        view->setScrollBarInfo(horizontal, vertical);
        ASSERT_EQ(view->verticalScrollBar()->value(), vertical);
        ASSERT_TRUE(rendered());
    }
    // Viewport point of a point in document pixels.
    QPoint viewport_point(QPoint document_point) const {
        return document_point - view->visibleRect().topLeft();
    }
    // Viewport point of a point of page `page` in page units.
    QPoint viewport_point(int page, QPoint page_point) const {
        const QRect rect = view->pageRect(page);
        const double zoom = view->zoomRatio();
        return viewport_point(QPoint(view->pageOffset(rect.width()) + static_cast<int>(page_point.x() * zoom),
                                     rect.top() + static_cast<int>(page_point.y() * zoom)));
    }
    void place_seal(QSize units = QSize(40, 40)) {
        QPixmap picture(40, 40);
        picture.fill(QColor(0xFF, 0xFF, 0x00));
        view->setShowCursorPicEvent(picture, units.width(), units.height());
    }
    int answers_for(int page) const {
        return static_cast<int>(
            std::count_if(answers->begin(), answers->end(),
                          [&](const QList<QVariant>& a) { return a[0].toInt() == page; }));
    }
    unsigned dark() const { return view->palette().color(QPalette::Dark).rgb() & 0xFFFFFFu; }

    std::shared_ptr<SealDocument> document;
    std::unique_ptr<QSealDocView> view;
    std::unique_ptr<QSignalSpy> answers;
    std::vector<click> clicks;
    std::vector<click> right_clicks;
};

TEST_F(DocView, UniformPagesAreLaidOutFromTheFirstPageAndNeverMoved) {
    struct {
        double zoom;
        int gap;  // 3 page units, truncated
    } const cases[] = {{0.5, 1}, {1.0, 3}, {1.5, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        make(uniform_pages(5, 595, 842), c.zoom, QSize(1100, 700));
        const int width = qRound(595 * c.zoom);
        const int height = qRound(842 * c.zoom);
        const QSize expected(width, static_cast<int>(5 * (height + c.gap) + 6 * c.zoom));
        EXPECT_EQ(view->documentSize(), expected);
        view->show();
        ASSERT_TRUE(rendered());
        EXPECT_EQ(view->documentSize(), expected);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(view->pageRect(i), QRect(0, i * (height + c.gap), width, height));
        EXPECT_EQ(view->verticalScrollBar()->maximum(), expected.height() - view->viewport()->height());

        // The gap under page 0, at the middle column of the centred page.
        scroll_to(height - 100);
        const QImage image = grab();
        const int offset = view->pageOffset(width);
        EXPECT_EQ(offset, (view->viewport()->width() - width) / 2);
        const int x = offset + width / 2;
        EXPECT_EQ(at(image, x, 99), kWhite);
        for (int row = 100; row < 100 + c.gap; ++row) EXPECT_EQ(at(image, x, row), dark()) << row;
        EXPECT_EQ(at(image, x, 100 + c.gap), kWhite);
        // Page 1 is centred: white from its first to its last column.
        EXPECT_EQ(at(image, offset - 1, 150), dark());
        EXPECT_EQ(at(image, offset, 150), kWhite);
        EXPECT_EQ(at(image, offset + width - 1, 150), kWhite);
        EXPECT_EQ(at(image, offset + width, 150), dark());
    }
}

TEST_F(DocView, PagesOfOtherSizesFollowEachOtherAndClicksMapToThePageDrawnThere) {
    const auto pages = client_test::mixed_pages();
    for (double zoom : {0.5, 1.0}) {
        SCOPED_TRACE(zoom);
        show(pages, zoom, QSize(1000, 700));
        // Every page measured, each where the one before it ends.
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < 4; ++i) {
                view->changePageEvent(i);
                ASSERT_TRUE(rendered());
            }
        }
        const int gap = static_cast<int>(3 * zoom);
        int top = 0;
        for (int i = 0; i < 4; ++i) {
            const QSize own(qRound(pages[i].width * zoom), qRound(pages[i].height * zoom));
            EXPECT_EQ(view->pageRect(i), QRect(QPoint(0, top), own)) << "page " << i;
            top += own.height() + gap;
        }
        EXPECT_EQ(view->documentSize(), QSize(qRound(842 * zoom), static_cast<int>(top + 6 * zoom)));

        // The first pixel of each page's colour, clicked while a seal is
        // placed, maps to that page and to the block's corner.
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            view->changePageEvent(i);
            ASSERT_TRUE(rendered());
            const client_test::block& b = pages[i].blocks[0];
            const QPoint target = docview_driver::find_colour(grab(), b.rgb);
            ASSERT_GE(target.x(), 0);
            const QPoint drawn = viewport_point(i, b.rect.topLeft());
            EXPECT_LE((target - drawn).manhattanLength(), 2) << "drawn at " << drawn.x() << "," << drawn.y();
            place_seal();
            clicks.clear();
            docview_driver::move_pointer(*view, target);
            docview_driver::click(*view, target);
            ASSERT_EQ(clicks.size(), 1u);
            EXPECT_EQ(clicks[0].page, i);
            EXPECT_NEAR(clicks[0].point.x(), b.rect.left(), 2);
            EXPECT_NEAR(clicks[0].point.y(), b.rect.top(), 2);
            EXPECT_FALSE(view->isPlacingSeal());
        }
    }
}

TEST_F(DocView, ClicksAboveAndBesideAPage) {
    show(uniform_pages(3, 595, 842), 1.0);
    const QRect page1 = view->pageRect(1);
    scroll_to(page1.top() - 100);  // page 1 starts at viewport row 100
    const int left = view->pageOffset(page1.width());
    struct {
        QPoint point;  // viewport
        bool on_page;
        QPoint expected;  // page units of page 1
        const char* what;
    } const cases[] = {
        {{left + 10, 99}, true, {10, -1}, "one row above the top edge"},
        {{left + 595, 150}, true, {595, 50}, "the column right of the last one"},
        {{left, 100}, true, {0, 0}, "the top-left pixel"},
        {{left + 596, 150}, false, {}, "two columns right of the last one"},
        {{left - 1, 150}, false, {}, "left of the first column"},
        {{left + 10, 97}, false, {}, "the first row of the gap"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        place_seal();
        clicks.clear();
        docview_driver::click(*view, c.point);
        if (!c.on_page) {
            EXPECT_TRUE(clicks.empty());
            EXPECT_TRUE(view->isPlacingSeal()) << "the seal stays under the pointer";
            continue;
        }
        ASSERT_EQ(clicks.size(), 1u);
        EXPECT_EQ(clicks[0].page, 1);
        EXPECT_EQ(clicks[0].point, c.expected);
    }

    // A right click ends the placing and reports viewport pixels, page 0.
    clicks.clear();
    docview_driver::click(*view, QPoint(left + 30, 300), Qt::RightButton);
    ASSERT_EQ(right_clicks.size(), 1u);
    EXPECT_EQ(right_clicks[0].page, 0);
    EXPECT_EQ(right_clicks[0].point, QPoint(left + 30, 300));
    EXPECT_FALSE(view->isPlacingSeal());
    EXPECT_TRUE(clicks.empty());
    // Without a seal, a left click reports nothing.
    docview_driver::click(*view, QPoint(left + 30, 300));
    EXPECT_TRUE(clicks.empty());
}

TEST_F(DocView, ReadingPositionFollowsTheStripFortyPercentDown) {
    show(uniform_pages(20, 200, 100), 1.0, QSize(400, 300));
    QSignalSpy changed(view.get(), &QSealDocView::pageChanged);
    const int strip = static_cast<int>(view->viewport()->height() * 0.4);
    // Pages every 103 rows (100 + gap 3): page 2 is rows 206..305, the gap
    // 306..308, page 3 from 309.
    struct {
        int row;
        const char* what;
    } const steps[] = {
        {250, "inside page 2"},    {306, "in the gap"},
        {307, "still in the gap"}, {308, "the strip's second row on page 3"},
        {565, "page 5"},
    };
    for (const auto& step : steps) scroll_to(step.row - strip);
    QList<int> pages;
    for (const auto& signal : changed) pages.append(signal[0].toInt());
    EXPECT_EQ(pages, (QList<int>{2, 0, 3, 5}));
    EXPECT_EQ(view->currentPage(), 5);
}

TEST_F(DocView, CacheEvictsTheFirstArrivalAndRequestsItAgainOnScrollingBack) {
    show(uniform_pages(60, 100, 100), 1.0, QSize(300, 250));
    std::set<int> arrived;
    for (int page = 0; arrived.size() < 52; ++page) {
        ASSERT_LT(page, 60);
        view->changePageEvent(page);
        ASSERT_TRUE(rendered());
        for (const auto& answer : *answers) arrived.insert(answer[0].toInt());
    }
    ASSERT_EQ(arrived.size(), 52u);
    EXPECT_EQ(view->cachedImageCount(), 51);
    EXPECT_FALSE(view->hasCachedImage(0));
    EXPECT_TRUE(view->hasCachedImage(1));
    EXPECT_EQ(answers_for(0), 1);
    EXPECT_EQ(answers_for(1), 1);

    view->changePageEvent(0);
    ASSERT_TRUE(rendered());
    EXPECT_EQ(answers_for(0), 2);
    EXPECT_EQ(answers_for(1), 1) << "page 1 was still cached";
    EXPECT_EQ(view->cachedImageCount(), 51);
}

TEST_F(DocView, MorePagesInViewThanTheCacheHoldsAreRenderedOnce) {
    // 90 strips of 8 + 3 rows: about 70 in view at once.
    show(uniform_pages(90, 300, 8), 1.0, QSize(400, 800));
    const int in_view = (view->viewport()->height() + 10) / 11;
    ASSERT_GT(in_view, 52);
    const int first_round = answers->count();
    EXPECT_GE(first_round, in_view);
    view->viewport()->update();
    QTest::qWait(300);
    ASSERT_TRUE(rendered());
    EXPECT_EQ(answers->count(), first_round) << "pages in view were evicted and requested again";
    EXPECT_EQ(view->cachedImageCount(), first_round);
}

// Over the byte budget the pictures out of view go first, oldest first;
// those in view stay even when they alone weigh more than the budget, and
// are not asked for again. The 51-picture rule still holds under it.
TEST_F(DocView, PicturesOverTheByteBudgetOutOfViewGoFirst) {
    // 100 x 100 pages at 100 %: 40,000 bytes a picture; a budget of four.
    make(uniform_pages(30, 100, 100), 1.0, QSize(300, 250));
    EXPECT_EQ(view->pictureBudget(), qint64{256} << 20) << "the default";
    const qint64 picture = 100 * 100 * 4;
    view->setPictureBudget(4 * picture);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    ASSERT_TRUE(rendered());
    for (int page = 0; page < 30; ++page) {
        view->changePageEvent(page);
        ASSERT_TRUE(rendered());
        EXPECT_LE(view->cachedImageBytes(), 4 * picture) << "page " << page;
        EXPECT_TRUE(view->hasCachedImage(page)) << "the page in view is kept";
    }
    EXPECT_EQ(view->peakCachedImageBytes(), 4 * picture);
    EXPECT_EQ(view->cachedImageCount(), 4);
    // The newest arrivals stayed: pages 26 to 29 (page 29 and what is in
    // view around it), none of the first ones.
    EXPECT_FALSE(view->hasCachedImage(0));
    EXPECT_FALSE(view->hasCachedImage(20));
    EXPECT_TRUE(view->hasCachedImage(27));
    EXPECT_TRUE(view->hasCachedImage(28));
    EXPECT_EQ(answers_for(0), 1);
    view->changePageEvent(0);
    ASSERT_TRUE(rendered());
    EXPECT_EQ(answers_for(0), 2) << "asked for again once back in view";

    // A budget below one picture: the pages in view stay, asked for once.
    view->setPictureBudget(1);
    view->changePageEvent(10);
    ASSERT_TRUE(rendered());
    const int answered = answers->count();
    view->viewport()->update();
    QTest::qWait(200);
    ASSERT_TRUE(rendered());
    EXPECT_EQ(answers->count(), answered) << "pages in view were evicted and requested again";
    EXPECT_TRUE(view->hasCachedImage(10));
    for (int page = 0; page < 30; ++page) {
        const QRect rect = view->pageRect(page);
        const bool in_view =
            rect.bottom() >= view->visibleRect().top() && rect.top() <= view->visibleRect().bottom();
        EXPECT_EQ(view->hasCachedImage(page), in_view) << "page " << page;
    }
}

TEST_F(DocView, AnAnswerFromBeforeAZoomIsDroppedAndThePageRequestedAgain) {
    make(client_test::mixed_pages(), 1.0, QSize(900, 700));
    grab();  // paints, and so posts the request for page 0 at 100 %
    ASSERT_EQ(answers->count(), 0) << "answered before the event loop ran";
    view->changePagePercentEvent(1.5);
    view->show();
    ASSERT_TRUE(rendered());

    QList<QSize> sizes;
    for (const auto& answer : *answers)
        if (answer[0].toInt() == 0) sizes.append(answer[1].toSize());
    EXPECT_EQ(sizes, (QList<QSize>{QSize(595, 842), QSize(893, 1263)}));
    // Drawn at 150 %: the blue block's corner at (150, 213) of the page.
    const QImage image = grab();
    const QPoint corner = viewport_point(0, QPoint(100, 142));
    EXPECT_TRUE(client_test::is_colour(image.pixelColor(corner), kBlue));
    EXPECT_TRUE(client_test::is_colour(image.pixelColor(corner - QPoint(2, 2)), kWhite));
}

TEST_F(DocView, APageThatFailsToRenderStaysWhiteAndIsNotRequestedAgain) {
    // Too large for the renderer's images at 100 %: refused, a null picture.
    show({page_spec{14400, 14400, {}}}, 1.0, QSize(600, 500));
    EXPECT_EQ(answers->count(), 1);
    ASSERT_TRUE(answers->at(0)[2].value<QPixmap>().isNull());
    view->viewport()->update();
    QTest::qWait(200);
    ASSERT_TRUE(rendered());
    EXPECT_EQ(answers->count(), 1);
    const QImage image = grab();
    EXPECT_EQ(at(image, image.width() / 2, image.height() / 2), kWhite);
}

TEST_F(DocView, APageThatCannotBeMeasuredKeepsItsPlaceAndStaysWhite) {
    std::vector<page_spec> pages = uniform_pages(3, 200, 100);
    pages[1].broken = true;
    pages[2].blocks.push_back({QRect(0, 0, 200, 100), kBlue});
    show(pages, 1.0, QSize(400, 500));
    // Laid out at the first page's size, page 2 after it: nothing overlaps.
    EXPECT_EQ(view->pageRect(1), QRect(0, 103, 200, 100));
    EXPECT_EQ(view->pageRect(2), QRect(0, 206, 200, 100));
    EXPECT_EQ(answers_for(1), 1);
    const QImage image = grab();
    const int x = view->pageOffset(200) + 100;
    EXPECT_EQ(at(image, x, 150), kWhite) << "page 1";
    EXPECT_EQ(at(image, x, 250), kBlue) << "page 2";
    EXPECT_EQ(at(image, x, 204), dark()) << "the gap above page 2";
}

TEST_F(DocView, TheSealPictureIsCentredUnderThePointerWhilePlaced) {
    show(client_test::mixed_pages(), 1.5);
    place_seal();  // 40 x 40 page units: 60 x 60 pixels at 150 %
    docview_driver::move_pointer(*view, QPoint(300, 200));
    ASSERT_TRUE(rendered());
    EXPECT_EQ(client_test::colour_bounds(grab(), kYellow), QRect(270, 170, 60, 60));

    // A zoom while placing rescales the picture and makes it the cursor.
    view->changePagePercentEvent(1.0);
    docview_driver::move_pointer(*view, QPoint(301, 201));
    ASSERT_TRUE(rendered());
    EXPECT_EQ(client_test::colour_bounds(grab(), kYellow), QRect(281, 181, 40, 40));
    EXPECT_EQ(view->cursor().pixmap().size(), QSize(40, 40));

    // Gone while the pointer is outside the view, back when it returns.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(view.get(), &leave);
    EXPECT_TRUE(client_test::colour_bounds(grab(), kYellow).isNull());
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(view.get(), &enter);
    EXPECT_FALSE(client_test::colour_bounds(grab(), kYellow).isNull());

    // A click on a page ends the placing: the picture goes.
    docview_driver::click(*view, QPoint(301, 201));
    ASSERT_EQ(clicks.size(), 1u);
    ASSERT_TRUE(rendered());
    EXPECT_TRUE(client_test::colour_bounds(grab(), kYellow).isNull());
}

class DocViewFields : public DocView {
protected:
    void TearDown() override { docSignAndVerify::Get()->FreeFieldInfo(); }
    // Pure blue pixels on the field's top edge (a 2-pixel pen on the edge).
    int outline_pixels(const QRect& field_units) {
        const QPoint left = viewport_point(0, field_units.topLeft());
        const QPoint right = viewport_point(0, field_units.topRight());
        return client_test::count_colour(grab(), kBlue, QRect(left - QPoint(0, 1), right + QPoint(0, 1)));
    }
};

TEST_F(DocViewFields, AFieldIsOutlinedWhenShownAndUnderThePointer) {
    const QRect field(100, 450, 150, 80);  // below the blue block, on white
    auto* info = new sealFieldInfo;
    info->page = 0;
    info->x = field.x();
    info->y = field.y();
    info->width = field.width();
    info->height = field.height();
    docSignAndVerify::Get()->PushFieldInfo(info);

    for (double zoom : {1.0, 1.5}) {
        SCOPED_TRACE(zoom);
        show(client_test::mixed_pages(), zoom);
        scroll_to(static_cast<int>(300 * zoom));
        EXPECT_EQ(outline_pixels(field), 0);
        view->ShowSealField(info);
        ASSERT_TRUE(rendered());
        const int dotted = outline_pixels(field);
        EXPECT_GT(dotted, 10);
        EXPECT_LT(dotted, 3 * static_cast<int>(150 * zoom)) << "a dotted line, not a solid band";
    }

    // The pointer over the field outlines it; anywhere else it goes at the
    // next repaint.
    show(client_test::mixed_pages(), 1.0);
    scroll_to(300);
    docview_driver::move_pointer(*view, viewport_point(0, QPoint(175, 490)));
    ASSERT_TRUE(rendered());
    EXPECT_GT(outline_pixels(field), 10);
    docview_driver::move_pointer(*view, viewport_point(0, QPoint(175, 600)));
    view->viewport()->update();
    ASSERT_TRUE(rendered());
    EXPECT_EQ(outline_pixels(field), 0);
    // The field's edge counts as inside.
    docview_driver::move_pointer(*view, viewport_point(0, field.bottomRight()));
    ASSERT_TRUE(rendered());
    EXPECT_GT(outline_pixels(field), 10);
}

}  // namespace
