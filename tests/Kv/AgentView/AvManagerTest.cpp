#include "AvTestFixture.h"

#include <cmath>
#include <numbers>
#include <vector>

using av_test::CTestView;

TEST_F(AvTest, TableShrinksPastTrailingEmptySlots) {
    CTestView* v3 = MakeView(3, 1000, 1000);
    CTestView* v5 = MakeView(5, 1000, 1100, 20, 100, AV_TYPE_GADGET);
    CTestView* v9 = MakeView(9, 1000, 1200, 20, 100, AV_TYPE_ITEM);
    EXPECT_EQ(AvManagerTableCount(), 10u);
    EXPECT_EQ(ManagerFindAgent(5), v5);
    EXPECT_EQ(ManagerFindAgentTyped(5, AV_TYPE_GADGET), v5);
    EXPECT_EQ(ManagerFindAgentTyped(5, AV_TYPE_CHAR), nullptr);
    EXPECT_EQ(ManagerFindAgent(4), nullptr);
    EXPECT_EQ(ManagerFindAgent(10), nullptr);
    EXPECT_EQ(AvGetAgentType(9), AV_TYPE_ITEM);
    EXPECT_EQ(AvGetAgentType(10), 0u);
    TArray<AgentId> ids;
    AvManagerEnumAgents(AV_TYPE_CHAR | AV_TYPE_ITEM, &ids);
    ASSERT_EQ(ids.Count(), 2u);
    EXPECT_EQ(ids[0], 3u);
    EXPECT_EQ(ids[1], 9u);
    AvManagerRemove(v9);
    EXPECT_EQ(AvManagerTableCount(), 6u);
    AvManagerRemove(v3); // not the last slot: the table keeps its size
    EXPECT_EQ(AvManagerTableCount(), 6u);
    AvManagerRemove(v5); // everything below it is empty too
    EXPECT_EQ(AvManagerTableCount(), 0u);
    EXPECT_EQ(AvStandInLiveCount(), 0u);
}

TEST_F(AvTest, GlobalMasksMarkMatchingViews) {
    CTestView* ch = MakeView(1, 1000, 1000);
    AvSetFilterMask2(AV_MASK2_DEFAULT);
    CTestView* item = MakeView(2, 1100, 1000, 20, 100, AV_TYPE_ITEM); // joins marked
    EXPECT_EQ(ch->m_flags & AV_FLAG_MASK2, 0u);
    EXPECT_EQ(item->m_flags & (AV_FLAG_MASK2 | AV_FLAG_MASK1), AV_FLAG_MASK2);
    AvSetFilterMask1(AV_TYPE_CHAR);
    EXPECT_EQ(ch->m_flags & AV_FLAG_MASK1, AV_FLAG_MASK1);
    EXPECT_EQ(item->m_flags & AV_FLAG_MASK1, 0u);
    AvSetFilterMask2(0);
    EXPECT_EQ(item->m_flags & AV_FLAG_MASK2, 0u);
    EXPECT_EQ(AvGetFilterMask2(), 0u);
    // The game view's choice of mask 2.
    struct Case {
        bool pref;
        uint32_t mapKind, flags;
        bool observer;
        uint32_t want;
    } cases[] = {
        {true, 1, 0x40000, false, AV_MASK2_TEAM_PLAYER},
        {true, 1, 0x40000, true, AV_MASK2_TEAM_OBSERVER},
        {false, 1, 0x40000, false, AV_MASK2_DEFAULT},
        {true, 0, 0x40000, false, AV_MASK2_DEFAULT},
        {true, 1, 0x20000, false, AV_MASK2_DEFAULT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AvChooseFilterMask2(c.pref, c.mapKind, c.flags, c.observer), c.want);
    EXPECT_EQ(AV_MASK2_TEAM_OBSERVER, 0x0800249Fu);
    EXPECT_EQ(AV_MASK2_TEAM_PLAYER, 0x0A00249Fu);
}

TEST_F(AvTest, FocusAgentMarkerAndAlertCounter) {
    CTestView* view = MakeView(1, 1000, 1000);
    AvSetFilterMask1(AV_TYPE_CHAR);
    AvManagerSetFocusAgent(1, true);
    EXPECT_EQ(AvManagerGetMode() & AV_MODE_FOREIGN_FOCUS, 0u);
    AvManagerSetFocusAgent(1, false);
    EXPECT_EQ(AvManagerGetMode() & AV_MODE_FOREIGN_FOCUS, AV_MODE_FOREIGN_FOCUS);
    AvManagerSetFocusAgent(1, true);
    AvManagerSetFocusMarker(7, 300, 400);
    EXPECT_EQ(AvManagerGetFocusAgent(), 0u);
    EXPECT_EQ(AvManagerGetFocusMarker(), 7u);
    EXPECT_EQ(AvManagerGetMode() & AV_MODE_FOREIGN_FOCUS, AV_MODE_FOREIGN_FOCUS);
    EXPECT_EQ(AvManagerGetFocusPoint().x, 300);
    EXPECT_EQ(AvManagerGetFocusPoint().z, 0); // the stand-in's ground
    EXPECT_EQ(view->m_flags & AV_FLAG_MASK1, AV_FLAG_MASK1);
    AvManagerSetFocusAgent(1, true);
    EXPECT_EQ(AvManagerGetFocusMarker(), 0u);
    AvManagerAlertAdd();
    AvManagerAlertRelease();
    EXPECT_EQ(AvManagerAlertCount(), 0u);
    EXPECT_DEATH(AvManagerAlertRelease(), "s_refCountAlert");
}

TEST_F(AvTest, HideCounterNests) {
    CTestView* view = MakeView(1, 1000, 1000);
    AvManagerHide();
    AvManagerHide();
    EXPECT_EQ(view->m_flags & AV_FLAG_HIDDEN, AV_FLAG_HIDDEN);
    AvManagerShow();
    EXPECT_EQ(view->m_flags & AV_FLAG_HIDDEN, AV_FLAG_HIDDEN);
    AvManagerShow();
    EXPECT_EQ(view->m_flags & AV_FLAG_HIDDEN, 0u);
    EXPECT_EQ(AvManagerGetHideCount(), 0);
}

TEST_F(AvTest, UpdateMovesViewsInThePartition) {
    CTestView* view = MakeView(1, 1000, 1000);
    AvMapSetCamera({0, 1000, -50}, {1, 1000, -50});
    AvManagerRender(0, nullptr);
    EXPECT_TRUE(view->rendered);
    EXPECT_FALSE(view->lastCulled);
    SetPosition(1, 7000, 1000);
    AvManagerUpdate(0.1f);
    EXPECT_EQ(view->m_position.x, 7000);
    AvManagerRender(0, nullptr);
    EXPECT_TRUE(view->lastCulled);
    EXPECT_FALSE(AvManagerIsVisible(view));
}

// The views of the cells (768 units) covering a rectangle, each once, by the mask.
TEST_F(AvTest, EnumeratesTheCellsOfARectangle) {
    MakeView(1, 1000, 7700);
    MakeView(2, 1530, 7700); // across the line x = 1536 between two cells
    MakeView(3, 5000, 1000);
    MakeView(4, 1100, 7600, 20, 100, AV_TYPE_ITEM);
    auto inRect = [](uint32_t mask, const Rect2f& rect) {
        TArray<AgentId> ids;
        AvManagerEnumAgentsInRect(mask, rect, &ids);
        return std::vector<AgentId>(ids.begin(), ids.end());
    };
    EXPECT_EQ(inRect(AV_TYPE_CHAR, {900, 7500, 1600, 8000}), (std::vector<AgentId>{1, 2}));
    EXPECT_EQ(inRect(AV_TYPE_CHAR | AV_TYPE_ITEM, {900, 7500, 1600, 8000}),
              (std::vector<AgentId>{1, 2, 4}));
    // The rectangle's cells start inside view 2's: it still counts.
    EXPECT_EQ(inRect(AV_TYPE_CHAR, {1540, 7500, 1600, 8000}), (std::vector<AgentId>{2}));
    EXPECT_EQ(inRect(AV_TYPE_CHAR, {9000, 9000, 9500, 9500}), (std::vector<AgentId>{}));
}

namespace {
// The map's visibility bit of vis type at level 2 (one bit per 768-unit partition cell) for
// the point, with the camera's 3072-unit chunk at window chunk 12 (the test map: 8192 high).
void SetMapSees(uint32_t visType, const Coord2f& eye, const Coord2f& point, bool on) {
    auto cellOf = [](float tiles) { return uint32_t(tiles) >> 3; };
    const uint32_t cx = cellOf(point.x / 96), cy = cellOf((8192 - point.y) / 96);
    const uint32_t chunkX = uint32_t(eye.x / 96) / 32, chunkY = uint32_t((8192 - eye.y) / 96) / 32;
    const uint32_t wx = (cx & 3) + ((cx / 4 - chunkX + 12) << 2);
    const uint32_t wy = (cy & 3) + ((cy / 4 - chunkY + 12) << 2);
    uint32_t* words = const_cast<uint32_t*>(MapVisGetLevel(visType, 2, nullptr));
    uint32_t& word = words[wy * 4 + wx / 32];
    word = on ? word | 1u << (wx & 31) : word & ~(1u << (wx & 31));
}
} // namespace

// Views are stamped in the cells within 5,000 units of the eye that the map sees directly
// or in the reflection.
TEST_F(AvTest, MapVisibilityDecidesTheStamps) {
    const Coord2f eye = {500, 7700}; // in the north-west cell
    AvMapSetCamera({eye.x, eye.y, -50}, {eye.x + 1, eye.y, -50});
    CTestView* hidden = MakeView(1, 1000, 7700);
    CTestView* reflected = MakeView(2, 500, 7000);
    CTestView* east = MakeView(3, 500 + 4990, 7700);
    CTestView* south = MakeView(4, 500, 7700 - 4990);
    CTestView* beyondEast = MakeView(5, 500 + 5800, 7700);
    CTestView* beyondSouth = MakeView(6, 500, 7700 - 5800);
    for (uint32_t type : {0u, 1u})
        SetMapSees(type, eye, {1000, 7700}, false);
    SetMapSees(0, eye, {500, 7000}, false);
    AvManagerRender(0, nullptr);
    EXPECT_TRUE(hidden->lastCulled);
    EXPECT_FALSE(AvManagerIsVisible(hidden));
    const uint32_t stamp = reflected->m_partLink.stamp[0];
    EXPECT_FALSE(reflected->lastCulled);
    EXPECT_NE(reflected->m_partLink.stamp[1], stamp);
    EXPECT_EQ(east->m_partLink.stamp[0], stamp);
    EXPECT_EQ(east->m_partLink.stamp[1], stamp);
    EXPECT_FALSE(east->lastCulled);
    EXPECT_FALSE(south->lastCulled);
    EXPECT_TRUE(beyondEast->lastCulled);
    EXPECT_TRUE(beyondSouth->lastCulled);
    // Seen again: stamped by the next pass.
    SetMapSees(0, eye, {1000, 7700}, true);
    AvManagerRender(0, nullptr);
    EXPECT_FALSE(hidden->lastCulled);
    EXPECT_EQ(hidden->m_partLink.stamp[1], reflected->m_partLink.stamp[0]);
}

class AvPickTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        IGrTransformReset();
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, std::numbers::pi_v<float> / 2, 10000, 1,
                               GR_PERSPECTIVE_DIAGONAL);
        // Looking along +x from (0, 1000) at height 50 (world up is -z).
        const Coord3f eye = {0, 1000, -50}, target = {1, 1000, -50};
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, {0, 0, -1});
        AvMapSetCamera(eye, target);
    }
    void TearDown() override {
        IGrTransformReset();
        AvTest::TearDown();
    }
    static AgentId Pick(uint32_t mask = AV_TYPE_CHAR) {
        AvManagerRender(0, nullptr);
        return AvManagerPick(mask, 0, 0);
    }
};

TEST_F(AvPickTest, NearestBeyondTheMinimumDistanceWithBias) {
    CTestView* a = MakeView(2, 400, 1000);
    MakeView(3, 1500, 1000);
    CTestView* aside = MakeView(4, 1500, 1400);
    // Without a focus view nothing nearer than 500 counts: a (about 370 away) is skipped.
    EXPECT_EQ(Pick(), 3u);
    EXPECT_EQ(Pick(AV_TYPE_ITEM), 0u);
    // With one, 0.9 x its distance: the focus view itself (about 70 away) is skipped.
    MakeView(1, 100, 1000);
    AvManagerSetFocusAgent(1, true);
    EXPECT_EQ(Pick(), 2u);
    // Bias x 200 is added to the hit distance.
    a->bias = 3;
    EXPECT_EQ(Pick(), 2u);
    a->bias = 6;
    EXPECT_EQ(Pick(), 3u);
    // Views near the ray are candidates; one far off is not, and a miss drops them.
    EXPECT_EQ(a->m_flags & AV_FLAG_PICK_CANDIDATE, AV_FLAG_PICK_CANDIDATE);
    EXPECT_EQ(aside->m_flags & AV_FLAG_PICK_CANDIDATE, 0u);
    AvManagerRender(0, nullptr);
    EXPECT_EQ(AvManagerPick(AV_TYPE_CHAR, 0, 0.9f), 0u);
    EXPECT_EQ(a->m_flags & AV_FLAG_PICK_CANDIDATE, 0u);
    // Hidden views still pick but gather no candidates.
    AvManagerHide();
    EXPECT_EQ(Pick(), 3u);
    EXPECT_EQ(a->m_flags & AV_FLAG_PICK_CANDIDATE, 0u);
    AvManagerShow();
    // Removing a candidate takes it out of the list.
    EXPECT_EQ(Pick(), 3u);
    AvManagerRemove(a);
    EXPECT_EQ(Pick(), 3u);
}

TEST_F(AvPickTest, ViewsOutOfSightAreNotPicked) {
    CTestView* view = MakeView(2, 1500, 1000);
    AvMapSetCamera({9000 - 1, 1000, -50}, {9000, 1000, -50}); // the stamps miss the view
    AvManagerRender(0, nullptr);
    view->m_opacity = 255; // faded by that eye; the ray itself still meets the view
    EXPECT_EQ(AvManagerPick(AV_TYPE_CHAR, 0, 0), 0u);
}

// The minimum is 0.9 x the focus view's distance from the ray's origin (about 102.7).
TEST_F(AvPickTest, JustBeyondTheFocusView) {
    MakeView(1, 100, 1000);
    AvManagerSetFocusAgent(1, true);
    MakeView(2, 125, 1000); // entered about 95.2 along the ray
    MakeView(3, 1500, 1000);
    EXPECT_EQ(Pick(), 2u);
}

// Focus view at (1000, 1000) facing +x; the score is 10/pi per radian off the facing
// plus the distance plus bias x 750.
TEST_F(AvTest, TargetCycle) {
    MakeView(1, 1000, 1000);
    CTestView* a = MakeView(3, 1300, 1100);
    CTestView* b = MakeView(4, 1300, 900); // the same score as a
    CTestView* c = MakeView(5, 1600, 1000);
    MakeView(6, 1000 + 4600, 1000);                                      // too far to score
    EXPECT_EQ(AvManagerCycleTarget(AV_CYCLE_NEAREST, AV_TYPE_CHAR), 0u); // no focus view
    AvManagerSetFocusAgent(1, true);
    float score;
    ASSERT_TRUE(AvManagerCycleScore(a, AV_TYPE_CHAR, &score));
    EXPECT_NEAR(score, std::atan2(100.0f, 300.0f) * 3.1830988f + std::sqrt(100000.0f), 1e-2f);
    c->bias = 1;
    ASSERT_TRUE(AvManagerCycleScore(c, AV_TYPE_CHAR, &score));
    EXPECT_NEAR(score, 600 + 750, 1e-3f);
    c->bias = 0;
    // Nearest: the first of equal scores.
    EXPECT_EQ(AvManagerCycleTarget(AV_CYCLE_NEAREST, AV_TYPE_CHAR), 3u);
    EXPECT_EQ(AvManagerCycleTarget(AV_CYCLE_NEXT, AV_TYPE_CHAR), 4u);
    EXPECT_EQ(AvManagerCycleTarget(AV_CYCLE_NEXT, AV_TYPE_CHAR), 5u);
    EXPECT_EQ(AvManagerCycleTarget(AV_CYCLE_NEXT, AV_TYPE_CHAR), 3u); // every one visited
    // Another mask restarts; Next takes the later of equal scores.
    const uint32_t mask = AV_TYPE_CHAR | AV_TYPE_ITEM;
    EXPECT_EQ(AvManagerCycleTarget(AV_CYCLE_NEXT, mask), 4u);
    EXPECT_EQ(AvManagerCycleTarget(AV_CYCLE_NEXT, mask), 3u);
    EXPECT_EQ(AvManagerCycleTarget(AV_CYCLE_NEXT, mask), 5u);
    EXPECT_EQ(AvManagerCycleTarget(AV_CYCLE_NEXT, mask), 4u);
    // Previous walks from the highest score, wrapping to the tail.
    EXPECT_EQ(AvManagerCycleTarget(AV_CYCLE_PREVIOUS, AV_TYPE_CHAR), 5u);
    EXPECT_EQ(AvManagerCycleTarget(AV_CYCLE_PREVIOUS, AV_TYPE_CHAR), 4u);
    EXPECT_EQ(AvManagerCycleTarget(AV_CYCLE_PREVIOUS, AV_TYPE_CHAR), 3u);
    EXPECT_EQ(AvManagerCycleTarget(AV_CYCLE_PREVIOUS, AV_TYPE_CHAR), 5u);
    // A visited view that stops scoring is dropped on the way; a removed one is unlinked.
    SetPosition(4, 1000 + 4600, 1200);
    AvManagerUpdate(0.01f);
    AvManagerRemove(a);
    EXPECT_EQ(AvManagerCycleTarget(AV_CYCLE_NEXT, AV_TYPE_CHAR), 5u);
    EXPECT_EQ(b->m_selectLink.IsLinked(), false);
    // Nothing scores: none.
    AvManagerRemove(c);
    EXPECT_EQ(AvManagerCycleTarget(AV_CYCLE_NEXT, AV_TYPE_CHAR), 0u);
}

// Right and left go by the views' screen x; past the last one they wrap around.
TEST_F(AvPickTest, TargetCycleInScreenOrder) {
    MakeView(1, 100, 1000);
    MakeView(2, 1500, 700);
    MakeView(3, 1500, 1000);
    MakeView(4, 1500, 1300);
    AvManagerSetFocusAgent(1, true);
    EXPECT_EQ(AvManagerCycleTarget(AV_CYCLE_RIGHT, AV_TYPE_CHAR), 3u); // starts at the nearest
    const AgentId right = AvManagerCycleTarget(AV_CYCLE_RIGHT, AV_TYPE_CHAR);
    ASSERT_TRUE(right == 2 || right == 4) << right;
    const AgentId left = right == 2 ? 4 : 2;
    EXPECT_EQ(AvManagerCycleTarget(AV_CYCLE_RIGHT, AV_TYPE_CHAR), left); // wraps to the leftmost
    EXPECT_EQ(AvManagerCycleTarget(AV_CYCLE_RIGHT, AV_TYPE_CHAR), 3u);
    EXPECT_EQ(AvManagerCycleTarget(AV_CYCLE_LEFT, AV_TYPE_CHAR), left);
    EXPECT_EQ(AvManagerCycleTarget(AV_CYCLE_LEFT, AV_TYPE_CHAR), right); // wraps to the rightmost
}
