// The Qt back end in process, offscreen, with the Qt application the
// library makes (the service has none): the window's content, the
// auto-show choice, the ways it ends, the alerts.
//
// Each step of a test runs in the application's thread through a timer set
// before the blocking call; it is retried every 20 ms until the window or
// message box it needs is shown.
#include <gtest/gtest.h>
#include <qrencode.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mkui_test_support.h"
#include "quenz_mobilekey_ui.h"
#include "temp_dir.h"

using namespace mkui_test;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

namespace {

// Runs `step` in the application's thread once the current event loop
// runs, again every 20 ms until it answers true.
void soon(std::function<bool()> step) {
    QTimer::singleShot(0, QCoreApplication::instance(), [step] {
        if (!step()) soon(step);
    });
}
void retry(std::function<bool()> step) {
    QTimer::singleShot(20, QCoreApplication::instance(), [step] {
        if (!step()) retry(step);
    });
}
void when(std::function<bool()> step) {
    soon([step] {
        if (!step()) retry(step);
        return true;
    });
}

QDialog* shown_window() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("QuenzMobileKeyQRCodeWindow") && widget->isVisible())
            return qobject_cast<QDialog*>(widget);
    return nullptr;
}

QMessageBox* shown_alert() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) return box;
    return nullptr;
}

template <class T>
T* child(QWidget* parent, const char* name) {
    return parent->findChild<T*>(QString::fromLatin1(name));
}

class MobileKeyUIQt : public testing::Test {
protected:
    void SetUp() override {
        env_.emplace_back(std::make_unique<scoped_env>("QT_QPA_PLATFORM", "offscreen"));
        // Were the files used, they would land here.
        env_.emplace_back(std::make_unique<scoped_env>("QUENZ_MOBILEKEY_UI_DIR", (dir_ / "ui").c_str()));
        if (QCoreApplication::instance() == nullptr) {
            // The library makes the application at the first Show. Unset,
            // the setting takes Qt when a platform can start: offscreen
            // counts. A close that comes while that window is being built
            // ends it with 1 at once.
            scoped_env setting("QUENZ_MOBILEKEY_UI", nullptr);
            std::atomic<bool> stop{false};
            std::thread closer([&] {
                while (!stop && QuenzMobileKeyUICloseQRCodeWindow(nullptr, 1) == 0) std::this_thread::yield();
            });
            const int shown = QuenzMobileKeyUIShowQRCodeWindow(nullptr, 30, "warm-up", nullptr);
            stop = true;
            closer.join();
            ASSERT_EQ(shown, 1);
            ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
        }
        env_.emplace_back(std::make_unique<scoped_env>("QUENZ_MOBILEKEY_UI", "qt"));
    }

    void TearDown() override {
        EXPECT_EQ(QuenzMobileKeyUIIsQRCodeWindowOpened(), 0);
        EXPECT_FALSE(exists(dir_ / "ui"));
    }

    quenz::test::temp_dir dir_{"mkui-qt"};
    std::vector<std::unique_ptr<scoped_env>> env_;
};

// The check box shows both flags; a click on it calls the callback with
// the window, the user field and the new state only when it may change.
TEST_F(MobileKeyUIQt, CheckBoxFollowsFlags) {
    struct row {
        int32_t auto_show, allow_change;
    };
    for (const row r : {row{0, 0}, row{1, 0}, row{0, 1}, row{1, 1}}) {
        SCOPED_TRACE(testing::Message()
                     << "auto-show " << r.auto_show << ", allow-change " << r.allow_change);
        recorder record;
        QUENZ_MOBILEKEY_UI_OPTIONS options = {r.auto_show, r.allow_change, &record, &recorder::on_changed};
        struct seen {
            QString title;
            bool checked = false, enabled = false, countdown_visible = true, checked_after = false;
            void* window = nullptr;
        } seen;
        when([&] {
            QDialog* window = shown_window();
            if (window == nullptr) return false;
            auto* box = child<QCheckBox>(window, "autoShow");
            seen.window = static_cast<QWidget*>(window);
            seen.title = window->windowTitle();
            seen.checked = box->isChecked();
            seen.enabled = box->isEnabled();
            seen.countdown_visible = child<QLabel>(window, "countdown")->isVisible();
            QTest::mouseClick(box, Qt::LeftButton);
            seen.checked_after = box->isChecked();
            QTest::mouseClick(child<QPushButton>(window, "close"), Qt::LeftButton);
            return true;
        });
        EXPECT_EQ(QuenzMobileKeyUIShowQRCodeWindow(nullptr, 0, pairing_text().c_str(), &options), -3);
        EXPECT_EQ(seen.title, QStringLiteral("移动电子密钥"));
        EXPECT_EQ(seen.checked, r.auto_show != 0);
        EXPECT_EQ(seen.enabled, r.allow_change != 0);
        EXPECT_FALSE(seen.countdown_visible);
        EXPECT_EQ(seen.checked_after, r.allow_change != 0 ? r.auto_show == 0 : r.auto_show != 0);
        if (r.allow_change != 0) {
            ASSERT_EQ(record.calls.size(), 1u);
            EXPECT_EQ(record.calls[0].window, seen.window);
            EXPECT_EQ(record.calls[0].user, &record);
            EXPECT_EQ(record.calls[0].state, r.auto_show == 0 ? 1 : 0);
        } else {
            EXPECT_TRUE(record.calls.empty());
        }
    }
}

// Without a callback (or without options) a click changes the box alone.
TEST_F(MobileKeyUIQt, ClickWithoutCallback) {
    QUENZ_MOBILEKEY_UI_OPTIONS options = {0, 1, nullptr, nullptr};
    bool flipped = false;
    when([&] {
        QDialog* window = shown_window();
        if (window == nullptr) return false;
        auto* box = child<QCheckBox>(window, "autoShow");
        QTest::mouseClick(box, Qt::LeftButton);
        flipped = box->isChecked();
        window->reject();
        return true;
    });
    EXPECT_EQ(QuenzMobileKeyUIShowQRCodeWindow(nullptr, 0, "abc", &options), -3);
    EXPECT_TRUE(flipped);
}

// The picture: the text's code at level M with 4 white modules around it,
// a whole number of pixels (at least 4) a module, read back by zbarimg.
TEST_F(MobileKeyUIQt, PictureIsTheCode) {
    const std::string text = pairing_text(200);
    const std::string png = dir_ / "code.png";
    QImage picture;
    when([&] {
        QDialog* window = shown_window();
        if (window == nullptr) return false;
        picture = child<QLabel>(window, "qrcode")->pixmap(Qt::ReturnByValue).toImage();
        picture.save(QString::fromStdString(png));
        window->reject();
        return true;
    });
    EXPECT_EQ(QuenzMobileKeyUIShowQRCodeWindow(nullptr, 0, text.c_str(), nullptr), -3);
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()),
                          0, QR_ECLEVEL_M),
        QRcode_free);
    ASSERT_TRUE(code);
    const int side = code->width + 8;
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.width(), picture.height());
    EXPECT_EQ(picture.width() % side, 0) << picture.width() << " for " << side << " modules";
    const int scale = picture.width() / side;
    EXPECT_GE(scale, 4);
    // Every module, sampled in its middle, as the encoder made it.
    int wrong = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const bool inside = x >= 4 && y >= 4 && x < side - 4 && y < side - 4;
            const bool dark = inside && (code->data[(y - 4) * code->width + (x - 4)] & 1) != 0;
            const QRgb pixel = picture.pixel(x * scale + scale / 2, y * scale + scale / 2);
            if ((qGray(pixel) < 128) != dark) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(zbar_decode(png), text);
}

TEST_F(MobileKeyUIQt, CloseFromAnotherThread) {
    std::thread closer;
    int open_during = -100, close_answer = -100;
    when([&] {
        if (shown_window() == nullptr) return false;
        closer = std::thread([&] {
            open_during = QuenzMobileKeyUIIsQRCodeWindowOpened();
            close_answer = QuenzMobileKeyUICloseQRCodeWindow(nullptr, 42);
        });
        return true;
    });
    EXPECT_EQ(QuenzMobileKeyUIShowQRCodeWindow(nullptr, 0, pairing_text().c_str(), nullptr), 1);
    closer.join();
    EXPECT_EQ(open_during, 1);
    EXPECT_EQ(close_answer, 1);
    EXPECT_EQ(QuenzMobileKeyUICloseQRCodeWindow(nullptr, 42), 0);
}

TEST_F(MobileKeyUIQt, TimeOutWithCountdown) {
    QString countdown;
    bool countdown_visible = false;
    when([&] {
        QDialog* window = shown_window();
        if (window == nullptr) return false;
        countdown = child<QLabel>(window, "countdown")->text();
        countdown_visible = child<QLabel>(window, "countdown")->isVisible();
        return true;
    });
    const auto start = steady_clock::now();
    EXPECT_EQ(QuenzMobileKeyUIShowQRCodeWindow(nullptr, 1, pairing_text().c_str(), nullptr), -2);
    const auto took = steady_clock::now() - start;
    EXPECT_GE(took, milliseconds(1000));
    EXPECT_TRUE(countdown_visible);
    EXPECT_EQ(countdown, QStringLiteral("二维码将在 1 秒后关闭"));
}

// Every way the user closes the window answers -3.
TEST_F(MobileKeyUIQt, UserCloses) {
    struct row {
        const char* name;
        std::function<void(QDialog*)> act;
    };
    const std::vector<row> rows = {
        {"close button",
         [](QDialog* w) { QTest::mouseClick(child<QPushButton>(w, "close"), Qt::LeftButton); }},
        {"Escape", [](QDialog* w) { QTest::keyClick(w, Qt::Key_Escape); }},
        {"the window's own close", [](QDialog* w) { w->close(); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        when([&] {
            QDialog* window = shown_window();
            if (window == nullptr) return false;
            r.act(window);
            return true;
        });
        EXPECT_EQ(QuenzMobileKeyUIShowQRCodeWindow(nullptr, 30, pairing_text().c_str(), nullptr), -3);
    }
}

// Alerts: a modal box with the given title, text (never markup) and the
// kind's icon; it answers 1 when the user has closed it.
TEST_F(MobileKeyUIQt, Alerts) {
    int foreign = 0;
    struct row {
        void* parent;
        const char* title;
        const char* text;
        int kind;
        QMessageBox::Icon icon;
    };
    const row rows[] = {
        {nullptr, "移动电子密钥", "修改成功", 1, QMessageBox::Information},
        {nullptr, "移动电子密钥", "修改失败，<b>No such file</b>", 3, QMessageBox::Critical},
        {nullptr, "w", "warning", 2, QMessageBox::Warning},
        {nullptr, "w", "zero", 0, QMessageBox::Warning},
        // A parent that is not the library's window is not used.
        {&foreign, "w", "other", 99, QMessageBox::Warning},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        struct seen {
            QString title, text;
            QMessageBox::Icon icon = QMessageBox::NoIcon;
            Qt::TextFormat format = Qt::AutoText;
            bool modal = false, has_parent = true;
        } seen;
        when([&] {
            QMessageBox* box = shown_alert();
            if (box == nullptr) return false;
            seen = {box->windowTitle(), box->text(),    box->icon(),
                    box->textFormat(),  box->isModal(), box->parentWidget() != nullptr};
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            return true;
        });
        EXPECT_EQ(QuenzMobileKeyUIShowAlert(r.parent, r.title, r.text, r.kind), 1);
        EXPECT_EQ(seen.title, QString::fromUtf8(r.title));
        EXPECT_EQ(seen.text, QString::fromUtf8(r.text));
        EXPECT_EQ(seen.icon, r.icon);
        EXPECT_EQ(seen.format, Qt::PlainText);
        EXPECT_TRUE(seen.modal);
        EXPECT_FALSE(seen.has_parent);
    }
    EXPECT_EQ(QuenzMobileKeyUIShowAlert(nullptr, "t", nullptr, 1), -1);
}

// The service's callback shows its alert over the window it was given.
TEST_F(MobileKeyUIQt, AlertFromTheCallbackSitsOverTheWindow) {
    struct context {
        int alert_answer = -100;
    } ctx;
    auto callback = [](void* window, void* user, int32_t state) {
        static_cast<context*>(user)->alert_answer =
            QuenzMobileKeyUIShowAlert(window, "移动电子密钥", "修改成功", 1);
    };
    QUENZ_MOBILEKEY_UI_OPTIONS options = {0, 1, &ctx, callback};
    QWidget* alert_parent = nullptr;
    QDialog* window_seen = nullptr;
    when([&] {
        QDialog* window = shown_window();
        if (window == nullptr) return false;
        window_seen = window;
        // The box comes up inside the click; this step answers it.
        when([&] {
            QMessageBox* box = shown_alert();
            if (box == nullptr) return false;
            alert_parent = box->parentWidget();
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
            return true;
        });
        QTest::mouseClick(child<QCheckBox>(window, "autoShow"), Qt::LeftButton);
        window->reject();
        return true;
    });
    EXPECT_EQ(QuenzMobileKeyUIShowQRCodeWindow(nullptr, 0, pairing_text().c_str(), &options), -3);
    EXPECT_EQ(ctx.alert_answer, 1);
    ASSERT_NE(window_seen, nullptr);
    EXPECT_EQ(alert_parent, window_seen);
}

// Widgets belong to the application's thread: a Show from another thread
// is refused, not run.
TEST_F(MobileKeyUIQt, ShowFromAnotherThreadIsRefused) {
    int answer = -100;
    testing::internal::CaptureStderr();
    std::thread([&] { answer = QuenzMobileKeyUIShowQRCodeWindow(nullptr, 1, "abc", nullptr); }).join();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(answer, -1);
    EXPECT_NE(errors.find("outside the Qt application's thread"), std::string::npos) << errors;
}

// Unset, the setting keeps to Qt once the application is there.
TEST_F(MobileKeyUIQt, UnsetSettingShowsTheQtWindow) {
    scoped_env setting("QUENZ_MOBILEKEY_UI", nullptr);
    bool window = false;
    when([&] {
        QDialog* shown = shown_window();
        if (shown == nullptr) return false;
        window = true;
        shown->reject();
        return true;
    });
    EXPECT_EQ(QuenzMobileKeyUIShowQRCodeWindow(nullptr, 0, "abc", nullptr), -3);
    EXPECT_TRUE(window);
}

}  // namespace
