// The field store: records by page, the hit test with its edges, emptying.
#include "docSignAndVerify.h"

#include <gtest/gtest.h>

namespace {

// Makes the record on the heap because the store is handed the pointer; the tests pass it straight
// to PushFieldInfo and do not delete it themselves.
sealFieldInfo* field(int page, int x, int y, int width, int height, const char* name) {
    auto* info = new sealFieldInfo;
    info->page = page;
    info->x = x;
    info->y = y;
    info->width = width;
    info->height = height;
    info->fieldName = name;
    return info;
}

// Get() hands out the store, so it is emptied before and after each test; records left by one test
// would otherwise change the hits and counts of the next.
class FieldStore : public ::testing::Test {
protected:
    void SetUp() override { store->FreeFieldInfo(); }
    void TearDown() override { store->FreeFieldInfo(); }
    docSignAndVerify* store = docSignAndVerify::Get();
};

TEST_F(FieldStore, HitTestCountsEdgesAsInside) {
    // A width of 50 from x 100 covers columns 100 to 149, and a height of 30 from y 200 covers
    // rows 200 to 229, so 150 and 230 are the first misses.
    store->PushFieldInfo(field(2, 100, 200, 50, 30, "a"));
    struct {
        QPoint point;
        bool inside;
        const char* what;
    } const cases[] = {
        {{100, 200}, true, "top-left corner"},
        {{149, 229}, true, "bottom-right corner (last column and row)"},
        {{125, 215}, true, "middle"},
        {{99, 200}, false, "left of the left edge"},
        {{100, 199}, false, "above the top edge"},
        {{150, 200}, false, "right of the last column"},
        {{100, 230}, false, "below the last row"},
    };
    for (const auto& c : cases) {
        QRect rect;
        EXPECT_EQ(store->CheckIsInFieldRect(2, c.point, rect), c.inside) << c.what;
        if (c.inside) {
            EXPECT_EQ(rect, QRect(100, 200, 50, 30)) << c.what;
        }
    }
    // A miss must leave the caller's rectangle as it was, so it starts with values no field here
    // has.
    QRect untouched(1, 2, 3, 4);
    EXPECT_FALSE(store->CheckIsInFieldRect(1, QPoint(125, 215), untouched)) << "another page";
    EXPECT_EQ(untouched, QRect(1, 2, 3, 4));
}

TEST_F(FieldStore, FirstFieldOfThePageInFieldOrderWins) {
    store->PushFieldInfo(field(0, 0, 0, 10, 10, "other page"));
    store->PushFieldInfo(field(1, 50, 50, 100, 100, "big"));
    store->PushFieldInfo(field(1, 60, 60, 10, 10, "small, inside big"));
    store->PushFieldInfo(field(1, 300, 300, 10, 10, "apart"));
    QRect rect;
    // (65, 65) lies in both "big" (50 to 149) and "small" (60 to 69); the one pushed earlier wins,
    // not the tighter fit.
    ASSERT_TRUE(store->CheckIsInFieldRect(1, QPoint(65, 65), rect));
    EXPECT_EQ(rect, QRect(50, 50, 100, 100));
    ASSERT_TRUE(store->CheckIsInFieldRect(1, QPoint(305, 305), rect));
    EXPECT_EQ(rect, QRect(300, 300, 10, 10));
    ASSERT_EQ(store->FieldInfos().size(), 4u);
    EXPECT_EQ(store->FieldInfos()[2]->fieldName, "small, inside big");
}

TEST_F(FieldStore, FreeFieldInfoEmptiesTheStore) {
    store->PushFieldInfo(field(0, 10, 10, 20, 20, "a"));
    store->PushFieldInfo(nullptr);  // ignored
    EXPECT_EQ(store->FieldInfos().size(), 1u);
    store->FreeFieldInfo();
    EXPECT_TRUE(store->FieldInfos().empty());
    // (15, 15) lay inside the record (10 to 29) before the store was emptied.
    QRect rect;
    EXPECT_FALSE(store->CheckIsInFieldRect(0, QPoint(15, 15), rect));
}

TEST_F(FieldStore, FieldRectIsTheRecordsRectangle) {
    // This record stays on the stack and is not pushed: GetFieldRect works from the pointer alone.
    sealFieldInfo info;
    info.x = -5;
    info.y = 7;
    info.width = 119;
    info.height = 120;
    EXPECT_EQ(store->GetFieldRect(&info), QRect(-5, 7, 119, 120));
    EXPECT_EQ(store->GetFieldRect(nullptr), QRect());
}

}  // namespace
