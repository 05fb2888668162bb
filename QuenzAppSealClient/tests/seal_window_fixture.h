// What the sealing and verification tests of the main window share: a
// private environment with a copy of the one-seal store, a modal driver, the
// window shown, and steps as a user takes them (open and wait for the
// verification, arm a seal through the real chooser, click a point of a
// page, read the signature list).
#ifndef QUENZ_APP_SEAL_CLIENT_TESTS_SEAL_WINDOW_FIXTURE_H
#define QUENZ_APP_SEAL_CLIENT_TESTS_SEAL_WINDOW_FIXTURE_H

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QScrollBar>
#include <QtMath>
#include <QtTest/QTest>
#include <memory>

#include "client_environment.h"
#include "docSignAndVerify.h"
#include "docview_driver.h"
#include "main_window.h"
#include "modal_driver.h"
#include "qsealdocview.h"
#include "test_wait.h"
#include "verifyiteminfowidget.h"
#include "window_driver.h"

namespace client_test {

inline QByteArray bytes_of(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A program's standard output and error, with its exit status.
struct program_result {
    int status = -1;
    QString output;
};
inline program_result run_tool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    program_result result;
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
        result.status = process.exitCode();
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

class seal_window_test : public ::testing::Test {
protected:
    explicit seal_window_test(const char* algorithm = "rsa") { env.use_one_seal_store(algorithm); }

    void SetUp() override { make_window(); }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void make_window() {
        window = std::make_unique<main_window>();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Opens `path` and waits for its verification.
    void open(const QString& path) {
        window->open_document(path);
        ASSERT_TRUE(window->document_opened()) << path.toStdString();
        ASSERT_TRUE(client_driver::wait_verification(quenz::test::wait_bound_ms()));
    }

    QAction* action(const QString& text) const { return client_driver::tool_bar_action(*window, text); }
    QSealDocView* view() const { return window->document_view(); }

    // The seal action with the chooser answered by tile `tile` of the first
    // certificate; whether the view is armed afterwards.
    bool arm(int tile = 0) {
        driver.answer_others([tile](QWidget* widget) { client_driver::choose_seal(widget, 0, tile); });
        action(QStringLiteral("签章"))->trigger();
        return view() != nullptr && view()->isPlacingSeal();
    }

    // The viewport point at which the view reports `units` on page
    // `pageIndex` (0-based); the page is scrolled into view first.
    QPoint viewport_point(int pageIndex, QPoint units) {
        QSealDocView* v = view();
        window->to_page(pageIndex + 1, true);
        EXPECT_TRUE(docview_driver::wait_rendered(*v, quenz::test::wait_bound_ms()));
        const QRect page = v->pageRect(pageIndex);
        const double zoom = v->zoomRatio();
        return QPoint(
            v->pageOffset(page.width()) + qCeil(units.x() * zoom) - v->horizontalScrollBar()->value(),
            page.top() + qCeil(units.y() * zoom) - v->verticalScrollBar()->value());
    }

    // viewport_point, with the view scrolled so that the point is in the
    // middle of the viewport's height (or as near as the scroll bar goes)
    // and the pages there rendered.
    QPoint shown_point(int pageIndex, QPoint units) {
        QPoint point = viewport_point(pageIndex, units);
        QScrollBar* bar = view()->verticalScrollBar();
        const int before = bar->value();
        bar->setValue(before + point.y() - view()->viewport()->height() / 2);
        point.ry() -= bar->value() - before;
        EXPECT_TRUE(docview_driver::wait_rendered(*view(), quenz::test::wait_bound_ms()));
        return point;
    }

    // A left click at `units` on page `pageIndex`, then events until the
    // seal has shown a message or its save dialog was cancelled, and until
    // the verification it started has ended.
    void click_page(int pageIndex, QPoint units) {
        const QPoint point = viewport_point(pageIndex, units);
        scrolled_to = view()->verticalScrollBar()->value();
        const int messages = driver.messages.size();
        const int dialogs = driver.file_dialogs;
        docview_driver::move_pointer(*view(), point);
        docview_driver::click(*view(), point);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return driver.messages.size() > messages ||
                       (driver.file_dialogs > dialogs && !window->sealing());
            },
            quenz::test::wait_bound_ms()));
        QTest::qWait(20);
        ASSERT_TRUE(client_driver::wait_verification(quenz::test::wait_bound_ms()));
    }

    QListWidget* list() const {
        return window->findChild<QListWidget*>(QStringLiteral("Vlay_verify_infoitems"));
    }
    QString status_text() const {
        return window->findChild<QLabel*>(QStringLiteral("signature_status_text"))->text();
    }
    bool details_shown() const { return !window->findChild<QWidget*>(QStringLiteral("details"))->isHidden(); }
    // The texts of the labels of entry `row`: status word, name, lines.
    QStringList entry_texts(int row) const {
        QStringList texts;
        auto* entry = qobject_cast<verifyItemInfoWidget*>(list()->itemWidget(list()->item(row)));
        if (entry == nullptr) return texts;
        for (QLabel* label : entry->findChildren<QLabel*>())
            if (!label->text().isEmpty()) texts << label->text();
        return texts;
    }
    const std::vector<std::unique_ptr<sealFieldInfo>>& fields() const {
        return docSignAndVerify::Get()->FieldInfos();
    }

    client_environment env;
    client_driver::modal_driver driver;
    int scrolled_to = -1;  // the view's vertical position at the last click
    std::unique_ptr<main_window> window;
};

}  // namespace client_test

#endif
