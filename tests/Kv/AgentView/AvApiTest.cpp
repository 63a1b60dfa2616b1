// The agent-view entry: the per-frame update and render orders, hide and show, focus,
// removal, the trail grid, start-up and shutdown.
#include "AvSndRecorder.h"
#include "AvTestFixture.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/ProfStage.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvCharAppearance.h"
#include "Kv/AgentView/AvFootprint.h"
#include "Kv/AgentView/AvGhost.h"
#include "Kv/AgentView/AvItem.h"
#include "Kv/AgentView/AvMannequin.h"
#include "Kv/AgentView/AvMusic.h"
#include "Kv/AgentView/AvProj.h"
#include "Kv/AgentView/AvShadow.h"
#include "Kv/AgentView/AvSound.h"
#include "Kv/AgentView/AvTrail.h"
#include "Kv/AgentView/AvTrigger.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include <algorithm>
#include <array>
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
size_t s_musicKeysAtTrigger = 0;
void TriggerStep(IAgentView::CTrigger*) {
    Order().push_back("trigger");
    s_clockAtTrigger = AgentClock();
    s_musicKeysAtTrigger = av_test::Snd().Of('k').size();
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
        AvSelectShutdown();
        av_test::SndRecorderInstall();
        AvInitialize();
        Order().clear();
        for (uint32_t id : {AV_UI_MSG_CHAR_REMOVED, AV_UI_MSG_FOCUS_AGENT, AV_UI_MSG_FOCUS_MARKER})
            FrameSubscribe(m_frame, id);
    }
    void TearDown() override {
        AvShutdown();
        AvTestReset();
        AvSndSetCalls(nullptr);
        MissionCliTestReset();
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

    EXPECT_TRUE(av_test::Snd().events.empty()); // no music either

    AvUpdate(0.25f);
    EXPECT_EQ(Order(), (std::vector<std::string>{"trigger", "view"}));
    EXPECT_NE(AgentClock(), clock);
    EXPECT_EQ(s_clockAtTrigger, AgentClock()); // the agents moved first
    EXPECT_EQ(AvTriggerGetClock(), 0.25);
    // The music ran before the triggers: its battle key is set every frame.
    ASSERT_GE(s_musicKeysAtTrigger, 1u);
    EXPECT_EQ(av_test::Snd().Of('k')[0].file, AV_MUSIC_KEY_BATTLE);
}

// A profiler sees the agent layer's update apart from the views' (the triggers run in the
// views' stage), and the caller's stage is back afterwards; nothing at zero.
namespace {
std::vector<uint32_t> s_stagesEntered;
uint32_t s_stageAtTrigger = 0;
} // namespace
TEST_F(AvApiTest, UpdateEntersTheAgentsStageThenTheViewsStage) {
    MakeAgent(1, 100, 100);
    AvTriggerCreateProc(20, 0.25f, 0, nullptr,
                        [](IAgentView::CTrigger*) { s_stageAtTrigger = g_profStage.current; });
    s_stagesEntered.clear();
    ProfStageSetProc([](uint32_t, uint32_t entered) { s_stagesEntered.push_back(entered); });
    AvUpdate(0);
    EXPECT_TRUE(s_stagesEntered.empty());
    AvUpdate(0.25f);
    const uint32_t after = g_profStage.current;
    ProfStageSetProc(nullptr);
    EXPECT_EQ(s_stagesEntered,
              (std::vector<uint32_t>{PROF_STAGE_AGENTS, PROF_STAGE_AGENT_VIEWS, PROF_STAGE_OTHER}));
    EXPECT_EQ(s_stageAtTrigger, uint32_t(PROF_STAGE_AGENT_VIEWS));
    EXPECT_EQ(after, uint32_t(PROF_STAGE_OTHER));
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

// Every model drawn keeps a reference until the next frame; a steady scene keeps last
// frame's references rather than making and closing one per model each frame.
TEST_F(AvApiTest, ASteadySceneKeepsItsDrawReferences) {
    MakeAgent(2, 100, 100);
    auto* view = new CDrawView(2);
    AvManagerAdd(view);
    TArray<HGrModel> list;
    uint32_t first = 0, count = 0;
    HandleStats stats = {};
    auto frame = [&] {
        list.Clear();
        AvRender(0.125f, &list, &first, &count);
        HandleGetStats(&stats);
        return stats.allocCount;
    };
    const uint32_t handles = frame();
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(view->models[0]->object->RefCount(), 2);
    // Not a record of the handle table was taken or freed (a freed record goes to the
    // other free list than the one new records come from).
    const HandleStats steady = stats;
    EXPECT_EQ(frame(), handles);
    EXPECT_EQ(stats.freeCount[0], steady.freeCount[0]);
    EXPECT_EQ(stats.freeCount[1], steady.freeCount[1]);
    EXPECT_EQ(view->models[0]->object->RefCount(), 2);
    // A model swapped for another: the new one is held, the old one let go.
    CHandleObject* old = view->models[1]->object;
    HandleClose(view->models[1]);
    EXPECT_EQ(old->RefCount(), 1);
    view->models[1] = HandleCreate(new CHandleModel, "test", HandleKey("test"));
    EXPECT_EQ(frame(), handles);
    EXPECT_EQ(view->models[1]->object->RefCount(), 2);
    EXPECT_EQ(view->models[0]->object->RefCount(), 2);
    // One model fewer: its reference goes with it.
    HandleClose(view->models[1]);
    view->models.pop_back();
    EXPECT_EQ(frame(), handles - 2);
    EXPECT_EQ(count, 1u);
}

TEST_F(AvApiTest, HidesNestAndTheSelectionWaitsForTheLastShow) {
    MissionCliTestSetMap(MISSION_MAP_GAME); // not an outpost: the selection comes back
    AvMapInitialize();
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
    EXPECT_EQ(AvShadowGetDetail(), 3u); // the preference is the shadows' detail
    AvSuspend();
    EXPECT_TRUE(AvIsSuspended());
    EXPECT_TRUE(view->m_flags & AV_FLAG_HIDDEN);
    EXPECT_EQ(AvGetPref(0), 1u);
    EXPECT_EQ(AvShadowGetDetail(), 1u);
    AvResume();
    EXPECT_FALSE(AvIsSuspended());
    EXPECT_FALSE(view->m_flags & AV_FLAG_HIDDEN);
    EXPECT_EQ(AvGetPref(0), 3u);
    EXPECT_EQ(AvShadowGetDetail(), 3u);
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
    EXPECT_EQ(AvGetOwnerValue(21), 0u); // no level yet: the texts' unrestricted form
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
    EXPECT_EQ(AvGetOwnerValue(21), 9u);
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

namespace {

// A flat ground for the projectiles' arcs and the footprints.
bool FlatProfile(const Coord2f& from, const Coord2f& to, TArray<Coord3f>* vertices) {
    vertices->Add({from.x, from.y, 0});
    vertices->Add({to.x, to.y, 0});
    return true;
}
float FlatAltitude(float, float) {
    return 0;
}
uint32_t PlainSurface(float, float, uint32_t) {
    return 4;
}
void UpNormal(float, float, uint32_t, Coord3f* normal) {
    *normal = {0, 0, -1};
}
const AvFootprintGroundCalls kFlatGround = {FlatAltitude, PlainSurface, UpNormal};

// The mannequin's model draws a handle of its own (the manager keeps references to what
// is drawn).
HHandle s_mannequinDrawn = nullptr;
HModel MannequinModel(uint32_t, uint32_t, const Coord3f&, HModel* model) {
    *model = AvStandInCreate();
    AvStandInGet(*model)->posedModels = {s_mannequinDrawn};
    return *model;
}
const AvMannequinCalls kMannequinCalls = {
    [](uint32_t kind, uint32_t appearance, const Coord3f& at, HModel* model) -> void* {
        return MannequinModel(kind, appearance, at, model);
    },
    [](void*, uint32_t, uint32_t, uint32_t) {},
    [](void*, TArray<uint32_t>*) {},
    [](void*) {},
};

std::vector<uint32_t>& ItemSounds() {
    static std::vector<uint32_t> sounds;
    return sounds;
}
const AvItemCalls kItemCalls = {
    [](uint32_t file, const Coord3f&) { ItemSounds().push_back(file); },
    [](uint32_t, const Coord3f&) -> HModel { return AvStandInCreate(); },
    [](HModel, uint32_t, HModel) {},
    [](HModel, uint32_t, HModel) {},
};

} // namespace

TEST_F(AvApiTest, RenderOrderFootprintsGhostsAgentsAndMannequinsThenProjectiles) {
    AvFootprintSetGroundCalls(&kFlatGround);
    AvProjSetProfileQuery(FlatProfile);
    AvMannequinSetCalls(&kMannequinCalls);
    AvFootprintAdd({100, 100, 0}, {100, 100, -1}, {1, 0}, 1, 0);
    ASSERT_EQ(AvFootprintChunkCount(), 1u);
    AvFootprintChunkInfo chunk = {};
    AvFootprintGetChunk(0, &chunk);
    HModel ghostModel = AvStandInCreate();
    AvGhost* ghost = AvGhostCreate(ghostModel, 0, 10, {}, 0);
    MakeAgent(2, 100, 100);
    auto* view = new CDrawView(2);
    AvManagerAdd(view);
    s_mannequinDrawn = HandleCreate(new CHandleModel, "test", HandleKey("test"));
    AvMannequinPlace(0, {1, 0}, {200, 0, 0});
    AvMannequinSet(0, 1, 0, nullptr, nullptr, nullptr);
    AvProj* proj = AvProjCreate(u"arrow.mdl", {100, 100, 0}, {600, 100, 0}, 1, 0);
    ASSERT_TRUE(proj);

    TArray<HGrModel> list;
    list.Add(nullptr); // the caller's own
    uint32_t first = 0, count = 0;
    AvRender(0.125f, &list, &first, &count);
    ASSERT_EQ(list.Count(), 7u);
    EXPECT_EQ(list[1], chunk.model);
    EXPECT_EQ(list[2], reinterpret_cast<HGrModel>(ghost->model));
    EXPECT_EQ(first, 3u);
    EXPECT_EQ(count, 3u); // the view's two and the mannequin
    EXPECT_EQ(list[3], view->models[0]);
    EXPECT_EQ(list[4], view->models[1]);
    EXPECT_EQ(HandleGet(list[5], HandleKey("test")),
              HandleGet(s_mannequinDrawn, HandleKey("test")));
    EXPECT_EQ(list[6], reinterpret_cast<HGrModel>(proj->model));
    EXPECT_EQ(AvProjFlyingCount(), 1u);
    // Landing, it sounds its model's first key and lets the sound play on.
    av_test::Snd().modelSounds[{proj->model, 0x300F0AA8}] = {av_test::SndRecorder::Path(700)};
    list.Clear();
    AvRender(1.0f, &list, &first, &count);
    EXPECT_EQ(AvProjFlyingCount(), 0u);
    EXPECT_EQ(av_test::Snd().PlayedFiles(), std::vector<uint32_t>{700});
    EXPECT_EQ(av_test::Snd().Of('d').size(), 1u);
    EXPECT_EQ(av_test::Snd().Of('c').size(), 1u);

    AvModel().close(ghostModel);
    AvShutdown(); // takes the projectile, the mannequin and the footprints
    EXPECT_EQ(AvProjFlyingCount() + AvProjFreeCount(), 0u);
    EXPECT_FALSE(AvMannequinGetModel(0));
    EXPECT_EQ(AvFootprintChunkCount(), 0u);
    EXPECT_FALSE(AvShadowIsInitialized());
    AvInitialize();
    EXPECT_TRUE(AvShadowIsInitialized());
    HandleClose(s_mannequinDrawn);
    AvMannequinSetCalls(nullptr);
    AvProjSetProfileQuery(nullptr);
    AvFootprintSetGroundCalls(nullptr);
}

TEST_F(AvApiTest, SelectionOptionsTargetsAndTheTargetCursor) {
    MakeView(30, 100, 100, 20, 100, AV_TYPE_GADGET);
    AvManagerSetFocusPoint({90, 100, -1});
    AvSetSelectOption2(1); // nearest automatic targeting chooses at once
    EXPECT_EQ(AvGetAutoTarget(), 30u);
    AvSetAutoTarget(0);
    AvSetSelectOption2(5); // still on: no new choice
    EXPECT_EQ(AvGetAutoTarget(), 0u);
    AvUpdate(0.1f); // the selection's update chooses
    EXPECT_EQ(AvGetAutoTarget(), 30u);
    AvSetSelectOption2(0);
    EXPECT_EQ(AvGetAutoTarget(), 0u);
    AvSetTarget(30);
    EXPECT_EQ(AvGetTarget(), 30u);
    m_log.Take();
    AvSetTarget(31); // no view (the server's id): refused, logged
    AvSetAutoTarget(31);
    EXPECT_EQ(AvGetManualTarget(), 30u);
    EXPECT_EQ(AvGetAutoTarget(), 0u);
    const std::string log = m_log.Take();
    EXPECT_NE(log.find("AvSetTarget (agent 31): no view"), std::string::npos);
    EXPECT_NE(log.find("AvSetAutoTarget (agent 31): no view"), std::string::npos);
    AvTargetClear();
    EXPECT_EQ(AvGetManualTarget(), 0u);

    // A new cursor replaces the old one; none while hidden; its end forgets it.
    HModel model = AvStandInCreate();
    AvShowTargetCursor(model, {10, 20, 0});
    AvGhost* cursor = AvSelectGetTargetCursor();
    ASSERT_TRUE(cursor);
    EXPECT_EQ(AvStandInGet(cursor->model)->position.x, 10);
    AvShowTargetCursor(model, {30, 40, 0});
    ASSERT_TRUE(AvSelectGetTargetCursor());
    EXPECT_NE(AvSelectGetTargetCursor(), cursor);
    EXPECT_EQ(AvGhostLiveCount(), 1u);
    AvHideAgents();
    AvShowTargetCursor(model, {50, 60, 0});
    EXPECT_FALSE(AvSelectGetTargetCursor());
    EXPECT_EQ(AvGhostLiveCount(), 0u);
    AvShowAgents();
    AvModel().close(model);
}

TEST_F(AvApiTest, ItemsReplaceViewsWaitForTheirHoldersAndFollowTheFocus) {
    ItemCliTestReset();
    AvItemSetCalls(&kItemCalls);
    ItemSounds().clear();
    for (uint32_t item : {1u, 2u, 3u}) {
        ItemCliTestAdd(item, 7, 1);
        ItemCliData data = {};
        data.modelFileId = 500 + item;
        data.type = 7;
        ItemCliTestSetData(item, data);
    }
    // An item over another view replaces it.
    MakeView(40, 100, 100);
    AvCreateItem(40, 1);
    EXPECT_EQ(AvGetAgentType(40), AV_TYPE_ITEM);
    EXPECT_EQ(AvItemGetItemId(40), 1u);
    EXPECT_NE(m_log.Take().find("Agentview type 219 replaced by item"), std::string::npos);

    // Carried by a character: shown when the character is shown dead.
    MakeAgent(41, 200, 100);
    AvCreateChar(41, 0x20000001, 3);
    MakeAgent(42, 200, 110);
    AvItemLinkAgent(42, 41);
    AvCreateItem(42, 2);
    auto* carried = static_cast<IAgentView::CItem*>(ManagerFindAgent(42));
    EXPECT_FALSE(carried->m_flags & AV_ITEM_FLAG_SHOWN);
    AvCharSetStatus(41, 0x1000); // alive: still carried
    EXPECT_FALSE(carried->m_flags & AV_ITEM_FLAG_SHOWN);
    AvCharSetStatus(41, CHAR_STATUS_DEAD);
    EXPECT_TRUE(carried->m_flags & AV_ITEM_FLAG_SHOWN);
    // Linked to an agent without a view, or to an item: shown at once.
    MakeAgent(43, 300, 100);
    AvItemLinkAgent(43, 99);
    AvCreateItem(43, 3);
    EXPECT_TRUE(ManagerFindAgent(43)->m_flags & AV_ITEM_FLAG_SHOWN);
    MakeAgent(44, 400, 100);
    AvItemLinkAgent(44, 40);
    AvCreateItem(44, 3);
    EXPECT_TRUE(ManagerFindAgent(44)->m_flags & AV_ITEM_FLAG_SHOWN);

    // The owner flag follows the focus agent.
    AvItemSetOwner(42, 41);
    AvSetFocusAgent(41, true);
    EXPECT_FALSE(carried->m_flags & AV_FLAG_NO_FAINT_LABEL);
    AvSetFocusAgent(43, true);
    EXPECT_TRUE(carried->m_flags & AV_FLAG_NO_FAINT_LABEL);

    // A picker without a character view takes the item at once.
    AvItemPickUp(43, 40);
    EXPECT_EQ(ManagerFindAgent(43), nullptr);
    // A character takes it at its pick-up moment (action 13's trigger 16), not before.
    MakeAgent(48, 600, 100);
    AvCreateChar(48, 0x20000001, 3);
    MakeAgent(49, 600, 110);
    AvCreateItem(49, 3);
    AvItemPickUp(49, 48);
    AvCharAction13(48, 49);
    AvCharGetView(48)->ProcessActions();
    EXPECT_NE(ManagerFindAgent(49), nullptr);
    AvTriggerUpdate(0.01f);
    EXPECT_EQ(ManagerFindAgent(49), nullptr);
    AvRemoveItem(40);
    EXPECT_EQ(ManagerFindAgent(40), nullptr);
    // Still carried at shut-down: nothing drops then (the triggers are gone).
    MakeAgent(47, 500, 100); // removed before the item
    AvCreateChar(47, 0x20000001, 3);
    MakeAgent(46, 500, 110);
    AvItemLinkAgent(46, 47);
    AvCreateItem(46, 2);
    const size_t sounds = ItemSounds().size();
    AvShutdown();
    EXPECT_EQ(ItemSounds().size(), sounds); // it did not show up
    AvInitialize();
    AvItemSetCalls(nullptr);
    ItemCliTestReset();
}

TEST_F(AvApiTest, FocusChangesCloseTheCharacterShadowAndItAnswersTheModules) {
    MakeAgent(50, 100, 100);
    AvCreateChar(50, 0x20000001, 4);
    auto* character = AvCharGetView(50);
    ASSERT_TRUE(character);
    EXPECT_EQ(AvCharInfo().allegiance(50), 4u);
    EXPECT_EQ(AvCharInfo().allegiance(51), 0u);
    HModel model = AvStandInCreate();
    AvSetFocusAgent(50, true);
    character->m_shadow = AvShadowCreate(model, {100, 100, 0}, true);
    AvSetFocusMarker(7, std::array<uint32_t, 4>{}.data());
    EXPECT_FALSE(character->m_shadow); // made again without the priority
    character->m_shadow = AvShadowCreate(model, {100, 100, 0}, false);
    AvSetFocusAgent(50, true);
    EXPECT_FALSE(character->m_shadow); // and with it
    character->m_shadow = AvShadowCreate(model, {100, 100, 0}, false);
    AvModel().close(model);
    // Shut-down takes the view and its shadow before the shadows.
}

TEST_F(AvApiTest, AppearanceForwardersReachTheCharacterView) {
    // Without a view nothing happens and the doll is empty.
    HModel doll = reinterpret_cast<HModel>(uintptr_t(1));
    HHandle composite = reinterpret_cast<HHandle>(uintptr_t(1));
    AvCharSetGlow(60, 1);
    AvCharCreateDollModels(60, &doll, &composite);
    EXPECT_FALSE(doll);
    EXPECT_FALSE(composite);

    MakeAgent(60, 100, 100);
    AvCreateChar(60, 0x20000001, 4);
    IAgentView::CChar* character = AvCharGetView(60);
    HModel model = AvStandInCreate();
    character->SetModel(model);
    AvModel().close(model);
    AvCharSetGlow(60, 1);
    EXPECT_TRUE(character->m_charFlags & AV_CHAR_GLOW);
    EXPECT_EQ(AvStandInGet(character->m_model)->effects, std::vector<uint32_t>{10});
    AvCharSetCapeShown(60, 0);
    EXPECT_TRUE(character->m_charFlags & AV_CHAR_CAPE_HIDDEN);
    AvCharSetCapeShown(60, 7);
    EXPECT_FALSE(character->m_charFlags & AV_CHAR_CAPE_HIDDEN);
    AvCharShowStatusModel(60, 0);
    EXPECT_TRUE(character->m_charFlags & AV_CHAR_STATUS_MODEL);
    AvCharHideStatusModel(60);
    EXPECT_FALSE(character->m_charFlags & AV_CHAR_STATUS_MODEL);

    // The doll is the composite module's copy of the character.
    static const AvCharCompositeCalls kDollCalls = {
        [](HHandle, uint32_t, uint32_t, uint32_t) {},
        [](HHandle, uint32_t) { return 0u; },
        [](HHandle) {},
        [](HHandle, const GuildCliTabard*, uint32_t) {},
        [](HHandle, uint32_t) {},
        [](AgentId agent, uint32_t classWord, const Coord3f*, HModel* out, float*) {
            *out = AvStandInCreate();
            return reinterpret_cast<HHandle>(uintptr_t(agent + classWord));
        },
        [](uint32_t, uint32_t, uint32_t, const Coord3f*, HModel*, float*) -> HHandle {
            return nullptr;
        },
        [](HHandle, uint32_t, uint32_t, uint32_t) {},
        [](HHandle) {},
        [](HHandle) -> HModel { return nullptr; },
        [](HHandle) {},
        [](HHandle, uint32_t, uint32_t) -> HModel { return nullptr; },
        [](HHandle, uint32_t) { return 0u; },
    };
    AvCharSetCompositeCalls(&kDollCalls);
    AvCharCreateDollModels(60, &doll, &composite);
    EXPECT_EQ(composite, reinterpret_cast<HHandle>(uintptr_t(60 + 0x20000001)));
    ASSERT_TRUE(doll);
    EXPECT_EQ(AvStandInGet(doll)->sequenceId, 0x8985FC38u);
    AvModel().close(doll);
    AvCharSetCompositeCalls(nullptr);
}

TEST_F(AvApiTest, HitsAreCountedOnTheAgentViewClock) {
    HModel model = AvStandInCreate();
    AvSoundPlayHit(model, 1, 0x1, {100, 100, 0}, 1, false, false, false);
    AvUpdate(6.0f); // four buckets of 1.5 s later: the first hit's bucket has left
    AvSoundPlayHit(model, 1, 0x1, {100, 100, 0}, 1, false, false, false);
    EXPECT_EQ(AvSoundHitCount(), 1u);
    AvModel().close(model);
}

TEST_F(AvApiTest, CutSceneForwardersReachTheCharacterView) {
    // Without a view nothing happens.
    AvCharResetStance(61);
    AvCharPlaySequence(61, 7, true);
    EXPECT_EQ(AvCharSetOpacityFade(61, 0, 0), 0u);

    MakeAgent(61, 100, 100);
    AvCreateChar(61, 0x20000001, 4);
    IAgentView::CChar* character = AvCharGetView(61);
    HModel model = AvStandInCreate();
    character->SetModel(model);
    AvModel().close(model);

    AvCharPlaySequence(61, 7, true);
    AvCharSetSequenceWeight(61, 7, 0.25f);
    ASSERT_EQ(AvStandInGet(character->m_model)->deformers.count(7), 1u);
    AvCharStopSequence(61, 7);
    EXPECT_EQ(AvStandInGet(character->m_model)->deformers.count(7), 0u);
    EXPECT_EQ(AvStandInGet(character->m_model)->deformerStops, 1u);

    EXPECT_EQ(AvCharSetOpacityFade(61, 0, 0), 0u);
    EXPECT_EQ(character->m_fade[0], 0);

    AvCharSetSpeed(61, 2.0f, 1.5f);
    EXPECT_FLOAT_EQ(character->m_attackInterval, 2.0f);
    EXPECT_FLOAT_EQ(character->m_attackModifier, 1.5f);

    character->PlayAnimation(35);
    AvCharResetStance(61);
    EXPECT_EQ(character->m_animation, character->ChooseBaseAnimation());

    // Resuming puts every character back into its stance.
    character->PlayAnimation(35);
    AvSuspend();
    AvResume();
    EXPECT_EQ(character->m_animation, character->ChooseBaseAnimation());
}
