// RenderTask: requests posted by name as the view posts them, answered with
// the picture and the request's identifier.
#include "RenderTask.h"

#include <gtest/gtest.h>

#include <QMetaObject>
#include <QSignalSpy>

#include "SealDocument.h"
#include "client_test_support.h"

namespace {

// Only queues the call: the slot runs once an event loop turns. The argument types are matched by
// name at run time, so a changed slot signature shows up as a failure here and not when compiling.
void post(RenderTask& task, quint64 id, QSize size, int page) {
    ASSERT_TRUE(QMetaObject::invokeMethod(&task, "request_page", Qt::QueuedConnection, Q_ARG(quint64, id),
                                          Q_ARG(QSize, size), Q_ARG(int, page)));
}

// A task over the four-page document, and its answers.
class RenderTaskWithDocument : public ::testing::Test {
protected:
    void SetUp() override {
        document = client_test::open_document(client_test::mixed_pages());
        ASSERT_TRUE(document);
        task.set_document(document);
    }
    std::shared_ptr<SealDocument> document;
    RenderTask task;
    // Declared after the task because members are built in order and the spy connects to the task
    // at once.
    QSignalSpy answers{&task, &RenderTask::page_rendered_callback};
};

TEST_F(RenderTaskWithDocument, AnswersAQueuedRequestWhenTheEventLoopRuns) {
    post(task, 7, QSize(84, 59), 1);
    EXPECT_EQ(answers.count(), 0) << "rendered before the event loop ran";
    // Runs the event loop, which delivers the queued request, until the signal comes or ten
    // seconds pass.
    ASSERT_TRUE(answers.wait(10000));
    ASSERT_EQ(answers.count(), 1);
    EXPECT_EQ(answers[0][0].toInt(), 1);
    EXPECT_EQ(answers[0][1].toSize(), QSize(84, 59));
    EXPECT_EQ(answers[0][2].value<QPixmap>().size(), QSize(84, 59));
    EXPECT_EQ(answers[0][3].value<quint64>(), 7u);
}

// Direct calls, so the answers are there without an event loop. Pages count from zero, which makes
// 4 the first one past the end.
TEST_F(RenderTaskWithDocument, AnswersARefusedRequestWithItsIdentifierAndANullPicture) {
    // Zero and negative sizes, and a page past the end.
    task.request_page(11, QSize(0, 100), 0);
    task.request_page(12, QSize(100, -5), 0);
    task.request_page(13, QSize(10, 10), 4);
    ASSERT_EQ(answers.count(), 3);
    for (int i = 0; i < 3; ++i) {
        // Identifiers 11, 12 and 13 also prove that the answers keep the order of the requests.
        EXPECT_EQ(answers[i][3].value<quint64>(), 11u + i);
        EXPECT_TRUE(answers[i][2].value<QPixmap>().isNull()) << "answer " << i;
    }
}

TEST(RenderTask, IgnoresRequestsWithoutDocument) {
    RenderTask task;
    QSignalSpy answers(&task, &RenderTask::page_rendered_callback);
    task.request_page(1, QSize(10, 10), 0);
    post(task, 2, QSize(10, 10), 0);
    // The wait is what delivers the queued request; false means that no answer came within 200 ms,
    // for it or for the direct call before it.
    EXPECT_FALSE(answers.wait(200));
    EXPECT_EQ(answers.count(), 0);
}

}  // namespace
