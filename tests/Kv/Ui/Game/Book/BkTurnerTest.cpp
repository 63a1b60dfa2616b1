// The page turner as plain arithmetic: the spring, the hit zones, when a let-go sheet turns
// or settles back, the long jumps and their sounds, which sheet shows which page, and the
// layout of a sheet for a position. Values are worked by hand from the turner's rules.
#include "Kv/Ui/Game/Book/BkTurner.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Ticks until the turner rests, gathering the sounds and the pages that turned.
struct BkTurnRun {
    std::vector<uint32_t> sounds;
    std::vector<int32_t> turned; // each new back page
};
BkTurnRun BkRunToRest(BkTurner& turner, float dt = 1.0f / 60) {
    BkTurnRun run;
    int32_t back = turner.m_backPage;
    for (int i = 0; i < 10000 && (turner.m_pageFront != turner.m_pageTarget ||
                                  turner.m_position != turner.m_target);
         ++i) {
        bool changed[2];
        if (const uint32_t sound = turner.Tick(dt, changed))
            run.sounds.push_back(sound);
        if (turner.m_backPage != back && turner.m_backPage >= 0)
            run.turned.push_back(turner.m_backPage);
        back = turner.m_backPage;
    }
    return run;
}

BkTurner BkOpenAt(uint32_t pageCount, int32_t page) {
    BkTurner turner;
    turner.Open(pageCount);
    turner.SetTarget(page, true);
    bool changed[2];
    turner.Tick(0, changed);
    return turner;
}

} // namespace

TEST(BkTurnerTest, SpringStepsAndSnapsBelowOneUnit) {
    // Worked: smooth 0.15, dt 0.05, 512 -> 0: k = 1/1.9382716, t = 341.333.
    float value = 512, velocity = 0;
    BkSpringStep(&value, &velocity, 0, 0.15f, 0.05f);
    EXPECT_NEAR(value, 440.2548f, 0.01f);
    EXPECT_NEAR(velocity, -2348.025f, 0.05f);
    // Smooth 0.1 at 60 steps a second: k = 0.7168142.
    value = 512, velocity = 0;
    BkSpringStep(&value, &velocity, 0, 0.1f, 1.0f / 60);
    EXPECT_NEAR(value, 489.3451f, 0.01f);
    EXPECT_NEAR(velocity, -2446.726f, 0.05f);

    // A step of no time leaves the position: it snaps only when less than 1 away.
    const struct {
        float offset;
        bool snaps;
    } cases[] = {{0.999f, true}, {1.0f, false}, {-0.999f, true}, {-1.0f, false}, {5, false}};
    for (const auto& c : cases) {
        BkTurner turner = BkOpenAt(4, 1);
        turner.m_target = 100;
        turner.m_position = 100 + c.offset;
        bool changed[2];
        turner.Tick(0, changed);
        EXPECT_EQ(turner.m_position == 100, c.snaps) << c.offset;
    }
}

TEST(BkTurnerTest, ZonesAreTestedInOrderWithInclusiveLowEdges) {
    const struct {
        float x, y;
        uint32_t zone;
    } cases[] = {
        {0, 0, 0},
        {63.9f, 63.9f, 0},
        {64, 0, 4},
        {0, 64, 4},
        {448, 0, 1},
        {447.9f, 0, 5},
        {511.9f, 63.9f, 1},
        {448, 64, 5},
        {0, 386, 2},
        {0, 385.9f, 4},
        {63.9f, 449.9f, 2},
        {448, 386, 3},
        {511.9f, 449.9f, 3},
        {255.9f, 200, 4},
        {256, 200, 5},
        {512, 200, BK_TURN_ZONES},
        {-0.1f, 200, BK_TURN_ZONES},
        {100, 450, BK_TURN_ZONES},
        {100, -0.1f, BK_TURN_ZONES},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BkTurnFindZone(c.x, c.y), c.zone) << c.x << ", " << c.y;
}

TEST(BkTurnerTest, PressesStartDragsOnlyWhereAPageCanTurn) {
    BkTurner turner = BkOpenAt(4, 0);
    EXPECT_FALSE(turner.Press(100, 200, 0)) << "backward on page 0";
    EXPECT_FALSE(turner.Press(600, 200, 0)) << "outside every zone";
    ASSERT_TRUE(turner.Press(400, 200, 50));
    EXPECT_EQ(turner.m_position, 512);
    EXPECT_EQ(turner.m_target, 400);
    EXPECT_EQ(turner.m_backPage, 1);
    EXPECT_EQ(turner.m_side, BK_TURN_SIDE_FORWARD);
    EXPECT_EQ(turner.m_dragZone, 5u);
    EXPECT_FLOAT_EQ(turner.m_smoothTime, BK_TURN_SMOOTH_DRAG);
    turner.Drag(-30);
    EXPECT_EQ(turner.m_target, 0);
    turner.Drag(900);
    EXPECT_EQ(turner.m_target, 512);

    turner = BkOpenAt(4, 3);
    EXPECT_FALSE(turner.Press(480, 30, 0)) << "forward on the last page";
    ASSERT_TRUE(turner.Press(30, 420, 0));
    EXPECT_EQ(turner.m_position, 0);
    EXPECT_EQ(turner.m_backPage, 2);
    EXPECT_EQ(turner.m_side, BK_TURN_SIDE_BACKWARD);

    // While a turn is pending nothing is pressed.
    turner = BkOpenAt(4, 0);
    turner.GoTo(2);
    EXPECT_FALSE(turner.Press(400, 200, 0));
}

TEST(BkTurnerTest, ReleaseTurnsOrSettlesBack) {
    const struct {
        int32_t front;
        float pressX, pressY, releaseX, releaseY;
        uint32_t heldMs;
        int32_t pageTarget;
        float target;
        uint32_t sound;
    } cases[] = {
        // A click in a corner always turns, however short the drag.
        {1, 480, 30, 480, 30, 10, 2, 0, BK_SOUND_TURN},
        {1, 480, 420, 500, 440, 10, 2, 0, BK_SOUND_TURN},
        {1, 30, 30, 30, 30, 10, 0, 512, BK_SOUND_TURN},
        {1, 30, 420, 10, 440, 10, 0, 512, BK_SOUND_TURN},
        // Another corner is no click: the position decides.
        {1, 480, 30, 480, 420, 10, 1, 512, BK_SOUND_SETTLE},
        // Halves: forward past 332.8, backward past 179.2.
        {1, 400, 200, 332.7f, 200, 10, 2, 0, BK_SOUND_TURN},
        {1, 400, 200, 332.8f, 200, 10, 1, 512, BK_SOUND_SETTLE},
        {1, 100, 200, 179.3f, 200, 10, 0, 512, BK_SOUND_TURN},
        {1, 100, 200, 179.2f, 200, 10, 1, 0, BK_SOUND_SETTLE},
        // Outside every zone the half counts: left of the middle is zone 4, not a corner.
        {1, 30, 30, -10, 30, 10, 1, 0, BK_SOUND_SETTLE},
        {1, 480, 30, 520, 30, 10, 1, 512, BK_SOUND_SETTLE},
        {1, 400, 200, 100, 500, 10, 2, 0, BK_SOUND_TURN},
        // A turn made within a second sounds as a turn, a slower one as a settle.
        {1, 480, 30, 480, 30, 1000, 2, 0, BK_SOUND_TURN},
        {1, 480, 30, 480, 30, 1001, 2, 0, BK_SOUND_SETTLE},
    };
    for (const auto& c : cases) {
        BkTurner turner = BkOpenAt(4, c.front);
        ASSERT_TRUE(turner.Press(c.pressX, c.pressY, 5000));
        EXPECT_EQ(turner.Release(c.releaseX, c.releaseY, 5000 + c.heldMs), c.sound)
            << c.pressX << "," << c.pressY << " -> " << c.releaseX << "," << c.releaseY;
        EXPECT_EQ(turner.m_pageTarget, c.pageTarget) << c.releaseX;
        EXPECT_EQ(turner.m_target, c.target) << c.releaseX;
        EXPECT_FALSE(turner.IsDragging());
        BkRunToRest(turner);
        EXPECT_EQ(turner.m_pageFront, c.pageTarget);
        if (c.pageTarget != c.front) {
            EXPECT_EQ(turner.m_backPage, -1);
        }
    }
}

TEST(BkTurnerTest, LongJumpsAnimateTheLastThreePages) {
    // Page 1 to 12: jump to 9, riffle once, then three turns without sounds.
    BkTurner turner = BkOpenAt(13, 1);
    EXPECT_EQ(turner.GoTo(12), BK_SOUND_RIFFLE);
    EXPECT_EQ(turner.m_pageFront, 9);
    EXPECT_EQ(turner.m_position, 512);
    EXPECT_EQ(turner.m_backPage, 10);
    EXPECT_FLOAT_EQ(turner.m_smoothTime, BK_TURN_SMOOTH_AUTO);
    BkTurnRun run = BkRunToRest(turner);
    EXPECT_EQ(run.sounds, std::vector<uint32_t>{});
    EXPECT_EQ(run.turned, (std::vector<int32_t>{11, 12}));
    EXPECT_EQ(turner.m_pageFront, 12);
    EXPECT_EQ(turner.m_backPage, -1);

    // Backward likewise: 12 to 1 jumps to 4.
    EXPECT_EQ(turner.GoTo(1), BK_SOUND_RIFFLE);
    EXPECT_EQ(turner.m_pageFront, 4);
    EXPECT_EQ(turner.m_backPage, 3);
    EXPECT_EQ(turner.m_position, 0);
    run = BkRunToRest(turner);
    EXPECT_TRUE(run.sounds.empty());
    EXPECT_EQ(run.turned, (std::vector<int32_t>{2, 1}));

    // Exactly three pages: no jump, still a riffle.
    EXPECT_EQ(turner.GoTo(4), BK_SOUND_RIFFLE);
    EXPECT_EQ(turner.m_pageFront, 1);
    BkRunToRest(turner);
    // The next page: a turn sound; two pages: a turn sound at each step.
    EXPECT_EQ(turner.GoTo(5), BK_SOUND_TURN);
    EXPECT_TRUE(BkRunToRest(turner).sounds.empty());
    EXPECT_EQ(turner.GoTo(7), BK_SOUND_TURN);
    EXPECT_EQ(BkRunToRest(turner).sounds, std::vector<uint32_t>{BK_SOUND_TURN});
    EXPECT_EQ(turner.m_pageFront, 7);
    // Going to the open page turns nothing and sounds nothing.
    EXPECT_EQ(turner.GoTo(7), 0u);
    EXPECT_EQ(turner.m_backPage, -1);
}

TEST(BkTurnerTest, SheetsKeepTheirPages) {
    BkTurner turner;
    turner.Open(5);
    EXPECT_EQ(turner.m_sheets[0].page, 0);
    EXPECT_EQ(turner.m_sheets[0].front, 1u);
    EXPECT_EQ(turner.m_sheets[1].page, -1);
    turner.GoTo(1);
    bool changed[2];
    turner.Tick(0, changed);
    // The turning page goes to the free sheet; the open page stays.
    EXPECT_EQ(turner.m_sheets[1].page, 1);
    EXPECT_EQ(turner.m_sheets[1].front, 0u);
    EXPECT_TRUE(changed[1]);
    EXPECT_FALSE(changed[0]);
    BkRunToRest(turner);
    // Page 1 lies open on sheet 1, which kept it; sheet 0 let go of page 0.
    EXPECT_EQ(turner.m_sheets[1].page, 1);
    EXPECT_EQ(turner.m_sheets[1].front, 1u);
    EXPECT_EQ(turner.m_sheets[0].page, -1);
    EXPECT_EQ(turner.FrontSheet(), 1u);
    turner.GoTo(0);
    turner.Tick(0, changed);
    EXPECT_EQ(turner.m_sheets[0].page, 0);
    EXPECT_TRUE(changed[0]);
    EXPECT_FALSE(changed[1]);
}

TEST(BkTurnerTest, SheetLayoutHalvesAndCurls) {
    BkSheetLayout front = BkSheetGetLayout(300, true, BK_TURN_SIDE_FORWARD);
    EXPECT_TRUE(front.visible && front.halvesShown);
    EXPECT_FALSE(front.curl);
    EXPECT_EQ(front.leftX, 0.5f);
    EXPECT_EQ(front.rightX, 256);
    EXPECT_EQ(front.width, 256);
    EXPECT_EQ(front.rightOffset, 0);

    // Forward at 400: w 56, left edge 400, fold 456.
    BkSheetLayout fwd = BkSheetGetLayout(400, false, BK_TURN_SIDE_FORWARD);
    EXPECT_TRUE(fwd.halvesShown && fwd.curl);
    EXPECT_FALSE(fwd.curlSwapped);
    EXPECT_EQ(fwd.leftX, 400.5f);
    EXPECT_EQ(fwd.rightX, 456);
    EXPECT_EQ(fwd.width, 56);
    EXPECT_EQ(fwd.rightOffset, -200);
    EXPECT_EQ(fwd.curlMode, 1u);
    EXPECT_EQ(fwd.curlWidth, 56);
    EXPECT_EQ(fwd.curlLeftX, 400.5f);
    EXPECT_EQ(fwd.curlRightX, 455.5f);
    EXPECT_EQ(fwd.curlOpacity, 1);

    // Backward at 101: w 50.5 (rounded 51), fold 50.5 (rounded 51), curls swapped.
    BkSheetLayout back = BkSheetGetLayout(101, false, BK_TURN_SIDE_BACKWARD);
    EXPECT_TRUE(back.curlSwapped);
    EXPECT_EQ(back.curlMode, 0u);
    EXPECT_EQ(back.leftX, 0.5f);
    EXPECT_EQ(back.rightX, 51);
    EXPECT_EQ(back.width, 51);
    EXPECT_EQ(back.rightOffset, -205.5f);
    EXPECT_EQ(back.curlLeftX, 0.5f);
    EXPECT_EQ(back.curlRightX, 50);

    // Not turning: everything hidden.
    EXPECT_FALSE(BkSheetGetLayout(200, false, BK_TURN_SIDE_NONE).visible);

    // Halves only above 8 pixels.
    EXPECT_FALSE(BkSheetGetLayout(496, false, BK_TURN_SIDE_FORWARD).halvesShown);
    EXPECT_TRUE(BkSheetGetLayout(495, false, BK_TURN_SIDE_FORWARD).halvesShown);
    EXPECT_FALSE(BkSheetGetLayout(16, false, BK_TURN_SIDE_BACKWARD).halvesShown);
    EXPECT_TRUE(BkSheetGetLayout(17, false, BK_TURN_SIDE_BACKWARD).halvesShown);

    // The curls fade within 84 pixels of either edge.
    const struct {
        float position;
        uint32_t side;
        float opacity;
    } fades[] = {{428, 1, 1}, {429, 1, 63.0f / 64}, {480, 1, 12.0f / 64}, {492, 1, 0},
                 {500, 1, 0}, {84, 0, 1},           {83, 0, 63.0f / 64},  {30, 0, 10.0f / 64},
                 {10, 0, 0},  {256, 0, 1},          {84, 1, 1},           {83, 1, 63.0f / 64}};
    for (const auto& f : fades)
        EXPECT_FLOAT_EQ(BkSheetGetLayout(f.position, false, f.side).curlOpacity, f.opacity)
            << f.position;
    EXPECT_EQ(BkSheetGetLayout(100, false, BK_TURN_SIDE_FORWARD).curlWidth, 128);
}

TEST(BkTurnerTest, ContentsRangesAreCutToThePages) {
    const struct {
        uint32_t pages, column, first, end;
    } cases[] = {{5, 0, 1, 5},    {5, 1, 5, 5},    {1, 0, 1, 1},   {1, 1, 1, 1},
                 {10, 1, 10, 10}, {11, 1, 10, 11}, {30, 0, 1, 10}, {30, 1, 10, 19}};
    for (const auto& c : cases) {
        uint32_t first = 0, end = 0;
        BkSheetGetTocRange(c.pages, c.column, &first, &end);
        EXPECT_EQ(first, c.first) << c.pages << "/" << c.column;
        EXPECT_EQ(end, c.end) << c.pages << "/" << c.column;
    }
}

TEST(BkTurnerTest, ReopenWithFewerPagesGoesBackToTheContents) {
    BkTurner turner = BkOpenAt(10, 8);
    turner.SetPageCount(10);
    EXPECT_EQ(turner.m_pageFront, 8);
    turner.SetPageCount(8);
    EXPECT_EQ(turner.m_pageFront, 0);
    EXPECT_EQ(turner.m_pageTarget, 0);
}

TEST(BkTurnerDeathTest, PagesPastTheBookAssert) {
    BkTurner turner = BkOpenAt(4, 1);
    EXPECT_DEATH(turner.SetTarget(4, false), "pageIndex < m_pageCount");
    EXPECT_DEATH(turner.GoTo(-1), "pageIndex < m_pageCount");
}
