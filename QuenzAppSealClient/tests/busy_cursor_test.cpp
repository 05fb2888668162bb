// The busy cursor under X (on an X server of its own, tests/support/
// x11_run.sh): the pointer over a window shows the busy cursor only once a
// step has held the GUI thread half a second, and the window's own cursor
// again when the step ends. The cursor on the screen is read with XFixes,
// as the X server shows it.
//
// The GUI thread is held by sleeping: no event is handled. A loaded
// machine wakes a thread late, never early, so the tests rest on what holds
// under any load: the busy cursor never comes before the half second, and
// it comes (waited for) while the step goes on. A short step that the load
// stretched to the half second proves nothing and is tried again.
#include "busy_cursor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QWidget>
#include <QtTest/QTest>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "test_wait.h"
#include "x_cursor.h"

namespace {

using std::chrono::milliseconds;
using steady = std::chrono::steady_clock;

// Holds the GUI thread, handling no event, until `done`; false when that
// takes longer than the wait bound.
bool held_until(const std::function<bool()>& done) {
    const auto give_up = steady::now() + quenz::test::wait_bound();
    while (!done()) {
        if (steady::now() >= give_up) return false;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
}

class BusyCursor : public ::testing::Test {
protected:
    void SetUp() override {
        window_.resize(300, 200);
        window_.setCursor(Qt::PointingHandCursor);  // a window's own cursor, not the default
        window_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_, quenz::test::wait_bound_ms()));
        // The root window's cursor beside the window; the window's own once
        // the pointer over it shows another.
        const QRect frame = window_.frameGeometry();
        ASSERT_TRUE(x_cursor::warp_pointer(frame.right() + 20, frame.bottom() + 20));
        const std::vector<unsigned long> root = x_cursor::on_screen();
        const QPoint centre = window_.mapToGlobal(QPoint(150, 100));
        ASSERT_TRUE(x_cursor::warp_pointer(centre.x(), centre.y()));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                own_ = x_cursor::on_screen();
                return !own_.empty() && own_ != root;
            },
            quenz::test::wait_bound_ms()));
    }

    // Whether the screen shows the window's own cursor again (events are
    // handled meanwhile: Qt puts the cursor back through them).
    bool own_cursor_back() const {
        return QTest::qWaitFor([this] { return x_cursor::on_screen() == own_; },
                               quenz::test::wait_bound_ms());
    }

    QWidget window_;
    std::vector<unsigned long> own_;
};

TEST_F(BusyCursor, AShortStepShowsNothing) {
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const auto start = steady::now();
        busy_cursor step;
        std::this_thread::sleep_for(milliseconds(100));
        const std::vector<unsigned long> seen = x_cursor::on_screen();
        step.end();
        if (steady::now() - start >= busy_cursor::kDelay) continue;  // held too long by the load
        EXPECT_FALSE(step.shown());
        EXPECT_EQ(seen, own_);
        return;
    }
    FAIL() << "no step of 0.1 s ended within half a second in five tries";
}

TEST_F(BusyCursor, ALongStepShowsItAfterHalfASecondAndTheWindowsCursorComesBack) {
    const auto start = steady::now();
    busy_cursor step;
    ASSERT_TRUE(held_until([&] { return step.shown(); })) << "no busy cursor while the step went on";
    EXPECT_GE(steady::now() - start, busy_cursor::kDelay);
    const std::vector<unsigned long> busy = x_cursor::on_screen();
    EXPECT_NE(busy, own_);
    EXPECT_FALSE(busy.empty());
    step.end();
    EXPECT_TRUE(own_cursor_back());
}

TEST_F(BusyCursor, EndingBeforeADialogPutsTheCursorBack) {
    busy_cursor step;
    ASSERT_TRUE(held_until([&] { return step.shown(); })) << "no busy cursor while the step went on";
    EXPECT_NE(x_cursor::on_screen(), own_);
    busy_cursor::end_all();
    EXPECT_TRUE(own_cursor_back());
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
