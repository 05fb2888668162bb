// The main window over the real page renderer, offscreen: its tool bar,
// opening (dialog, command line, drop) with the checks and their messages,
// the working copies, zoom, pages, closing and the about action. Each test
// has its own TMPDIR, configuration directory and package information file;
// a modal driver answers the message boxes and dialogs.
#include "main_window.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QtTest/QTest>
#include <functional>
#include <memory>

#include "about_window.h"
#include "client_environment.h"
#include "docview_driver.h"
#include "fileCacheManager.h"
#include "modal_driver.h"
#include "qsealdocview.h"
#include "test_wait.h"

namespace {

using client_test::page_spec;

// The title while no document is open. The version in it is the one the test's package information
// gives.
const QString kVersionTitle = QStringLiteral("岚启电子签章客户端V2.0.1");

// With a document open the window title names the file and leaves the version out.
QString document_title(const QString& name) {
    return name + QStringLiteral(" - 岚启电子签章客户端");
}

// Looks at the entry itself without following a link, and gives 0 when there is none.
mode_t mode_of(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

QByteArray bytes_of(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds a new window for each test. The members are declared so that the window goes first and
// the environment last, since the window's end still removes its copies from the environment's
// cache directory.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override { window = std::make_unique<main_window>(); }
    void TearDown() override {
        window.reset();
        // Objects given to deleteLater wait for an event loop, and none runs once the test body is
        // over. Sending these events by hand frees them before the driver and the environment go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Shown, with its first show handled.
    void show() {
        window->show();
        // Waits for the real exposure and then runs what the show has posted, so the test goes on
        // from a settled window. An ASSERT in a helper leaves only the helper, not the test that
        // called it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents();
    }
    QToolBar* bar() const { return window->findChild<QToolBar*>(QStringLiteral("top_tool_bar")); }
    // The tool bar action whose button reads `text`.
    QAction* action(const QString& text) const {
        // Looks an action up by its visible text. The callers trigger the result directly, so the
        // text has to be exactly the one on the button.
        for (QAction* a : bar()->actions())
            if (a->iconText() == text) return a;
        ADD_FAILURE() << "no tool bar action " << text.toStdString();
        return nullptr;
    }
    QComboBox* zoomer() const { return window->findChild<QComboBox*>(QStringLiteral("zoomer")); }
    QSpinBox* page_box() const { return window->findChild<QSpinBox*>(QStringLiteral("current_page")); }
    QString total_text() const { return window->findChild<QLabel*>(QStringLiteral("total_page"))->text(); }
    QString title_bar_text() const {
        // The object name is spelled as the window spells it; a corrected spelling here alone
        // would find no label.
        return window->findChild<QLabel*>(QStringLiteral("mian_window_title_name"))->text();
    }
    // The tool bar's items in order: button texts, widget names, "|" for a
    // separator; with whether each is enabled.
    std::vector<std::pair<QString, bool>> tool_bar_items() const {
        std::vector<std::pair<QString, bool>> items;
        for (QAction* a : bar()->actions()) {
            // Compares the exact class: only a plain QWidget counts as a separator, whereas a cast
            // to QWidget would accept every widget. Named widgets other than tool buttons are
            // listed by object name with their own enabled state, and everything else by the
            // action's text and state.
            QWidget* widget = bar()->widgetForAction(a);
            if (widget != nullptr && widget->metaObject() == &QWidget::staticMetaObject)
                items.emplace_back(QStringLiteral("|"), true);
            else if (widget != nullptr && !widget->objectName().isEmpty() &&
                     widget->metaObject() != &QToolButton::staticMetaObject)
                items.emplace_back(widget->objectName(), widget->isEnabled());
            else
                items.emplace_back(a->iconText(), a->isEnabled());
        }
        return items;
    }
    // Every document item of the tool bar is `enabled` (the others always are).
    ::testing::AssertionResult document_items_enabled(bool enabled) const {
        for (const auto& item : tool_bar_items()) {
            const bool document_item =
                item.first != QStringLiteral("打开") && item.first != QStringLiteral("设置") &&
                item.first != QStringLiteral("关于") && item.first != QStringLiteral("|");
            // With `enabled` false, "打开" is still expected to be enabled and "签章" disabled; with
            // true, every item has to be enabled. The first item that differs is named in the
            // failure.
            if (item.second != (enabled || !document_item))
                return ::testing::AssertionFailure()
                       << item.first.toStdString() << " is " << (item.second ? "enabled" : "disabled");
        }
        return ::testing::AssertionSuccess();
    }
    QString write_two() { return env.write_pdf(QStringLiteral("two.pdf"), client_test::two_pages()); }

    client_test::client_environment env;
    client_driver::modal_driver driver;
    std::unique_ptr<main_window> window;
};

TEST_F(MainWindow, StartsWithoutDocumentWithItsToolBarAndVersionTitle) {
    EXPECT_EQ(window->windowTitle(), kVersionTitle);
    EXPECT_EQ(title_bar_text(), kVersionTitle);
    // The window has no system frame, so it draws its title in a label of its own; that is why the
    // window title and the label are checked separately.
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->minimumSize(), QSize(1100, 640));
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_TRUE(window->acceptDrops());

    const std::vector<std::pair<QString, bool>> expected = {
        {QStringLiteral("打开"), true},        {QStringLiteral("关闭"), false},
        {QStringLiteral("|"), true},           {QStringLiteral("放大"), false},
        {QStringLiteral("缩小"), false},       {QStringLiteral("zoomer"), false},
        {QStringLiteral("|"), true},           {QStringLiteral("上一页"), false},
        {QStringLiteral("下一页"), false},     {QStringLiteral("current_page"), false},
        {QStringLiteral("total_page"), false}, {QStringLiteral("|"), true},
        {QStringLiteral("签章"), false},       {QStringLiteral("验证"), false},
        {QStringLiteral("|"), true},           {QStringLiteral("设置"), true},
        {QStringLiteral("关于"), true},
    };
    const auto items = tool_bar_items();
    // An ASSERT, because the loop below indexes both lists and must not run past the shorter one.
    ASSERT_EQ(items.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(items[i].first, expected[i].first) << "item " << i;
        EXPECT_EQ(items[i].second, expected[i].second) << "item " << i << " " << items[i].first.toStdString();
    }
    for (QAction* a : bar()->actions()) {
        // Passes over the combo box, the spin box, the label and the separators, which carry no
        // picture.
        if (bar()->widgetForAction(a) != nullptr &&
            qobject_cast<QToolButton*>(bar()->widgetForAction(a)) == nullptr)
            continue;
        EXPECT_FALSE(a->icon().isNull()) << a->iconText().toStdString() << ": no picture";
        EXPECT_TRUE(a->toolTip().isEmpty() || a->toolTip() == a->iconText());
    }
    EXPECT_EQ(bar()->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    EXPECT_TRUE(window->findChild<QWidget*>(QStringLiteral("top_tool_widget"))->isAncestorOf(bar()));

    // The tests use 50% at index 0, 100% at 2, 125% at 3, 150% at 4 and 300% at 10, which fits
    // steps of 25 percent. The start is index 4, so a reordered table would change the first zoom.
    ASSERT_EQ(zoomer()->count(), 11);
    EXPECT_EQ(zoomer()->itemText(0), QStringLiteral("50%"));
    EXPECT_EQ(zoomer()->itemText(10), QStringLiteral("300%"));
    EXPECT_EQ(zoomer()->currentIndex(), 4);
    EXPECT_EQ(zoomer()->currentText(), QStringLiteral("150%"));
    EXPECT_EQ(total_text(), QStringLiteral("/ 0"));
    // A range of 0 to 0 holds the box at 0 while there is no page to choose.
    EXPECT_EQ(page_box()->minimum(), 0);
    EXPECT_EQ(page_box()->maximum(), 0);

    // A child counts as visible only when its parents are shown, so the two bars can be tested for
    // being hidden only after this.
    show();
    EXPECT_FALSE(window->findChild<QGroupBox*>(QStringLiteral("signature_status_bar"))->isVisible());
    EXPECT_FALSE(window->findChild<QGroupBox*>(QStringLiteral("verify_info_bar"))->isVisible());
    EXPECT_EQ(window->document_view(), nullptr);
    EXPECT_TRUE(driver.messages.isEmpty());
}

TEST_F(MainWindow, OpeningShowsAPrivateWorkingCopyWithTitleAndPages) {
    const QString two = write_two();
    show();
    window->open_document(two);
    EXPECT_TRUE(driver.messages.isEmpty()) << driver.messages.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(window->document_opened());
    EXPECT_EQ(window->windowTitle(), document_title(QStringLiteral("two.pdf")));
    EXPECT_EQ(title_bar_text(), kVersionTitle) << "the title bar keeps the version";
    EXPECT_EQ(total_text(), QStringLiteral("/ 2"));
    EXPECT_EQ(page_box()->value(), 1);
    EXPECT_EQ(page_box()->minimum(), 1);
    EXPECT_EQ(page_box()->maximum(), 2);
    EXPECT_TRUE(document_items_enabled(true));
    EXPECT_EQ(window->input_document_path(), two);

    ASSERT_NE(window->document_view(), nullptr);
    // The new view takes its ratio from the zoom box: 150% becomes 1.5.
    EXPECT_DOUBLE_EQ(window->document_view()->zoomRatio(), 1.5);
    // The page's picture arrives some time after the open, so the viewport is grabbed only when
    // rendering is done; an earlier grab could miss the block.
    ASSERT_TRUE(docview_driver::wait_rendered(*window->document_view(), quenz::test::wait_bound_ms()));
    const QImage viewport = docview_driver::grab_viewport(*window->document_view());
    // find_colour answers (-1, -1) when the colour is nowhere in the picture.
    EXPECT_NE(docview_driver::find_colour(viewport, 0x0000FF), QPoint(-1, -1)) << "page 1's blue block";

    // The view shows the working copy: same bytes, private, in a private
    // directory of this test's TMPDIR.
    const QString cache = env.cache_directory();
    EXPECT_TRUE(cache.startsWith(env.temporary_directory() + QStringLiteral("/QuenzAppSealClient-")));
    EXPECT_EQ(mode_of(cache), 0700u);
    EXPECT_EQ(mode_of(QFileInfo(cache).dir().path()), 0700u);
    const std::string working = fileCacheManager::Get()->getCurrentOperatorFile();
    const std::string signed_copy = fileCacheManager::Get()->getCurrentOperatorDestFile();
    // Both names have 32 random digits, then "_opfile" for the working copy or "_dstFile" for the
    // signed copy.
    const QRegularExpression working_name(QStringLiteral("^[0-9a-f]{32}_opfile\\.cache$"));
    const QRegularExpression signed_name(QStringLiteral("^[0-9a-f]{32}_dstFile\\.cache$"));
    EXPECT_TRUE(working_name.match(QFileInfo(QString::fromStdString(working)).fileName()).hasMatch())
        << working;
    EXPECT_TRUE(signed_name.match(QFileInfo(QString::fromStdString(signed_copy)).fileName()).hasMatch())
        << signed_copy;
    // path() drops the final slash that the cache directory carries, so one is added back for the
    // comparison.
    EXPECT_EQ(QFileInfo(QString::fromStdString(working)).path() + QLatin1Char('/'), cache);
    EXPECT_EQ(mode_of(QString::fromStdString(working)), 0600u);
    EXPECT_EQ(bytes_of(QString::fromStdString(working)), bytes_of(two));
    // One working copy and one signed copy, and nothing else left in the cache.
    EXPECT_EQ(env.cached_files().size(), 2) << env.cached_files().join(QLatin1Char(' ')).toStdString();
}

// A reload (after a seal) and a close let go of the document and its
// pictures at once, while the view itself goes later: the renderer's copy
// of a large document is never held twice.
TEST_F(MainWindow, TheOldViewLetsGoOfItsDocumentAtOnce) {
    show();
    window->open_document(write_two());
    ASSERT_TRUE(window->document_opened());
    ASSERT_TRUE(docview_driver::wait_rendered(*window->document_view(), quenz::test::wait_bound_ms()));
    // A QPointer turns null when its object is deleted. The test can thus tell a view that has let
    // go of its document from a view that is already gone.
    QPointer<QSealDocView> old = window->document_view();
    ASSERT_TRUE(old->hasDocument());
    // The cache has to hold something first, or the zero checked after the reload would prove
    // nothing.
    ASSERT_GT(old->cachedImageCount(), 0);

    // Loads the working copy again, the step taken after a seal, and puts a new view in the old
    // one's place.
    window->base_open_document();
    ASSERT_FALSE(old.isNull()) << "deleted later, by the event loop";
    EXPECT_FALSE(old->hasDocument());
    EXPECT_EQ(old->cachedImageCount(), 0);
    ASSERT_NE(window->document_view(), old.data());
    EXPECT_TRUE(window->document_view()->hasDocument());

    old = window->document_view();
    window->close_document();
    ASSERT_FALSE(old.isNull());
    EXPECT_FALSE(old->hasDocument());
    // Only now is the old view deleted; no event loop has run in between to do it earlier.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
}

TEST_F(MainWindow, EachFailedCheckHasItsMessageAndKeepsTheOpenDocument) {
    const QString two = write_two();
    // The directory's name ends in .pdf, so it is refused for not being a file and not for its
    // suffix.
    QDir(env.path(QString())).mkdir(QStringLiteral("folder.pdf"));
    const QString notes = env.write(QStringLiteral("notes.txt"), "plain text\n");
    // A name without a suffix gets the same message as one with a wrong suffix.
    const QString bare = env.write(QStringLiteral("README"), "plain text\n");
    const QString missing = env.path(QStringLiteral("nope.pdf"));
    const QString folder = env.path(QStringLiteral("folder.pdf"));
    struct {
        QString path;
        QString message;
    } const cases[] = {
        {missing, QStringLiteral("文件 `") + missing + QStringLiteral("` 不存在")},
        {folder, QStringLiteral("`") + folder + QStringLiteral("` 不是有效的文档文件")},
        {notes, QStringLiteral("暂不支持该文档类型")},
        {bare, QStringLiteral("暂不支持该文档类型")},
    };
    show();
    window->open_document(two);
    ASSERT_TRUE(window->document_opened());
    // The copies have random names, so an equal list later means the very same files and not new
    // ones made for the same document.
    const QStringList copies = env.cached_files();
    for (const auto& c : cases) {
        // Cleared on each pass, so the size of 1 below counts only the boxes of this case.
        driver.messages.clear();
        driver.titles.clear();
        window->open_document(c.path);
        ASSERT_EQ(driver.messages.size(), 1) << c.path.toStdString();
        EXPECT_EQ(driver.messages.first(), c.message);
        EXPECT_EQ(driver.titles.first(), QStringLiteral("提示"));
        EXPECT_TRUE(window->document_opened()) << c.path.toStdString();
        EXPECT_EQ(window->windowTitle(), document_title(QStringLiteral("two.pdf")));
        EXPECT_EQ(total_text(), QStringLiteral("/ 2"));
        EXPECT_EQ(env.cached_files(), copies) << "the working copies stay";
    }
    // The button count is not cleared between cases: four boxes with one button each add up to 4.
    EXPECT_EQ(driver.message_buttons, static_cast<int>(std::size(cases))) << "one OK button per box";
}

TEST_F(MainWindow, SuffixInAnyCaseAndNamesWithBlanksAndChinese) {
    const QString upper = env.write_pdf(QStringLiteral("UPPER.PDF"), client_test::two_pages());
    const QString chinese = env.write_pdf(QStringLiteral("合同 第一版.Pdf"), {page_spec{}});
    // The window is not shown in this test; opening has to work on a hidden window too.
    window->open_document(upper);
    EXPECT_TRUE(window->document_opened());
    EXPECT_EQ(window->windowTitle(), document_title(QStringLiteral("UPPER.PDF")));
    window->open_document(chinese);
    EXPECT_TRUE(window->document_opened());
    EXPECT_EQ(window->windowTitle(), document_title(QStringLiteral("合同 第一版.Pdf")));
    EXPECT_EQ(total_text(), QStringLiteral("/ 1"));
    EXPECT_TRUE(driver.messages.isEmpty()) << driver.messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(MainWindow, BytesThatAreNoPdfLeaveTheWindowWithoutDocument) {
    const QString two = write_two();
    // Suffix and header are right, so the file passes the checks on name and kind and fails only
    // when the renderer loads it.
    const QString bad = env.write(QStringLiteral("bad.pdf"), "%PDF-1.7 but nothing more\n");
    const QString empty = env.write(QStringLiteral("empty.pdf"), QByteArray());
    for (const QString& path : {bad, empty}) {
        // Opened again on each pass, because the failed load before it left no document. Unlike
        // the earlier checks, this failure costs the document that was open: by then its copies
        // have been replaced.
        window->open_document(two);
        ASSERT_TRUE(window->document_opened());
        driver.messages.clear();
        window->open_document(path);
        ASSERT_EQ(driver.messages, QStringList{QStringLiteral("加载文档失败")}) << path.toStdString();
        EXPECT_FALSE(window->document_opened());
        EXPECT_EQ(window->document_view(), nullptr);
        EXPECT_EQ(window->windowTitle(), kVersionTitle);
        EXPECT_EQ(total_text(), QStringLiteral("/ 0"));
        EXPECT_TRUE(document_items_enabled(false));
        EXPECT_TRUE(env.cached_files().isEmpty()) << "no copies of a document not shown";
    }
}

// The cache directory is refused unless it is a directory of this user with
// mode 0700, reached without a link; the document shown before stays open
// with its copies.
TEST_F(MainWindow, AnUnsafeCacheDirectoryIsRefusedAndTheOpenDocumentStays) {
    const QString two = write_two();
    const QString other = env.write_pdf(QStringLiteral("other.pdf"), {page_spec{}});
    struct {
        const char* what;
        bool needs_root;
        std::function<void(const QString& cache)> spoil;
        std::function<void(const QString& cache)> mend;
    } const cases[] = {
        {"a link to a directory of ours", false,
         [](const QString& cache) {
             // The cache path ends in a slash. It is cleaned first, so that ".real" is appended to
             // the name itself and the rename and the link act on the entry and not inside it.
             const QString directory = QDir::cleanPath(cache);
             ASSERT_TRUE(QDir().rename(directory, directory + QStringLiteral(".real")));
             ASSERT_TRUE(QFile::link(QFileInfo(directory).fileName() + QStringLiteral(".real"), directory));
         },
         [](const QString& cache) {
             const QString directory = QDir::cleanPath(cache);
             ASSERT_TRUE(QFile::remove(directory));
             ASSERT_TRUE(QDir().rename(directory + QStringLiteral(".real"), directory));
         }},
        {"another user's directory", true,
         [](const QString& cache) {
             // Runs only as root, which is why the mending step can give the directory back to
             // user and group 0.
             ASSERT_EQ(::chown(QFile::encodeName(cache).constData(), 65534, 65534), 0);
         },
         [](const QString& cache) { ASSERT_EQ(::chown(QFile::encodeName(cache).constData(), 0, 0), 0); }},
    };
    show();
    window->open_document(two);
    ASSERT_TRUE(window->document_opened());
    const QString cache = env.cache_directory();
    const QStringList copies = env.cached_files();
    for (const auto& c : cases) {
        // Only root may change a directory's owner, so without it the case is reported and passed
        // over.
        if (c.needs_root && ::geteuid() != 0) {
            std::printf("skipped (needs root to give a directory away): %s\n", c.what);
            continue;
        }
        c.spoil(cache);
        driver.messages.clear();
        window->open_document(other);
        // Mended before anything is checked: the open document's copies lie in this directory, and
        // the checks below have to reach them by their usual path.
        c.mend(cache);
        EXPECT_EQ(driver.messages, QStringList{QStringLiteral("初始化缓存文件失败")}) << c.what;
        EXPECT_TRUE(window->document_opened()) << c.what;
        EXPECT_EQ(window->windowTitle(), document_title(QStringLiteral("two.pdf"))) << c.what;
        // The refusal has to come before the old copies are dropped; otherwise the window would
        // show a document whose files are gone.
        EXPECT_EQ(env.cached_files(), copies) << c.what;
        EXPECT_TRUE(QFile::exists(QString::fromStdString(fileCacheManager::Get()->getCurrentOperatorFile())));
    }
    // Mended, the next open works.
    driver.messages.clear();
    window->open_document(other);
    EXPECT_TRUE(driver.messages.isEmpty());
    EXPECT_EQ(window->windowTitle(), document_title(QStringLiteral("other.pdf")));
}

TEST_F(MainWindow, CopiesAreRemovedOnCloseOnTheNextOpenAndWithTheWindow) {
    const QString two = write_two();
    const QString other = env.write_pdf(QStringLiteral("other.pdf"), {page_spec{}});
    window->open_document(two);
    const QStringList first = env.cached_files();
    ASSERT_EQ(first.size(), 2);
    window->open_document(other);
    const QStringList second = env.cached_files();
    ASSERT_EQ(second.size(), 2);
    // The names are random for each open, so a name found in both lists would mean that an old
    // copy had been kept.
    for (const QString& name : first) EXPECT_FALSE(second.contains(name)) << name.toStdString();

    action(QStringLiteral("关闭"))->trigger();
    EXPECT_TRUE(env.cached_files().isEmpty());
    EXPECT_FALSE(window->document_opened());
    EXPECT_EQ(window->document_view(), nullptr);
    EXPECT_EQ(total_text(), QStringLiteral("/ 0"));
    EXPECT_EQ(page_box()->value(), 0);
    EXPECT_EQ(window->windowTitle(), kVersionTitle);
    EXPECT_TRUE(document_items_enabled(false));

    window->open_document(two);
    ASSERT_EQ(env.cached_files().size(), 2);
    // Destroys the window while a document is open, the one way out that does not pass through the
    // close action. TearDown then finds a null pointer, and resetting that does nothing.
    window.reset();
    EXPECT_TRUE(env.cached_files().isEmpty()) << "the window's end removes the copies";
}

TEST_F(MainWindow, ZoomBoxAndButtonsWalkTheTableAndStopAtItsEnds) {
    window->open_document(write_two());
    // The same pointer is used through all the zoom steps below, so zooming has to change this
    // view and not replace it. It is not used after the next open, which makes a new view.
    QSealDocView* view = window->document_view();
    ASSERT_NE(view, nullptr);
    EXPECT_DOUBLE_EQ(view->zoomRatio(), 1.5);

    zoomer()->setCurrentIndex(2);  // the user picks 100 %
    EXPECT_DOUBLE_EQ(window->zoom_percent(), 100);
    EXPECT_DOUBLE_EQ(view->zoomRatio(), 1.0);

    action(QStringLiteral("放大"))->trigger();
    EXPECT_EQ(zoomer()->currentText(), QStringLiteral("125%"));
    EXPECT_DOUBLE_EQ(view->zoomRatio(), 1.25);

    zoomer()->setCurrentIndex(10);
    // At index 10, the last entry, a step up leaves both the box and the ratio at 300%; the case
    // below checks the same at index 0.
    window->zoom_in();
    EXPECT_EQ(zoomer()->currentIndex(), 10);
    EXPECT_DOUBLE_EQ(view->zoomRatio(), 3.0);

    zoomer()->setCurrentIndex(0);
    action(QStringLiteral("缩小"))->trigger();
    EXPECT_EQ(zoomer()->currentIndex(), 0);
    EXPECT_DOUBLE_EQ(view->zoomRatio(), 0.5);

    // zoom() takes a percentage, and the view works with a ratio: 275 becomes 2.75.
    window->zoom(275);
    EXPECT_EQ(zoomer()->currentText(), QStringLiteral("275%"));
    EXPECT_DOUBLE_EQ(view->zoomRatio(), 2.75);

    // A reload keeps the box's level.
    window->open_document(env.write_pdf(QStringLiteral("other.pdf"), {page_spec{}}));
    // Fetched again, because opening a document has replaced the view.
    ASSERT_NE(window->document_view(), nullptr);
    EXPECT_DOUBLE_EQ(window->document_view()->zoomRatio(), 2.75);
}

TEST_F(MainWindow, PagesStepBetweenFirstAndLastAndTheBoxFollows) {
    show();
    window->open_document(write_two());
    QSealDocView* view = window->document_view();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(docview_driver::wait_rendered(*view, quenz::test::wait_bound_ms()));

    action(QStringLiteral("下一页"))->trigger();
    EXPECT_EQ(window->current_page(), 2);
    EXPECT_EQ(page_box()->value(), 2);
    // The window counts pages from 1 and pageRect counts from 0, so page 2 is pageRect(1). Its top
    // edge is the scroll value that puts the page at the top of the view.
    EXPECT_EQ(view->verticalScrollBar()->value(), view->pageRect(1).top()) << "page 2 at the top";
    window->next_page();
    EXPECT_EQ(window->current_page(), 2) << "stays on the last page";
    action(QStringLiteral("上一页"))->trigger();
    EXPECT_EQ(window->current_page(), 1);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    window->previous_page();
    EXPECT_EQ(window->current_page(), 1) << "stays on the first page";

    // Typing a page number: taken when editing ends.
    page_box()->setValue(2);
    // setValue changes the number but does not send editingFinished, the signal a user causes with
    // Enter or by leaving the box, so the test sends it itself.
    emit page_box()->editingFinished();
    EXPECT_EQ(window->current_page(), 2);
    EXPECT_EQ(view->verticalScrollBar()->value(), view->pageRect(1).top());

    // Scrolling the view moves the box without scrolling back.
    int horizontal = 0;
    int top = 0;
    view->setScrollBarInfo(horizontal, top);
    // Lets anything the scroll has posted reach the page box before it is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(window->current_page(), 1);
    EXPECT_EQ(page_box()->value(), 1);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);

    window->open_document(env.write_pdf(QStringLiteral("one.pdf"), {page_spec{}}));
    EXPECT_EQ(total_text(), QStringLiteral("/ 1"));
    // With a single page both bounds are 1, so stepping either way has nowhere to go.
    EXPECT_EQ(page_box()->maximum(), 1);
    EXPECT_EQ(page_box()->minimum(), 1);
    window->next_page();
    EXPECT_EQ(window->current_page(), 1);
    window->previous_page();
    EXPECT_EQ(window->current_page(), 1);
}

TEST_F(MainWindow, ADropOpensTheFirstFileOnly) {
    const QString first = env.write_pdf(QStringLiteral("first.pdf"), client_test::two_pages());
    const QString second = env.write_pdf(QStringLiteral("second.pdf"), {page_spec{}});
    show();
    // The events only point to the MIME data, so it has to live until they have been delivered.
    // sendEvent delivers at once, and the object stays on the stack for the whole test.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(200, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &drop);
    // Waits instead of checking at once, so the test also holds when the window opens the file
    // after the drop handler has returned.
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->document_opened(); }, quenz::test::wait_bound_ms()));
    EXPECT_EQ(window->windowTitle(), document_title(QStringLiteral("first.pdf")));
    // Two pages belong to first.pdf; second.pdf has one, so the count also shows which of the
    // dropped files was opened.
    EXPECT_EQ(total_text(), QStringLiteral("/ 2"));

    // A URL that names no local file asks with the open dialog.
    QMimeData remote;
    remote.setUrls({QUrl(QStringLiteral("https://example.invalid/x.pdf"))});
    QDragEnterEvent remote_enter(QPoint(200, 200), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &remote_enter);
    QDropEvent remote_drop(QPointF(200, 200), Qt::CopyAction, &remote, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window.get(), &remote_drop);
    // No answer was set for the dialog in this test, so it ends as cancelled and the document from
    // the first drop stays.
    ASSERT_TRUE(QTest::qWaitFor([this] { return driver.file_dialogs == 1; }, quenz::test::wait_bound_ms()));
    EXPECT_EQ(window->windowTitle(), document_title(QStringLiteral("first.pdf"))) << "cancelled";
    EXPECT_TRUE(driver.messages.isEmpty());
}

TEST_F(MainWindow, TheOpenActionAsksWithTheDialog) {
    const QString two = write_two();
    // An empty answer stands for a cancelled dialog. Answers have to be set before the trigger,
    // because trigger() comes back only after the modal dialog has closed.
    driver.answer_file_dialogs(QString());
    action(QStringLiteral("打开"))->trigger();
    EXPECT_EQ(driver.file_dialogs, 1);
    EXPECT_FALSE(window->document_opened()) << "cancelled: nothing happens";
    EXPECT_TRUE(driver.messages.isEmpty());

    driver.answer_file_dialogs(two);
    action(QStringLiteral("打开"))->trigger();
    // The driver's count runs on through the test, so the second dialog makes it 2.
    EXPECT_EQ(driver.file_dialogs, 2);
    EXPECT_TRUE(window->document_opened());
    EXPECT_EQ(window->windowTitle(), document_title(QStringLiteral("two.pdf")));
}

TEST_F(MainWindow, TheCommandLineDocumentOpensAtTheFirstShowOnly) {
    const QString missing = env.path(QStringLiteral("nope.pdf"));
    // A missing file is chosen on purpose: its message box shows that the open was tried, and how
    // often.
    window->set_input_document_path(missing);
    window->set_input_document_path(QString());  // ignored
    // An empty path leaves the output unset, as the next check shows; a real path is then taken as
    // it is.
    window->set_output_document_path(QString());
    EXPECT_EQ(window->output_document_path(), QString());
    window->set_output_document_path(env.path(QStringLiteral("out.pdf")));
    EXPECT_EQ(window->output_document_path(), env.path(QStringLiteral("out.pdf")));
    show();
    // The open follows the show, possibly from the event loop, so the test waits for its message.
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return driver.messages.size() == 1; }, quenz::test::wait_bound_ms()));
    EXPECT_TRUE(driver.messages.first().endsWith(QStringLiteral(" 不存在")));
    EXPECT_TRUE(driver.messages.first().contains(missing));
    EXPECT_FALSE(window->document_opened());
    EXPECT_EQ(window->windowTitle(), kVersionTitle);

    window->hide();
    show();
    // Gives a second, unwanted open the time to bring up its message before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(driver.messages.size(), 1) << "only the first show opens";

    // A document that exists.
    window = std::make_unique<main_window>();
    // Set before the show, since the path is taken up at the window's first show and a later show
    // does not look at it again.
    window->set_input_document_path(write_two());
    show();
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->document_opened(); }, quenz::test::wait_bound_ms()));
    EXPECT_EQ(window->windowTitle(), document_title(QStringLiteral("two.pdf")));
}

TEST_F(MainWindow, TheAboutActionShowsTheVersionModally) {
    QString banner;
    bool modal = false;
    // Runs while the dialog is open, inside the trigger() call below, so the dialog is examined
    // here and the results are kept in the two locals for the checks after it.
    driver.answer_others([&](QWidget* widget) {
        auto* about = qobject_cast<about_window*>(widget);
        ASSERT_NE(about, nullptr);
        modal = about->isModal() && about->parentWidget() == window.get();
        banner = about->findChild<QLabel*>(QStringLiteral("banner"))->text();
        // Closes the dialog; without this the modal call would not return and the test would stop
        // here.
        about->findChild<QAbstractButton*>(QStringLiteral("top_close_"))->click();
    });
    show();
    action(QStringLiteral("关于"))->trigger();
    EXPECT_EQ(driver.others, 1);
    EXPECT_TRUE(modal);
    EXPECT_EQ(banner, QStringLiteral("版本号：2.0.1"));
    // The driver counts the about dialog among the others it was told to expect, so nothing may be
    // left as unexpected.
    EXPECT_EQ(driver.unexpected, 0);
}

TEST_F(MainWindow, TheVersionIsReadWhenTheTitleIsMade) {
    // Changes the package information after the window was built. The title made next shows 3.1.4,
    // so the version is not kept from the start.
    env.set_version("3.1.4");
    // No document is open; the close is used because it makes the title again.
    window->close_document();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("岚启电子签章客户端V3.1.4"));
    QFile::remove(env.path(QStringLiteral("package.ini")));
    // Sets the window title and the title bar's label together, both from the version read at this
    // call.
    window->SetVersionTitle();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("岚启电子签章客户端V")) << "no file: an empty version";
    EXPECT_EQ(title_bar_text(), QStringLiteral("岚启电子签章客户端V"));
}

}  // namespace
