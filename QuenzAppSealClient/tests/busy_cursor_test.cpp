// The busy cursor under X (run by xvfb-run): the pointer over a window shows
// the busy cursor only once a step has held the GUI thread half a second,
// and the window's own cursor again when the step ends. The cursor on the
// screen is read with XFixes, as the X server shows it.
#include "busy_cursor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QWidget>
#include <QtTest/QTest>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "x_cursor.h"

namespace {

// Holds the GUI thread for `busy` while another thread reads the cursor
// `after` into the step: what the screen showed then.
std::vector<unsigned long> cursor_during(std::chrono::milliseconds busy, std::chrono::milliseconds after,
                                         bool* shown) {
    std::vector<unsigned long> seen;
    busy_cursor step;
    std::thread reader([&] {
        std::this_thread::sleep_for(after);
        seen = x_cursor::on_screen();
    });
    std::this_thread::sleep_for(busy);  // the GUI thread works, no event is handled
    reader.join();
    *shown = step.shown();
    return seen;
}

class BusyCursor : public ::testing::Test {
protected:
    void SetUp() override {
        window_.resize(300, 200);
        window_.setCursor(Qt::PointingHandCursor);  // a window's own cursor, not the default
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
        const QPoint centre = window_.mapToGlobal(QPoint(150, 100));
        ASSERT_TRUE(x_cursor::warp_pointer(centre.x(), centre.y()));
        QTest::qWait(200);
        own_ = x_cursor::on_screen();
        ASSERT_FALSE(own_.empty());
    }

    QWidget window_;
    std::vector<unsigned long> own_;
};

TEST_F(BusyCursor, ALongStepShowsItAfterHalfASecondAndTheWindowsCursorComesBack) {
    bool shown = false;
    // Read 300 ms into the step: not yet.
    EXPECT_EQ(cursor_during(std::chrono::milliseconds(450), std::chrono::milliseconds(300), &shown), own_);
    EXPECT_FALSE(shown);
    // Read 800 ms into a step of 1.1 s: the busy cursor.
    const auto busy = cursor_during(std::chrono::milliseconds(1100), std::chrono::milliseconds(800), &shown);
    EXPECT_TRUE(shown);
    EXPECT_NE(busy, own_);
    EXPECT_FALSE(busy.empty());
    // Ended, the window's own cursor again.
    QTest::qWait(100);
    EXPECT_EQ(x_cursor::on_screen(), own_);
}

TEST_F(BusyCursor, EndingBeforeADialogPutsTheCursorBack) {
    busy_cursor step;
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    ASSERT_TRUE(step.shown());
    EXPECT_NE(x_cursor::on_screen(), own_);
    busy_cursor::end_all();
    QTest::qWait(100);
    EXPECT_EQ(x_cursor::on_screen(), own_);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
