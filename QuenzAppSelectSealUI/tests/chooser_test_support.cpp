/*
 * Drives a blocking dialog from inside its own event loop and prepares the stores, seals and
 * pictures it lists. A polling timer has to be started before the blocking call; it fires in the
 * dialog's loop, finds the dialog by object name and runs the test's action on it. A shared flag,
 * set once the call returns, tells the watchdog that the loop ended. The store and configuration
 * objects work through environment variables, so they must exist before a dialog is opened.
 */
#include "chooser_test_support.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <cstdlib>

#include "QUENZ_APP_STAMP.h"

namespace chooser_test {

namespace {

// Limits two separate waits: for the dialog to appear, and then for the blocking call to return.
constexpr int kWatchdogMs = 10000;
const QString kDialogName = QStringLiteral("QuenzAppSelectSealWindow");

QDialog* visible_dialog() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == kDialogName && widget->isVisible()) return qobject_cast<QDialog*>(widget);
    return nullptr;
}

// Polls for the shown dialog and runs `act` on it once. From then on a
// watchdog waits for `returned`: when ShowWindow has not returned 10 s
// later, the test fails, the dialog is cancelled and every event loop is
// told to quit, so a broken close never hangs the test.
QPointer<QTimer> start_driver(std::function<void(QDialog&)> act, std::shared_ptr<bool> returned) {
    auto* poll = new QTimer(QCoreApplication::instance());
    poll->setInterval(10);
    // On the heap because a non-mutable lambda cannot change its own captures. At 10 ms a tick,
    // the 1001st miss gives 10010 > 10000 and fails the test.
    auto waited = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, [poll, waited, returned, act = std::move(act)] {
        QDialog* dialog = visible_dialog();
        if (dialog == nullptr) {
            if (++*waited * 10 > kWatchdogMs) {
                ADD_FAILURE() << "the dialog was not shown";
                poll->deleteLater();
            }
            return;
        }
        // Stopped before the action runs, so an event loop nested in it cannot start the action
        // twice. Deletion is deferred because this lambda, which belongs to the timer's
        // connection, is still running.
        poll->stop();
        poll->deleteLater();
        QPointer<QDialog> watched(dialog);
        // Armed before the action, so an action that blocks is covered too. The flag is shared
        // because this timer may fire long after show_and has returned.
        QTimer::singleShot(kWatchdogMs, QCoreApplication::instance(), [watched, returned] {
            if (*returned) return;
            ADD_FAILURE() << "the dialog's loop did not end: cancelled by the test";
            if (!watched.isNull()) watched->findChild<QPushButton*>(QStringLiteral("cancel_btn"))->click();
            QCoreApplication::quit();
        });
        act(*dialog);
    });
    poll->start();
    return poll;
}

QListWidget* list_named(QDialog& dialog, const char* name) {
    auto* list = dialog.findChild<QListWidget*>(QString::fromLatin1(name));
    EXPECT_NE(list, nullptr) << name;
    return list;
}

// Scrolls first, because the item's rectangle is in viewport coordinates and an item out of view
// could not be hit. A failed ASSERT leaves only this helper; the calling test goes on.
void click_item(QListWidget* list, int row) {
    ASSERT_NE(list, nullptr);
    QListWidgetItem* item = list->item(row);
    ASSERT_NE(item, nullptr) << "no row " << row << " in " << list->objectName().toStdString();
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(item).center());
}

}  // namespace

QDialog* find_dialog() {
    if (QDialog* shown = visible_dialog()) return shown;
    QDialog* last = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == kDialogName) last = qobject_cast<QDialog*>(widget);
    return last;
}

QListWidget* cert_list(QDialog& dialog) {
    return list_named(dialog, "cert_listWidget");
}

QListWidget* tile_list(QDialog& dialog) {
    return list_named(dialog, "image_listWidget");
}

int show_and(void* handle, std::function<void(QDialog&)> act) {
    auto returned = std::make_shared<bool>(false);
    // The pointer turns null once the timer has deleted itself, which makes the delete below a
    // no-op after a normal run.
    QPointer<QTimer> poll = start_driver(std::move(act), returned);
    const int code = QuenzAppSelectSealUIShowWindow(handle);
    *returned = true;
    // A driver still waiting (the dialog was never shown) must not act on
    // a later test's dialog.
    delete poll.data();
    return code;
}

void click_row(QDialog& dialog, int row) {
    click_item(cert_list(dialog), row);
}

void click_tile(QDialog& dialog, int tile) {
    click_item(tile_list(dialog), tile);
}

void click(QDialog& dialog, const char* button) {
    auto* target = dialog.findChild<QPushButton*>(QString::fromLatin1(button));
    ASSERT_NE(target, nullptr) << button;
    QTest::mouseClick(target, Qt::LeftButton);
}

void press(QWidget* widget, Qt::Key key) {
    ASSERT_NE(widget, nullptr);
    QTest::keyClick(widget, key);
}

// A row without its label still adds an empty string, so index i in the result is row i of the
// list.
std::vector<QString> row_texts(QDialog& dialog, const char* name) {
    std::vector<QString> texts;
    QListWidget* list = cert_list(dialog);
    for (int row = 0; list != nullptr && row < list->count(); ++row) {
        QWidget* widget = list->itemWidget(list->item(row));
        auto* label = widget != nullptr ? widget->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
        texts.push_back(label != nullptr ? label->text() : QString());
    }
    return texts;
}

std::string png(const QColor& colour, int width, int height, const QString& comment) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    if (!comment.isEmpty()) image.setText(QStringLiteral("Comment"), comment);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "PNG"));
    // Qt compresses longer texts: the comment must stand in the bytes.
    if (!comment.isEmpty()) {
        EXPECT_NE(bytes.indexOf(comment.toUtf8()), -1) << "the comment was compressed";
    }
    return bytes.toStdString();
}

void add_seal(const std::string& serial, int device_type, const std::string& name, const std::string& bytes) {
    // The record takes non-const pointers, so it points into these copies, which must live until
    // the append call returns.
    std::string data = bytes;
    std::string text = name;
    QUENZ_APP_STAMP_STAMP_st record{};
    record.type = QUENZ_APP_STAMP_TYPE_PICTURE;
    record.name_length = static_cast<uint32_t>(text.size());
    record.data_size = data.size();
    record.data = reinterpret_cast<unsigned char*>(&data[0]);
    record.name = &text[0];
    ASSERT_EQ(QuenzAppStampAppendStamp(serial.c_str(), static_cast<unsigned>(serial.size()), device_type,
                                       nullptr, &record),
              QUENZ_APP_STAMP_OK)
        << "adding " << name << " to " << serial;
}

std::string read_bytes(byte_getter getter, void* handle) {
    unsigned char* data = nullptr;
    // Starts at -1 so that a getter which returns no data and leaves the length unset fails the
    // zero check below.
    int length = -1;
    const int code = getter(handle, &data, &length);
    EXPECT_EQ(code, QUENZ_SELECT_SEAL_OK) << QuenzAppSelectSealUIGetErrorMessage(code);
    if (data == nullptr) {
        EXPECT_EQ(length, 0);
        return {};
    }
    EXPECT_GT(length, 0);
    // Reads one byte past the reported length: for 43254 bytes it checks data[43254].
    EXPECT_EQ(data[length], 0) << "no zero byte after the " << length << " bytes";
    std::string bytes(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    EXPECT_EQ(QuenzAppSelectSealUIFreeMemory(data), QUENZ_SELECT_SEAL_OK);
    return bytes;
}

dialog_test::dialog_test() : config_env_("QUENZ_SEALCLIENT_INSTALL_PREFIX", config_.path().c_str()) {}

// Runs before the members are destroyed, so the configuration directory and its variable still
// exist while the handles close.
dialog_test::~dialog_test() {
    for (void* handle : handles_) QuenzAppSelectSealUICloseWindowHandle(handle);
}

void* dialog_test::open(QWidget* parent) {
    void* handle = QuenzAppSelectSealUIGetWindowHandle(parent);
    EXPECT_NE(handle, nullptr) << "last error " << QuenzAppSelectSealUIGetLastError();
    if (handle != nullptr) handles_.push_back(handle);
    return handle;
}

// The target path must not exist yet, or cp would put the copy inside it. The variable is set only
// after copying and, as the last member, is restored before the directory goes.
one_seal_store::one_seal_store() : store_(dir_.path() + "/store") {
    const auto copy = quenz::test::run("cp -a " + quenz::test::quote(ONE_SEAL_STORE_DIR "/rsa") + " " +
                                       quenz::test::quote(store_));
    if (copy.status != 0) ADD_FAILURE() << "cannot copy the one-seal store (did the fixture run?)";
    env_ = std::make_unique<quenz::test::scoped_env>("QUENZ_SOFTTOKEN_DIR", store_.c_str());
}

// The variable is set in the initializer list so that the init command inherits it and creates the
// store at that path.
empty_store::empty_store() : env_("QUENZ_SOFTTOKEN_DIR", (dir_.path() + "/store").c_str()) {
    const auto init = quenz::test::run(quenz::test::quote(quenz::test::token_tool()) + " init >/dev/null");
    if (init.status != 0) ADD_FAILURE() << "quenz-token init failed";
}

}  // namespace chooser_test
