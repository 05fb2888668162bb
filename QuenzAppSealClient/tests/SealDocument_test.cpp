// SealDocument over the real page renderer: page count, page sizes and page
// pictures, and what it answers for pages that do not exist.
#include "SealDocument.h"

#include <gtest/gtest.h>

#include <QImage>

#include "client_test_support.h"

namespace {

using client_test::is_colour;

// Indexes start at zero. Page 1 is the landscape one, so a swapped width and height would show.
TEST(SealDocument, CountsAndMeasuresEachPage) {
    auto document = client_test::open_document(client_test::mixed_pages());
    ASSERT_TRUE(document);
    EXPECT_EQ(document->get_pageCount(), 4);
    EXPECT_EQ(document->get_pageSize(0), QSize(595, 842));
    EXPECT_EQ(document->get_pageSize(1), QSize(842, 595));
    EXPECT_EQ(document->get_pageSize(3), QSize(595, 842));
}

TEST(SealDocument, RendersTheWholePageAtTheRequestedSizeOpaqueOnWhite) {
    auto document = client_test::open_document(client_test::mixed_pages());
    ASSERT_TRUE(document);
    // Drawn at the page's own size, one pixel per page unit, so the block's page coordinates can
    // be used as pixel coordinates below.
    const QImage page = document->get_page_image(0, QSize(595, 842)).toImage();
    ASSERT_EQ(page.size(), QSize(595, 842));
    EXPECT_FALSE(page.hasAlphaChannel());
    EXPECT_TRUE(is_colour(page.pixelColor(0, 0), 0xFFFFFF));
    EXPECT_TRUE(is_colour(page.pixelColor(594, 841), 0xFFFFFF));
    // The blue block, x 100..399, y 142..341: its corners and just outside.
    EXPECT_TRUE(is_colour(page.pixelColor(100, 142), 0x0000FF));
    EXPECT_TRUE(is_colour(page.pixelColor(399, 341), 0x0000FF));
    EXPECT_TRUE(is_colour(page.pixelColor(99, 142), 0xFFFFFF));
    EXPECT_TRUE(is_colour(page.pixelColor(100, 141), 0xFFFFFF));

    // Any size: the page is stretched to fill it.
    const QImage squeezed = document->get_page_image(1, QSize(421, 100)).toImage();
    // Half the width and about 0.168 of the height: pixel (50, 83) lies near page point (100,
    // 494), well inside the square, so slight blurring at its edges does not matter.
    ASSERT_EQ(squeezed.size(), QSize(421, 100));
    // The red square of the landscape page, x 50..149 of 842, y 445..544 of 595.
    EXPECT_TRUE(is_colour(squeezed.pixelColor(50, 83), 0xFF0000));
}

TEST(SealDocument, AnswersPagesOutsideTheDocumentWithInvalidSizeAndNullPicture) {
    auto document = client_test::open_document(client_test::mixed_pages());
    ASSERT_TRUE(document);
    // The nearest indexes on either side of the valid 0 to 3.
    for (int index : {-1, 4}) {
        // Marked afresh for each index, so the searches below look at what these two calls logged
        // and not at earlier lines.
        const size_t mark = client_test::log_mark();
        EXPECT_EQ(document->get_pageSize(index), QSize(-1, -1)) << "page " << index;
        EXPECT_TRUE(document->get_page_image(index, QSize(10, 10)).isNull()) << "page " << index;
        const std::string log = client_test::log_since(mark);
        const std::string where = "m_pageCount=4 pageIndex=" + std::to_string(index);
        EXPECT_NE(log.find("out of range get_pageSize " + where), std::string::npos) << log;
        EXPECT_NE(log.find("out of range get_page_image " + where), std::string::npos) << log;
    }
}

TEST(SealDocument, GivesANullPictureForASizeTheRendererRefuses) {
    auto document = client_test::open_document(client_test::mixed_pages());
    ASSERT_TRUE(document);
    // Page 0 exists, so the size alone is the cause of the refusal: one zero side, one negative
    // side.
    for (QSize size : {QSize(0, 10), QSize(10, -1)}) {
        const size_t mark = client_test::log_mark();
        EXPECT_TRUE(document->get_page_image(0, size).isNull());
        EXPECT_NE(client_test::log_since(mark).find("QuenzAppDocRenderGetBitMap fail, rv: -2."),
                  std::string::npos);
    }
}

TEST(SealDocument, KeepsWhatItHadWhenTheHandleCannotBeCounted) {
    SealDocument empty;
    // Without a handle the count is 0, which puts even page 0 out of range.
    EXPECT_EQ(empty.get_pageCount(), 0);
    EXPECT_EQ(empty.get_pageSize(0), QSize(-1, -1));

    auto document = client_test::open_document(client_test::mixed_pages());
    ASSERT_TRUE(document);
    // An empty handle makes the page count fail. The document must then keep its old handle along
    // with its old count.
    std::shared_ptr<QUENZ_APP_DOCRENDER_DOC_st> none;
    const size_t mark = client_test::log_mark();
    document->set_sealHandle(none);
    EXPECT_NE(client_test::log_since(mark).find("QuenzAppDocRenderGetPageCount fail, rv: -1."),
              std::string::npos);
    EXPECT_EQ(document->get_pageCount(), 4);
    // Asks for a page's size again, because the count alone could survive while the handle behind
    // it was lost.
    EXPECT_EQ(document->get_pageSize(1), QSize(842, 595));
}

}  // namespace
