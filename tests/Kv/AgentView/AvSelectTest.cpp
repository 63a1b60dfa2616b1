// The player's targets: marks on the views, the server and UI messages, the automatic
// choice, hiding and re-created views, and the selection rings.
#include "AvSndRecorder.h"
#include "AvTestFixture.h"

#include "Engine/Map/MapData.h"
#include "Engine/Map/MapTrace.h"
#include "Engine/Map/Overlay/MapOverlay.h"
#include "Kv/AgentView/AvSelect.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include <array>

namespace av_select_test {

using av_test::Chars;
using Words = std::array<uint32_t, 6>;

std::vector<Words>& Changes() {
    static std::vector<Words> changes;
    return changes;
}
std::vector<std::pair<AgentId, AgentId>>& Sent() {
    static std::vector<std::pair<AgentId, AgentId>> sent;
    return sent;
}
int ChangeProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == AV_UI_MSG_TARGET_CHANGED) {
        const auto* m = static_cast<const AvTargetChangedMsg*>(param);
        Changes().push_back({m->shown, m->shownChanged, m->autoTarget, m->autoChanged,
                             m->manualTarget, m->manualChanged});
    }
    return FrameDefProc(hdr, param, result);
}
void SendProc(AgentId shown, AgentId marked) {
    Sent().push_back({shown, marked});
}

// A view whose large ring is style 1 and small ring style 0, in colour 0x00AA00BB.
class CRingView : public av_test::CTestView {
public:
    using CTestView::CTestView;
    void GetSelectStyle(bool large, AvSelectStyle* style) override {
        *style = {0x00AA00BB, large ? 1u : 0u};
    }
};

constexpr uint32_t kEnemy = 0x8;   // allegiance 3: the scored choice's mask
constexpr uint32_t kFriend = 0x80; // allegiance 6: the nearest choice's mask

class AvSelectTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        av_test::CharAnswersInstall();
        MissionCliTestSetMap(MISSION_MAP_GAME);
        AvMapInitialize();
        AvMapSetCamera({0, 0, -1}, {1, 0, -1}); // facing +x
        AvManagerSetFocusPoint({0, 0, -1});
        m_changeFrame = FrameCreate(0, 0, 0, ChangeProc, nullptr, nullptr);
        FrameSubscribe(m_changeFrame, AV_UI_MSG_TARGET_CHANGED);
        AvSelectSetSendProc(SendProc);
        Changes().clear();
        Sent().clear();
    }
    void TearDown() override {
        AvSelectSetOption1(false);
        AvSelectSetOption2(false);
        AvSelectSetTargets(0, 0);
        AvSelectSetHighlight(0);
        AvSelectSetSendProc(nullptr);
        MapTraceEnable(false);
        AvMapShutdown();
        MissionCliTestReset();
        AvCharSetCalls(nullptr);
        AvTest::TearDown();
    }
    // A character view of allegiance `allegiance` (filter bit `tag`).
    static IAgentView::CAgent* Char(AgentId agent, float x, float y, uint32_t tag,
                                    uint32_t allegiance = 6) {
        Chars()[agent] = {1, 0, allegiance, 0};
        return MakeView(agent, x, y, 20, 100, tag);
    }
    // A new view of an agent that exists.
    static IAgentView::CAgent* Recreate(AgentId agent, uint32_t tag = AV_TYPE_CHAR) {
        auto* view = new CRingView(agent, tag);
        AvManagerAdd(view);
        return view;
    }
    static uint32_t Flags(AgentId agent) {
        return ManagerFindAgent(agent)->m_flags &
               (AV_FLAG_SELECTED | AV_FLAG_MARKED | AV_FLAG_HIGHLIGHT);
    }
    FrameId m_changeFrame = 0;
};

TEST_F(AvSelectTest, TargetChangesMarkTheViewsAndTellTheServerAndTheUi) {
    Char(1, 100, 0, AV_TYPE_CHAR, AV_ALLEGIANCE_ENEMY);
    Char(2, 200, 0, AV_TYPE_CHAR);
    Char(3, 300, 0, AV_TYPE_CHAR);
    const struct {
        AgentId manual, automatic;
        std::vector<std::pair<AgentId, AgentId>> sent;
        std::vector<Words> changes;
        uint32_t flags1, flags2, flags3;
    } steps[] = {
        {2, 0, {{2, 0}}, {{2, 1, 0, 0, 2, 1}}, 0, AV_FLAG_SELECTED, 0},
        {2, 0, {}, {}, 0, AV_FLAG_SELECTED, 0}, // unchanged: once only
        // The automatic target beside a friendly manual target is marked.
        {2, 3, {{2, 3}}, {{2, 0, 3, 1, 2, 0}}, 0, AV_FLAG_SELECTED, AV_FLAG_MARKED},
        // Beside an enemy manual target nothing is marked.
        {1, 3, {{1, 0}}, {{1, 1, 3, 0, 1, 1}}, AV_FLAG_SELECTED, 0, 0},
        // The same agent as both: nothing marked, the server told the shown target.
        {3, 3, {{3, 0}}, {{3, 1, 3, 0, 3, 1}}, 0, 0, AV_FLAG_SELECTED},
        // Shown target and mark unchanged: the server is not told.
        {0, 3, {}, {{3, 0, 3, 0, 0, 1}}, 0, 0, AV_FLAG_SELECTED},
    };
    for (const auto& s : steps) {
        Sent().clear();
        Changes().clear();
        AvSelectSetTargets(s.manual, s.automatic);
        EXPECT_EQ(Sent(), s.sent) << s.manual << " " << s.automatic;
        EXPECT_EQ(Changes(), s.changes) << s.manual << " " << s.automatic;
        EXPECT_EQ(Flags(1), s.flags1) << s.manual << " " << s.automatic;
        EXPECT_EQ(Flags(2), s.flags2) << s.manual << " " << s.automatic;
        EXPECT_EQ(Flags(3), s.flags3) << s.manual << " " << s.automatic;
    }
    EXPECT_EQ(AvSelectGetAutoTarget(), 3u);
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
}

TEST_F(AvSelectTest, HidingAndShowingBringsBackTheManualTargetAndTheHighlight) {
    Char(2, 200, 0, AV_TYPE_CHAR);
    Char(3, 300, 0, AV_TYPE_CHAR);
    Char(4, 400, 0, AV_TYPE_CHAR);
    AvSelectSetTargets(2, 3);
    AvSelectSetHighlight(4);
    AvSelectSuspend(true);
    AvManagerHide();
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
    EXPECT_EQ(AvSelectGetAutoTarget(), 0u);
    EXPECT_EQ(AvSelectGetHighlight(), 0u);
    EXPECT_EQ(Flags(2) | Flags(3) | Flags(4), 0u);
    // Hidden: changes wait.
    Changes().clear();
    AvSelectSetTargets(3, 0);
    AvSelectSetHighlight(3);
    EXPECT_TRUE(Changes().empty());
    EXPECT_EQ(AvSelectGetHighlight(), 0u);
    AvManagerShow();
    AvSelectSuspend(false);
    EXPECT_EQ(AvSelectGetManualTarget(), 2u);
    EXPECT_EQ(AvSelectGetAutoTarget(), 0u);
    EXPECT_EQ(AvSelectGetHighlight(), 4u);
    EXPECT_EQ(Flags(2), AV_FLAG_SELECTED);
    EXPECT_EQ(Flags(4), AV_FLAG_HIGHLIGHT);
    // A character whose class forbids it is not brought back; nor anything on an outpost.
    AvSelectSuspend(true);
    AvManagerHide();
    Chars()[2].classFlags = AV_CLASS_NO_RESELECT;
    AvManagerShow();
    AvSelectSuspend(false);
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
    EXPECT_EQ(AvSelectGetHighlight(), 4u);
    AvSelectSuspend(true);
    AvManagerHide();
    MissionCliTestSetMap(MISSION_MAP_OUTPOST);
    AvMapInitialize();
    AvManagerShow();
    AvSelectSuspend(false);
    EXPECT_EQ(AvSelectGetHighlight(), 0u);
}

TEST_F(AvSelectTest, AManualTargetWhoseViewWentComesBackWithItsView) {
    Char(2, 200, 0, AV_TYPE_CHAR);
    Char(3, 300, 0, AV_TYPE_CHAR);
    AvSelectSetTargets(2, 3);
    AvSelectSetHighlight(2);
    AvManagerRemove(ManagerFindAgent(2));
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
    EXPECT_EQ(AvSelectGetAutoTarget(), 3u);
    EXPECT_EQ(AvSelectGetHighlight(), 0u);
    Recreate(2);
    AvSelectOnViewCreated(2);
    EXPECT_EQ(AvSelectGetManualTarget(), 2u);
    EXPECT_EQ(AvSelectGetAutoTarget(), 3u);
    EXPECT_EQ(Flags(2), AV_FLAG_SELECTED);
    // Remembered once: a second view does not take it again after a new manual target.
    AvManagerRemove(ManagerFindAgent(2));
    AvSelectSetTargets(3, 3);
    Recreate(2);
    AvSelectOnViewCreated(2);
    EXPECT_EQ(AvSelectGetManualTarget(), 3u);
    // Not on an outpost, and not without remembering (a gadget's view).
    AvSelectSetTargets(2, 0);
    AvManagerRemove(ManagerFindAgent(2));
    MissionCliTestSetMap(MISSION_MAP_OUTPOST);
    AvMapInitialize();
    Recreate(2);
    AvSelectOnViewCreated(2);
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
    MissionCliTestSetMap(MISSION_MAP_GAME);
    AvMapInitialize();
    AvManagerRemove(ManagerFindAgent(2));
    Recreate(2, AV_TYPE_GADGET);
    AvSelectSetTargets(2, 0);
    AvManagerRemove(ManagerFindAgent(2));
    Recreate(2, AV_TYPE_GADGET);
    AvSelectOnViewCreated(2);
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
}

TEST_F(AvSelectTest, ARebuiltViewGetsItsMarksAgain) {
    Char(2, 200, 0, AV_TYPE_CHAR);
    Char(3, 300, 0, AV_TYPE_CHAR);
    AvSelectSetTargets(2, 3);
    AvSelectSetHighlight(2);
    // Rebuilt views start without marks.
    for (AgentId agent : {2u, 3u})
        ManagerFindAgent(agent)->m_flags &=
            ~(AV_FLAG_SELECTED | AV_FLAG_MARKED | AV_FLAG_HIGHLIGHT);
    Sent().clear();
    AvSelectRefreshAgent(3);
    EXPECT_EQ(Flags(3), AV_FLAG_MARKED);
    AvSelectRefreshAgent(2);
    EXPECT_EQ(Flags(2), AV_FLAG_SELECTED | AV_FLAG_HIGHLIGHT);
    EXPECT_EQ(Flags(3), AV_FLAG_MARKED);
    EXPECT_EQ(Sent().back(), std::make_pair(2u, 3u));
    EXPECT_EQ(AvSelectGetManualTarget(), 2u);
    EXPECT_EQ(AvSelectGetAutoTarget(), 3u);
}

TEST_F(AvSelectTest, ScoredChoiceSticksWhileItsTimerRuns) {
    Char(20, 100, 30, kEnemy, AV_ALLEGIANCE_ENEMY);
    AvSelectSetOption1(true);
    EXPECT_EQ(AvSelectGetAutoTarget(), 20u);
    // About 5 % better: kept at a stickiness of 1.075, taken at 1.025.
    Char(21, 100, 24, kEnemy, AV_ALLEGIANCE_ENEMY);
    AvSelectUpdate(0.05f); // chooses
    EXPECT_EQ(AvSelectGetAutoTarget(), 20u);
    AvSelectUpdate(0.05f); // every second frame: not at a stickiness of 1.05
    EXPECT_EQ(AvSelectGetAutoTarget(), 20u);
    AvSelectUpdate(0.05f);
    EXPECT_EQ(AvSelectGetAutoTarget(), 21u);
    // The current target, later in table order, keeps its place against one about 3 %
    // better while the timer runs.
    SetPosition(20, 100, 20);
    AvManagerUpdate(0.01f);
    AvSelectUpdate(0.05f);
    AvSelectUpdate(0.05f);
    EXPECT_EQ(AvSelectGetAutoTarget(), 21u);
    // Reach: 1,250 units from the focus point, horizontally.
    AvSelectSetOption1(false);
    AvManagerRemove(ManagerFindAgent(20));
    AvManagerRemove(ManagerFindAgent(21));
    AvManagerSetFocusPoint({0, 0, -501});
    const struct {
        float x;
        AgentId agent;
        bool chosen;
    } reach[] = {{1250, 22, true}, {1251, 23, false}};
    for (const auto& c : reach) {
        auto* view = Char(c.agent, c.x, 0, kEnemy, AV_ALLEGIANCE_ENEMY);
        float score = -1;
        EXPECT_EQ(AvSelectScoredChoice(&score), c.chosen ? c.agent : 0) << c.x;
        EXPECT_EQ(score > 0, c.chosen) << c.x;
        AvManagerRemove(view);
    }
}

TEST_F(AvSelectTest, ScoredChoiceFavoursWhatTheCameraFacesThenTheNearest) {
    Char(30, 0, 100, kEnemy, AV_ALLEGIANCE_ENEMY); // beside
    Char(31, 160, 0, kEnemy, AV_ALLEGIANCE_ENEMY); // ahead, farther
    Char(32, -50, 0, kEnemy, AV_ALLEGIANCE_ENEMY); // behind, nearest
    float score;
    EXPECT_EQ(AvSelectScoredChoice(&score), 31u);
    EXPECT_NEAR(score, 0.8381618f, 1e-6f);
    AvMapSetCamera({0, 0, -1}, {0, 1, -1});
    EXPECT_EQ(AvSelectScoredChoice(&score), 30u);
    EXPECT_NEAR(score, 0.9342819f, 1e-6f);
    AvMapSetCamera({0, 0, -1}, {0, -1, -1});
    EXPECT_EQ(AvSelectScoredChoice(&score), 32u); // nearness alone
    // Nearest: within 200 units, the first found on a tie; the scored choice goes first.
    for (AgentId a : {30u, 31u, 32u})
        AvManagerRemove(ManagerFindAgent(a));
    AvMapSetCamera({0, 0, -1}, {1, 0, -1});
    AvManagerSetFocusPoint({1000, 1000, -1});
    Char(40, 1000, 1201, AV_TYPE_GADGET);
    AvSelectSetOption1(true);
    AvSelectSetOption2(true);
    EXPECT_EQ(AvSelectGetAutoTarget(), 0u);
    Char(41, 1200, 1000, kFriend);
    Char(42, 1000, 800, kFriend);
    AvSelectUpdate(0.01f);
    EXPECT_EQ(AvSelectGetAutoTarget(), 41u);
    Char(43, 1400, 1000, kEnemy, AV_ALLEGIANCE_ENEMY);
    AvSelectUpdate(0.01f);
    AvSelectUpdate(0.01f);
    EXPECT_EQ(AvSelectGetAutoTarget(), 43u);
    // Hidden views: no choice.
    AvManagerHide();
    AvSelectSetOption2(true);
    AvManagerShow();
    EXPECT_EQ(AvSelectGetAutoTarget(), 43u); // the change waited
}

TEST_F(AvSelectTest, RingsFollowHighlightAndSelection) {
    MakeAgent(5, 300, 400);
    auto* view = new CRingView(5);
    HModel model = AvStandInCreate();
    AvStandInGet(model)->cylinders[1] = {30, 100, 0};
    view->SetModel(model);
    AvModel().close(model);
    AvManagerAdd(view);
    const TList<MapOverlay>& list = MapGetData()->overlays.overlays;
    const auto ring = [&] {
        return view->m_selectRing ? static_cast<MapOverlay*>(view->m_selectRing->object)
                                  : nullptr;
    };
    const auto count = [&] {
        uint32_t n = 0;
        for (const MapOverlay* o = list.Head(); o; o = list.Next(o))
            ++n;
        return n;
    };
    view->SetHighlight(true); // the small ring: style 0, one dashed layer
    MapOverlay* small = ring();
    ASSERT_TRUE(small);
    EXPECT_EQ(small->flags & MAP_OVERLAY_CIRCLE, MAP_OVERLAY_CIRCLE);
    EXPECT_EQ(small->radius, 30.0f);
    ASSERT_EQ(small->layers.Count(), 1u);
    EXPECT_EQ(small->layers[0].params[6], 0.78539819f);
    EXPECT_EQ(small->position.x, 300.0f);
    EXPECT_EQ(small->position.y, 400.0f);
    EXPECT_EQ(small->position.plane, 0u);
    EXPECT_EQ(small->rotation.x, 1.0f);
    EXPECT_EQ(small->rotation.y, 0.0f);
    EXPECT_EQ(small->color, 0x00AA00BBu);
    EXPECT_EQ(count(), 1u);
    view->SetSelected(true); // the large ring instead: two layers
    MapOverlay* large = ring();
    ASSERT_TRUE(large);
    EXPECT_EQ(large->layers.Count(), 2u);
    EXPECT_EQ(large->position.x, 300.0f);
    EXPECT_EQ(large->color, 0x00AA00BBu);
    EXPECT_EQ(count(), 1u);
    view->SetHighlight(false); // selected: the ring stays
    EXPECT_EQ(ring(), large);
    view->SetHighlight(true);
    view->SetSelected(false); // still highlighted: the small ring again
    ASSERT_TRUE(ring());
    EXPECT_EQ(ring()->layers.Count(), 1u);
    EXPECT_EQ(ring()->radius, 30.0f);
    EXPECT_EQ(count(), 1u);
    SetPosition(5, 320, 400);
    AvManagerUpdate(0.1f); // the ring follows the view
    EXPECT_EQ(ring()->position.x, 320.0f);
    EXPECT_EQ(ring()->position.y, 400.0f);
    view->SetHighlight(false);
    EXPECT_FALSE(view->m_selectRing);
    EXPECT_EQ(count(), 0u);
    // No ring while the views are hidden.
    AvManagerHide();
    view->SetHighlight(true);
    EXPECT_FALSE(view->m_selectRing);
    AvManagerShow();
    view->SetHighlight(false);
    // Style 2: one plain layer with the default parameters.
    HMapOverlay plain = AvSelectCreateRing(12, 2);
    ASSERT_TRUE(plain);
    const MapOverlay* o = static_cast<MapOverlay*>(plain->object);
    ASSERT_EQ(o->layers.Count(), 1u);
    EXPECT_EQ(o->layers[0].params[6], MAP_OVERLAY_PARAM_INIT[6]);
    HHandle texture = MapOverlayGetLayerTexture(plain, 0);
    EXPECT_TRUE(texture);
    HandleClose(texture);
    HandleClose(plain);
}

TEST_F(AvSelectTest, TargetCursorRecordEndsWithItsGhost) {
    auto* ghost = reinterpret_cast<AvGhost*>(uintptr_t(0x1000));
    AvSelectSetTargetCursor(ghost);
    EXPECT_EQ(AvSelectGetTargetCursor(), ghost);
    AvSelectOnTargetCursorDestroyed(ghost);
    EXPECT_EQ(AvSelectGetTargetCursor(), nullptr);
}

} // namespace av_select_test
