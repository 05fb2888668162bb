// The frameless title bar (drag, double click, buttons, width), the about
// window and the package information behind both, offscreen.
#include "main_window_title.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <memory>

#include "CPackageinfo.h"
#include "about_window.h"
#include "client_environment.h"

namespace {

// A top-level window holding a title bar, as the main window does.
class TitleBar : public ::testing::Test {
protected:
    // The layout has no margins and a stretch below the bar, so the bar sits at the window's
    // top-left corner and keeps its own height. A failed wait here is fatal, and googletest then
    // skips the test body, so the tests can rely on an exposed window.
    void SetUp() override {
        top = std::make_unique<QWidget>(nullptr, Qt::FramelessWindowHint);
        auto* layout = new QVBoxLayout(top.get());
        layout->setContentsMargins(0, 0, 0, 0);
        bar = new main_window_title(top.get());
        layout->addWidget(bar);
        layout->addStretch();
        top->setGeometry(100, 100, 600, 300);
        top->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(top.get()));
    }

    // A mouse event delivered to the bar at a point of its own.
    void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        // The global position is worked out from where the bar is at the moment of sending. Once a
        // drag has moved the window, the same local point therefore stands for another place on
        // the screen, as it would with a real pointer.
        QMouseEvent event(type, QPointF(at), QPointF(bar->mapToGlobal(at)), button, held, Qt::NoModifier);
        // sendEvent delivers before it returns, so the event may live on the stack and callers can
        // check the window on their next line.
        QApplication::sendEvent(bar, &event);
    }
    // Gives null when no child has that name. The names are checked in HasItsPartsAtTheirSizes;
    // the other tests use the result directly.
    QPushButton* button(const char* name) { return bar->findChild<QPushButton*>(QString::fromLatin1(name)); }

    // Declared before `top`, so it is set up before the window is built and destroyed only after
    // the window is gone.
    client_test::client_environment env;
    std::unique_ptr<QWidget> top;
    // Not owned here: the bar is a child of `top` and is deleted with it.
    main_window_title* bar = nullptr;
};

TEST_F(TitleBar, HasItsPartsAtTheirSizes) {
    EXPECT_EQ(bar->objectName(), QStringLiteral("mian_window_title_tool"));
    EXPECT_EQ(bar->height(), 36);
    struct {
        const char* name;
        QSize size;
    } const labels[] = {
        {"mian_window_title_icon", {25, 24}},
        {"mian_window_title_name", {350, 30}},
        {"mian_window_title_version", {150, 30}},
    };
    for (const auto& l : labels) {
        auto* label = bar->findChild<QLabel*>(QString::fromLatin1(l.name));
        // Fatal, because the next line dereferences the label.
        ASSERT_NE(label, nullptr) << l.name;
        EXPECT_EQ(label->size(), l.size) << l.name;
    }
    for (const char* name : {"mian_window_title_min", "mian_window_title_max", "mian_window_title_close"}) {
        ASSERT_NE(button(name), nullptr) << name;
        EXPECT_TRUE(button(name)->text().isEmpty()) << name;
    }
    EXPECT_NE(bar->findChild<QWidget*>(QStringLiteral("mian_window_title_back")), nullptr);
    bar->setNameText(QStringLiteral("岚启电子签章客户端V9"));
    EXPECT_EQ(bar->findChild<QLabel*>(QStringLiteral("mian_window_title_name"))->text(),
              QStringLiteral("岚启电子签章客户端V9"));
}

TEST_F(TitleBar, TheLeftButtonDragsTheWindowAndNoOtherDoes) {
    // Later positions are compared with this one, so the test does not depend on where the
    // platform really put the window.
    const QPoint start = top->pos();
    mouse(QEvent::MouseButtonPress, {50, 10}, Qt::RightButton, Qt::RightButton);
    // As in Qt's own move events, the button is NoButton and the held buttons are passed
    // separately; a drag can only be told from the latter or from the earlier press.
    mouse(QEvent::MouseMove, {90, 30}, Qt::NoButton, Qt::RightButton);
    mouse(QEvent::MouseButtonRelease, {90, 30}, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(top->pos(), start) << "the right button does not drag";

    mouse(QEvent::MouseButtonPress, {50, 10}, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, {80, 25}, Qt::NoButton, Qt::LeftButton);
    // The window moves by the pointer's distance from the press point: (80, 25) - (50, 10) = (30,
    // 15).
    EXPECT_EQ(top->pos(), start + QPoint(30, 15));
    // The bar moved with the window: the pointer is again 30 + 50 from its
    // edge only after it moves on; a move to the press point stays put.
    mouse(QEvent::MouseMove, {50, 10}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(top->pos(), start + QPoint(30, 15));
    mouse(QEvent::MouseMove, {40, 20}, Qt::NoButton, Qt::LeftButton);
    // Relative to the press point this move is (40, 20) - (50, 10) = (-10, 10), added to the (30,
    // 15) already travelled: (20, 25).
    EXPECT_EQ(top->pos(), start + QPoint(20, 25));

    // Released (even elsewhere): moves no longer drag.
    mouse(QEvent::MouseButtonRelease, {40, 20}, Qt::LeftButton, Qt::NoButton);
    // Far from the press point on purpose: a drag still active would shift the window by another
    // (150, 20).
    mouse(QEvent::MouseMove, {200, 30}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(top->pos(), start + QPoint(20, 25));
}

TEST_F(TitleBar, DoubleClickAndTheMaximiseButtonToggle) {
    mouse(QEvent::MouseButtonDblClick, {200, 10}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(top->isMaximized());
    mouse(QEvent::MouseButtonDblClick, {200, 10}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(top->isMaximized());
    // click() emits its signals before returning, so the new state can be checked at once.
    button("mian_window_title_max")->click();
    EXPECT_TRUE(top->isMaximized());
    button("mian_window_title_max")->click();
    EXPECT_FALSE(top->isMaximized());
    // Kept to the end, since the toggles above need a window that is not minimised.
    button("mian_window_title_min")->click();
    EXPECT_TRUE(top->isMinimized());
}

TEST_F(TitleBar, FollowsTheWidthOfItsParent) {
    // A parent without layout: the bar takes its width when painted.
    QWidget parent;
    parent.resize(640, 200);
    auto* loose = new main_window_title(&parent);
    // A width unlike the parent's, so that 640 below can only come from the bar adjusting itself.
    loose->resize(100, 36);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    // repaint() paints immediately, where update() would wait for the event loop. It does nothing
    // on a hidden widget, hence the wait for exposure first.
    loose->repaint();
    EXPECT_EQ(loose->width(), 640);
    parent.resize(500, 200);
    loose->repaint();
    EXPECT_EQ(loose->width(), 500);
}

// A window widened once (maximised, or by hand) shrinks back: the bar
// takes its parent's width without pinning it, also where the parent's
// layout leaves margins beside it.
TEST_F(TitleBar, AWindowWidenedOnceCanShrinkAgain) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    // With these margins the layout alone would make the bar 980 wide in a window of 1000. The
    // test expects the parent's full width, 1000, after a paint.
    layout->setContentsMargins(10, 0, 10, 0);
    auto* own_bar = new main_window_title(&window);
    layout->addWidget(own_bar);
    window.resize(1000, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.resize(1500, 200);
    own_bar->repaint();
    EXPECT_EQ(own_bar->width(), 1500);
    window.resize(1000, 200);
    own_bar->repaint();
    // Had the bar fixed its width or minimum at 1500, the layout would hold the window at 1520 or
    // more and this resize would fail.
    EXPECT_EQ(window.width(), 1000);
    EXPECT_EQ(own_bar->width(), 1000);
}

// The close button ends the application's event loop even when the
// window refuses to close.
TEST_F(TitleBar, CloseQuitsTheApplication) {
    class stubborn : public QWidget {
    protected:
        void closeEvent(QCloseEvent* event) override { event->ignore(); }
    };
    stubborn window;
    auto* layout = new QVBoxLayout(&window);
    auto* own_bar = new main_window_title(&window);
    layout->addWidget(own_bar);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
    // A zero timer fires only once exec() is running; quitting before that would have no effect on
    // the loop.
    QTimer::singleShot(0, [own_bar] {
        own_bar->findChild<QPushButton*>(QStringLiteral("mian_window_title_close"))->click();
    });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });  // a safety net
    EXPECT_EQ(QApplication::exec(), 0);
    // Read before the second exec(), whose end emits the signal again.
    EXPECT_EQ(quitting.count(), 1);
    EXPECT_TRUE(window.isVisible()) << "the window refused; the application still ended";

    // An ordinary window is closed as well.
    QTimer::singleShot(0, [this] { button("mian_window_title_close")->click(); });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(top->isVisible());
}

class AboutWindow : public ::testing::Test {
protected:
    // Its default version has to be 2.0.1, which the banner test expects.
    client_test::client_environment env;
};

TEST_F(AboutWindow, ShowsTheVersionAndTheAboutText) {
    about_window dialog;
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("banner"))->text(), QStringLiteral("版本号：2.0.1"));
    EXPECT_EQ(dialog.size(), QSize(630, 514));
    EXPECT_EQ(dialog.minimumSize(), QSize(630, 514)) << "fixed";
    EXPECT_EQ(dialog.maximumSize(), QSize(630, 514)) << "fixed";
    EXPECT_TRUE(dialog.isModal());
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(dialog.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("关于"));
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("top_name"))->text(), QStringLiteral("帮助"));
    EXPECT_FALSE(dialog.styleSheet().isEmpty());

    const QString info = dialog.findChild<QLabel*>(QStringLiteral("info"))->text();
    // The list holds Chinese text, so it is decoded as UTF-8, not Latin-1 as the object names are.
    for (const char* named : {"岚启电子签章客户端", "Qt", "PDFium", "LGPL", "BSD", "licenses"})
        EXPECT_TRUE(info.contains(QString::fromUtf8(named))) << named;
    for (const char* holder : {"版权所有", "Copyright", "(C)", "©"})
        EXPECT_FALSE(info.contains(QString::fromUtf8(holder))) << "names a rights holder: " << holder;
}

TEST_F(AboutWindow, WithoutAVersionTheBannerShowsItsTextAlone) {
    // The banner is read without showing the dialog, so each case needs a new dialog built after
    // the file was changed.
    QFile::remove(env.path(QStringLiteral("package.ini")));
    about_window missing;
    EXPECT_EQ(missing.findChild<QLabel*>(QStringLiteral("banner"))->text(), QStringLiteral("版本号："));
    // A readable file without the version key must give the same banner as no file.
    env.write(QStringLiteral("package.ini"), "[package]\nname=x\n");
    about_window no_key;
    EXPECT_EQ(no_key.findChild<QLabel*>(QStringLiteral("banner"))->text(), QStringLiteral("版本号："));
}

TEST_F(AboutWindow, ItsCloseButtonEndsExec) {
    about_window dialog;
    QTimer::singleShot(0,
                       [&dialog] { dialog.findChild<QPushButton*>(QStringLiteral("top_close_"))->click(); });
    // The dialog is the timer's context, so the timer dies with it and cannot touch a destroyed
    // dialog. The 99 tells a timeout from Rejected, which is 0.
    QTimer::singleShot(10000, &dialog, [&dialog] { dialog.done(99); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
}

TEST(PackageInfo, ReadsTheVersionAgainAtEveryGet) {
    client_test::client_environment env("2.0.1");
    EXPECT_EQ(CPackageinfo::FilePath(), env.path(QStringLiteral("package.ini")));
    EXPECT_EQ(CPackageinfo::Get()->GetVersion(), QStringLiteral("2.0.1"));
    EXPECT_EQ(CPackageinfo::Get()->Get(QStringLiteral("package"), QStringLiteral("version")).toString(),
              QStringLiteral("2.0.1"));
    // A missing key gives an invalid QVariant here, while GetVersion turns a missing version into
    // an empty string.
    EXPECT_FALSE(CPackageinfo::Get()->Get(QStringLiteral("package"), QStringLiteral("absent")).isValid());
    env.set_version("2.0.2");
    // A change within the same instant and of the same size looks unchanged
    // to Qt's file cache; a real edit comes later.
    QFile edited(env.path(QStringLiteral("package.ini")));
    // ReadWrite keeps the content; WriteOnly would truncate the file. It must be open for its time
    // to be set.
    ASSERT_TRUE(edited.open(QIODevice::ReadWrite));
    ASSERT_TRUE(
        edited.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    edited.close();
    EXPECT_EQ(CPackageinfo::Get()->GetVersion(), QStringLiteral("2.0.2"));
    // The comma matters: QSettings reads an unquoted one in an INI value as a list separator, yet
    // the version has to come back as one string.
    env.set_version("3.0, beta");
    EXPECT_EQ(CPackageinfo::Get()->GetVersion(), QStringLiteral("3.0, beta"));
    QFile::remove(env.path(QStringLiteral("package.ini")));
    // Empty, not the last version read: nothing is kept from earlier calls.
    EXPECT_EQ(CPackageinfo::Get()->GetVersion(), QString());

    // Comes last, because from here on the path no longer leads to the test's own file but to the
    // installed default.
    qunsetenv("QUENZ_SEALCLIENT_PACKAGE_INFO");
    EXPECT_EQ(CPackageinfo::FilePath(), QStringLiteral("/etc/.QUENZ/package/sealclient_package.ini"));
}

}  // namespace
