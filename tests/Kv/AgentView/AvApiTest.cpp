// The agent-view entry: the per-frame update and render orders, hide and show, focus,
// removal, the trail grid, start-up and shutdown.
#include "AvTestFixture.h"

#include "Base/Rtl/Handle.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvGhost.h"
#include "Kv/AgentView/AvTrail.h"
#include "Kv/AgentView/AvTrigger.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

std::vector<std::string>& Order() {
    static std::vector<std::string> order;
    return order;
}
uint32_t AgentClock() {
    return AgentContextGet()->world[WORLD_ASYNC].timerQueue.GetTime();
}
uint32_t s_clockAtTrigger = 0;
void TriggerStep(IAgentView::CTrigger*) {
    Order().push_back("trigger");
    s_clockAtTrigger = AgentClock();
}
uint32_t s_queueProcRuns = 0;
void QueueProc() {
    ++s_queueProcRuns;
}

class COrderView : public av_test::CTestView {
public:
    using CTestView::CTestView;
    void Update(float seconds) override {
        Order().push_back("view");
        CTestView::Update(seconds);
    }
};

class CHandleModel : public CHandleObject {};

// The character messages with their words.
struct ApiCharMsg {
    uint32_t id;
    std::vector<uint32_t> words;
    bool operator==(const ApiCharMsg& o) const { return id == o.id && words == o.words; }
};
std::vector<ApiCharMsg>& ApiCharMsgs() {
    static std::vector<ApiCharMsg> msgs;
    return msgs;
}
int ApiCharMsgProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const auto* w = static_cast<const uint32_t*>(param);
    switch (hdr->msgId) {
    case AV_UI_MSG_CHAR_CREATED:
        ApiCharMsgs().push_back({hdr->msgId, {w[0]}});
        break;
    case AV_UI_MSG_CHAR_STATUS_VALUE:
    case AV_UI_MSG_CHAR_LEVEL:
        ApiCharMsgs().push_back({hdr->msgId, {w[0], w[1]}});
        break;
    case AV_UI_MSG_CHAR_STATUS:
    case AV_UI_MSG_CHAR_PROFESSIONS:
        ApiCharMsgs().push_back({hdr->msgId, {w[0], w[1], w[2]}});
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Queues two handles of its own each render.
class CDrawView : public av_test::CTestView {
public:
    CDrawView(AgentId agent) : CTestView(agent, AV_TYPE_GADGET) {}
    ~CDrawView() override {
        for (HGrModel model : models)
            HandleClose(model);
    }
    bool Render(bool culled, float time, TArray<HGrModel>* list) override {
        CTestView::Render(culled, time, list);
        if (models.empty())
            for (int i = 0; i < 2; ++i)
                models.push_back(HandleCreate(new CHandleModel, "test", HandleKey("test")));
        for (HGrModel model : models)
            list->Add(model);
        return true;
    }
    std::vector<HGrModel> models;
};

} // namespace

class AvApiTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        AvManagerShutdown();
        AvInitialize();
        Order().clear();
        for (uint32_t id : {AV_UI_MSG_CHAR_REMOVED, AV_UI_MSG_FOCUS_AGENT, AV_UI_MSG_FOCUS_MARKER})
            FrameSubscribe(m_frame, id);
    }
    void TearDown() override {
        AvShutdown();
        AvTestReset();
        AvTest::TearDown();
    }
};

TEST_F(AvApiTest, UpdateDoesNothingAtZeroElseAgentsTriggersViewsThenTheRest) {
    MakeAgent(1, 100, 100);
    AvManagerAdd(new COrderView(1));
    AvTriggerCreateProc(20, 0.25f, 0, nullptr, TriggerStep);
    const uint32_t clock = AgentClock();
    AvUpdate(0);
    EXPECT_TRUE(Order().empty());
    EXPECT_EQ(AgentClock(), clock);
    EXPECT_EQ(AvTriggerGetClock(), 0.0);

    AvUpdate(0.25f);
    EXPECT_EQ(Order(), (std::vector<std::string>{"trigger", "view"}));
    EXPECT_NE(AgentClock(), clock);
    EXPECT_EQ(s_clockAtTrigger, AgentClock()); // the agents moved first
    EXPECT_EQ(AvTriggerGetClock(), 0.25);
}

TEST_F(AvApiTest, RenderPutsGhostsBeforeTheAgentsRange) {
    MakeAgent(2, 100, 100);
    auto* view = new CDrawView(2);
    AvManagerAdd(view);
    HModel ghostModel = AvStandInCreate();
    AvGhost* ghost = AvGhostCreate(ghostModel, 0, 10, {}, 0);
    TArray<HGrModel> list;
    list.Add(nullptr); // the caller's own
    uint32_t first = 99, count = 99;
    AvRender(0.125f, &list, &first, &count);
    EXPECT_EQ(first, 2u);
    EXPECT_EQ(count, 2u);
    ASSERT_EQ(list.Count(), 4u);
    EXPECT_EQ(list[1], reinterpret_cast<HGrModel>(ghost->model));
    EXPECT_EQ(list[2], view->models[0]);
    EXPECT_EQ(list[3], view->models[1]);
    AvModel().close(ghostModel);
}

TEST_F(AvApiTest, HidesNestAndTheSelectionWaitsForTheLastShow) {
    auto* view = MakeView(3, 100, 100);
    AvSetTarget(3);
    AvHideAgents();
    AvHideAgents();
    EXPECT_TRUE(view->m_flags & AV_FLAG_HIDDEN);
    EXPECT_EQ(AvGetManualTarget(), 0u);
    AvShowAgents();
    EXPECT_TRUE(view->m_flags & AV_FLAG_HIDDEN);
    EXPECT_EQ(AvGetManualTarget(), 0u);
    AvShowAgents();
    EXPECT_FALSE(view->m_flags & AV_FLAG_HIDDEN);
    EXPECT_EQ(AvGetManualTarget(), 3u);
    // A show at 0 raises the counter: the next hide hides nothing.
    AvShowAgents();
    AvHideAgents();
    EXPECT_FALSE(view->m_flags & AV_FLAG_HIDDEN);
    EXPECT_EQ(AvGetManualTarget(), 3u);
    AvHideAgents();
    EXPECT_TRUE(view->m_flags & AV_FLAG_HIDDEN);
    AvShowAgents();

    AvSetPref(0, 3);
    AvSuspend();
    EXPECT_TRUE(AvIsSuspended());
    EXPECT_TRUE(view->m_flags & AV_FLAG_HIDDEN);
    EXPECT_EQ(AvGetPref(0), 1u);
    AvResume();
    EXPECT_FALSE(AvIsSuspended());
    EXPECT_FALSE(view->m_flags & AV_FLAG_HIDDEN);
    EXPECT_EQ(AvGetPref(0), 3u);
    AvSetPref(0, 0);

    EXPECT_EQ(AvGetSkillTextStyle(), 1u);
    AvSetSkillTextOption(5);
    EXPECT_EQ(AvGetSkillTextStyle(), 2u);
    AvSetSkillTextOption(0);
}

TEST_F(AvApiTest, RemovingACharacterAlwaysAnnouncesIt) {
    MakeView(4, 100, 100);
    MakeView(5, 200, 100, 20, 100, AV_TYPE_GADGET);
    AvRemoveChar(4);
    AvRemoveChar(5); // not a character view: stays
    AvRemoveChar(6); // no view
    EXPECT_EQ(ManagerFindAgent(4), nullptr);
    EXPECT_NE(ManagerFindAgent(5), nullptr);
    std::vector<AgentId> removed;
    for (const av_test::Broadcast& b : av_test::Received())
        if (b.id == AV_UI_MSG_CHAR_REMOVED)
            removed.push_back(b.agent);
    EXPECT_EQ(removed, (std::vector<AgentId>{4, 5, 6}));
}

TEST_F(AvApiTest, FocusOnAnAgentOrAMarker) {
    MakeView(7, 100, 100);
    AvSetFocusAgent(7, false);
    EXPECT_EQ(AvGetFocusAgent(), 7u);
    EXPECT_TRUE(AvManagerGetMode() & AV_MODE_FOREIGN_FOCUS);
    AvSetFocusAgent(8, true); // no view: the id is kept, the query answers 0
    EXPECT_EQ(AvManagerGetFocusAgent(), 8u);
    EXPECT_EQ(AvGetFocusAgent(), 0u);
    EXPECT_FALSE(AvManagerGetMode() & AV_MODE_FOREIGN_FOCUS);

    const float x = 300, y = 400;
    uint32_t words[4] = {0, 0, 11, 12};
    std::memcpy(&words[0], &x, 4);
    std::memcpy(&words[1], &y, 4);
    AvSetFocusMarker(9, words);
    EXPECT_EQ(AvGetFocusMarker(), 9u);
    EXPECT_EQ(AvManagerGetFocusPoint().x, 300.0f);
    EXPECT_EQ(AvManagerGetFocusPoint().y, 400.0f);
    ASSERT_EQ(av_test::Ids(), (std::vector<uint32_t>{AV_UI_MSG_FOCUS_AGENT, AV_UI_MSG_FOCUS_AGENT,
                                                     AV_UI_MSG_FOCUS_MARKER}));
    EXPECT_EQ(av_test::Received()[1].agent, 8u);
    EXPECT_EQ(av_test::Received()[2].agent, 9u); // the marker id comes first
}

TEST_F(AvApiTest, TargetsFollowTheCycleAndClear) {
    MakeView(10, 100, 100);
    MakeView(11, 300, 100);
    MakeView(12, 900, 100);
    AvSetFocusAgent(10, true);
    AvSetAutoTarget(12);
    EXPECT_EQ(AvGetTarget(), 12u);
    EXPECT_EQ(AvTargetNearest(AV_TYPE_CHAR), 11u);
    EXPECT_EQ(AvGetTarget(), 11u);
    EXPECT_EQ(AvTargetNext(AV_TYPE_CHAR), 12u);
    EXPECT_EQ(AvGetManualTarget(), 12u);
    AvTargetClear();
    EXPECT_EQ(AvGetTarget(), 0u);
    EXPECT_EQ(AvTargetPrevious(AV_TYPE_CHAR), 12u); // the cycle starts again: the farthest
}

TEST_F(AvApiTest, TrailGridHoldsOnePointPerCellInSixtyThirds) {
    uint32_t width = 0, height = 0;
    const uint16_t* cells = AvGetTrailGrid(&width, &height);
    EXPECT_EQ(width, 8u); // floor(8192 / 1152) + 1
    EXPECT_EQ(height, 8u);
    for (uint32_t i = 0; i < width * height; ++i)
        ASSERT_EQ(cells[i], 0u);
    EXPECT_TRUE(AvTrailRecord({1152 + 288, 2 * 1152 + 864})); // a quarter, three quarters
    EXPECT_EQ(cells[2 * width + 1], 0x8000 | 16 | 47 << 6);
    EXPECT_FALSE(AvTrailRecord({1152 + 1000, 2 * 1152 + 100})); // the cell is taken
    // Neighbour cells: within 1,152 units of the point as recorded (1444.6, 3163.4)
    // refused, beyond taken.
    EXPECT_FALSE(AvTrailRecord({2 * 1152 + 10, 3168}));
    EXPECT_FALSE(AvTrailRecord({2596, 3163.4f}));
    EXPECT_TRUE(AvTrailRecord({2597, 3163.4f}));
    EXPECT_FALSE(AvTrailRecord({-1, 100}));
    EXPECT_FALSE(AvTrailRecord({100, 8192.5f}));
    EXPECT_TRUE(AvTrailRecord({8192, 8192})); // the far edge is inside
    // Exactly 1,152 units from a point recorded at its cell's corner is within.
    EXPECT_TRUE(AvTrailRecord({0, 6 * 1152}));
    EXPECT_FALSE(AvTrailRecord({1152, 6 * 1152}));
    EXPECT_EQ(cells[7 * width + 7] & 0x8000, 0x8000);
}

TEST_F(AvApiTest, ShutdownTakesViewsGhostsAndTriggersAndStartsAgain) {
    MakeView(13, 100, 100);
    HModel model = AvStandInCreate();
    AvGhostCreate(model, 0, 5, {}, 0);
    AvModel().close(model);
    AvTriggerCreate(20, 1, 0, nullptr, 13);
    AvTriggerUpdate(0.5f);
    const uint32_t fallbackCalls = AvStandInFallbackCalls();
    EXPECT_NE(AvCharGetNull(), nullptr);
    AvShutdown();
    EXPECT_EQ(AvCharGetNull(), nullptr);
    EXPECT_EQ(AvManagerTableCount(), 0u);
    EXPECT_EQ(AvGhostLiveCount(), 0u);
    EXPECT_EQ(AvTriggerPendingCount(), 0u);
    EXPECT_EQ(AvStandInLiveCount(), 0u);
    AvInitialize();
    EXPECT_EQ(AvTriggerGetClock(), 0.0);
    EXPECT_EQ(AvStandInFallbackCalls(), fallbackCalls); // handed once per run
    EXPECT_FALSE(AvValidate(13));
}

TEST_F(AvApiTest, RectangleEnumerationGoesByPartitionCells) {
    // Cells of 768 units: the rectangle's cell also brings views outside the rectangle.
    MakeView(20, 100, 100);
    MakeView(21, 700, 100);
    MakeView(22, 765, 300); // radius 20: in the cells on both sides of x = 768
    MakeView(23, 200, 200, 20, 100, AV_TYPE_GADGET);
    MakeView(24, 3000, 3000);
    TArray<AgentId> ids;
    AvEnumAgentsInRect({0, 0, 500, 500}, AV_TYPE_CHAR, &ids);
    std::vector<AgentId> got(ids.Ptr(), ids.Ptr() + ids.Count());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<AgentId>{20, 21, 22}));
    ids.Clear();
    AvEnumAgentsInRect({0, 0, 1000, 500}, AV_TYPE_CHAR | AV_TYPE_GADGET, &ids);
    got.assign(ids.Ptr(), ids.Ptr() + ids.Count());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<AgentId>{20, 21, 22, 23}));
}

TEST_F(AvApiTest, CharactersWithAndWithoutAView) {
    ApiCharMsgs().clear();
    const FrameId frame = FrameCreate(0, 0, 0, ApiCharMsgProc, nullptr, nullptr);
    for (uint32_t id : {uint32_t(AV_UI_MSG_CHAR_CREATED), uint32_t(AV_UI_MSG_CHAR_STATUS_VALUE),
                        uint32_t(AV_UI_MSG_CHAR_LEVEL), uint32_t(AV_UI_MSG_CHAR_STATUS),
                        uint32_t(AV_UI_MSG_CHAR_PROFESSIONS)})
        FrameSubscribe(frame, id);
    // Without a view: the defaults, and the data record takes the writes.
    EXPECT_EQ(AvGetAllegiance(21), AV_CHAR_ALLEGIANCE_NONE);
    EXPECT_EQ(AvGetCharLevel(21), AV_CHAR_LEVEL_NONE);
    EXPECT_FALSE(AvIsCharacter(21));
    EXPECT_FALSE(AvIsHenchman(21));
    EXPECT_EQ(AvCharGetView(21), nullptr);
    AvCharSetLevel(21, 9);
    AvCharSetProfessions(21, 3, 4);
    AvCharChangeStatus(21, 0x1000); // not a bit the UI hears of
    AvCharChangeStatus(21, 0x1002);
    AvCharSetStatus(21, CHAR_STATUS_DEAD | 0x1000);
    AvCharEffect3(21, 4); // nothing without a view
    AvCharEffect8(21, 2);
    const uint32_t mask = AV_CHAR_STATUS_UI_MASK;
    EXPECT_EQ(ApiCharMsgs(), (std::vector<ApiCharMsg>{{AV_UI_MSG_CHAR_LEVEL, {21, 9}},
                                                      {AV_UI_MSG_CHAR_PROFESSIONS, {21, 3, 4}},
                                                      {AV_UI_MSG_CHAR_STATUS, {21, 0x2, 0x2}},
                                                      {AV_UI_MSG_CHAR_STATUS, {21, 0x10, mask}}}));
    EXPECT_TRUE(AvIsCharacter(21));
    EXPECT_EQ(AvGetCharLevel(21), 9u);
    EXPECT_EQ(AvGetCharFlags(21), CHAR_STATUS_DEAD | 0x1000);
    EXPECT_EQ(AvGetAllegiance(21), AV_CHAR_ALLEGIANCE_NONE);
    AvStatus bar;
    AvCharSetStatCap(21, AV_CHAR_STAT_HEALTH, 0.5f, 0);
    AvGetStatus(21, &bar);
    EXPECT_EQ(bar.fraction, 0.0f);
    EXPECT_EQ(bar.valueRate, 0.0f);
    EXPECT_EQ(bar.cap, 0.5f); // the record's own: only the view reads 1.0

    // A player's view: created, announced, asked; dead bars through the view.
    ApiCharMsgs().clear();
    MakeAgent(22, 100, 100);
    AvCreatePlayerChar(22, 0x30000005, 2, 5);
    MakeAgent(23, 200, 100);
    AvCreateChar(23, 0x20000001, 3);
    EXPECT_EQ(ApiCharMsgs(), (std::vector<ApiCharMsg>{{AV_UI_MSG_CHAR_CREATED, {22}},
                                                      {AV_UI_MSG_CHAR_CREATED, {23}}}));
    ASSERT_NE(AvCharGetView(22), nullptr);
    EXPECT_EQ(AvGetAgentType(22), AV_TYPE_CHAR);
    EXPECT_EQ(AvCharGetView(22)->m_classWord, 0x30000005u);
    EXPECT_TRUE(AvIsPlayer(22));
    EXPECT_EQ(AvGetPlayerId(22), 5u);
    EXPECT_FALSE(AvIsPlayer(23));
    EXPECT_EQ(AvGetAllegiance(22), 2u);
    EXPECT_EQ(AvGetAllegiance(23), 3u);
    AvCharEffect8(22, 4);
    EXPECT_EQ(AvGetAllegiance(22), 4u);
    AvCharSetStatValue(22, AV_CHAR_STAT_ENERGY, 0.75f);
    AvGetEnergyStatus(22, &bar);
    EXPECT_EQ(bar.fraction, 0.75f);
    AvCharSetStatCap(22, AV_CHAR_STAT_HEALTH, 0.5f, 0);
    AvCharSetStatus(22, CHAR_STATUS_DEAD);
    EXPECT_EQ(AvGetCharFlags(22), CHAR_STATUS_DEAD);
    for (auto get : {AvGetStatus, AvGetEnergyStatus}) {
        get(22, &bar);
        EXPECT_EQ(bar.fraction, 0.0f);
        EXPECT_EQ(bar.valueRate, 0.0f);
        EXPECT_EQ(bar.cap, 1.0f);
    }
    ApiCharMsgs().clear();
    AvCharEffect3(22, 6);
    EXPECT_EQ(AvGetCharStatusValue(22), 6u);
    AvCharEffect3(22, 0);
    EXPECT_EQ(AvGetCharStatusValue(22), 0u);
    EXPECT_EQ(ApiCharMsgs(), (std::vector<ApiCharMsg>{{AV_UI_MSG_CHAR_STATUS_VALUE, {22, 6}},
                                                      {AV_UI_MSG_CHAR_STATUS_VALUE, {22, 0}}}));
    AvCharSetStatMax(22, AV_CHAR_STAT_HEALTH, 480);
    AvCharSetStatRate(22, AV_CHAR_STAT_HEALTH, -0.5f);
    AvGetStatus(22, &bar);
    EXPECT_EQ(bar.maximum, 480u);
    AvCharForceGuild(22, 77);
    AvCharForceGuild(21, 78); // nothing without a view
    EXPECT_EQ(AvCharDataFind(22)->guild, 77u);
    EXPECT_EQ(AvCharDataFind(21)->guild, 0u);
    AvRemoveChar(22);
    EXPECT_EQ(AvGetAllegiance(22), AV_CHAR_ALLEGIANCE_NONE);
    EXPECT_EQ(AvGetCharFlags(22), CHAR_STATUS_DEAD); // the record outlives the view
    FrameDestroy(frame);
    // No character record is ever queued yet: the procedure runs at once.
    s_queueProcRuns = 0;
    AvCharRunAfterQueue(QueueProc);
    EXPECT_EQ(s_queueProcRuns, 1u);
    EXPECT_DEATH(AvGetCharStatusValue(21), "charAgent");
    EXPECT_DEATH(AvCharSetStatus(0, 1), "agent");
}
