// The game camera: mode priority and controller creation, targets and look agent,
// anchors, shakes, the view read-out, fading of the focus agent, settings, fly keys and
// the printed view. Agents are placed through the agent layer with views of their own.
#include "Kv/Ui/Game/GmCam.h"

#include "Kv/AgentView/AvAgent.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgInt.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "support/LogCapture.h"
#include "support/Map/MapStandIn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// What the camera did to its controllers.
struct GmCamTestLog {
    // Holds one entry per factory call, so its size counts the builds and its last entry describes
    // the newest controller.
    std::vector<GmCamControllerArgs> built;
    std::vector<std::string> calls;
    // Controllers now alive, counted by the constructor and destructor. More than one means an old
    // controller was kept, and TearDown expects 0.
    uint32_t live = 0;
    Coord3f eye = {0, -100, -50};
    Coord3f look = {0, 0, -50};
    // What Update returns. When false, the rig isn't snapped either, so the controller gives no
    // view for that frame.
    bool produces = true;
};
// The factory and the controllers have no pointer to the fixture, so they share this one static
// log. It outlives each test, which is why SetUp assigns it afresh.
GmCamTestLog& GmCamTestLogGet() {
    static GmCamTestLog log;
    return log;
}

// Puts the trackers on the log's view each frame.
class GmCamTestController : public GmCamController {
public:
    GmCamTestController() { ++GmCamTestLogGet().live; }
    ~GmCamTestController() override { --GmCamTestLogGet().live; }
    bool Update(GmCamRig* rig, float, AgentId) override {
        if (GmCamTestLogGet().produces)
            GmCamRigSnap(rig, GmCamTestLogGet().eye, GmCamTestLogGet().look, 1.0f);
        return GmCamTestLogGet().produces;
    }
    void AddAnchor(uint32_t value) override { GmCamTestLogGet().calls.push_back("add " + std::to_string(value)); }
    void Deactivate(GmCamRig*) override { GmCamTestLogGet().calls.push_back("deactivate"); }
    void OnDrag(GmCamRig*, uint32_t flags, float dx, float dy) override {
        // The int casts drop any fraction toward zero, so the expected strings hold whole numbers.
        GmCamTestLogGet().calls.push_back("drag " + std::to_string(flags) + " " + std::to_string(int(dx)) + " " +
                            std::to_string(int(dy)));
    }
    void OnWheel(GmCamRig*, int32_t notches) override {
        GmCamTestLogGet().calls.push_back("wheel " + std::to_string(notches));
    }
    void RemoveAnchor(uint32_t value) override {
        GmCamTestLogGet().calls.push_back("remove " + std::to_string(value));
    }
};

// Records the arguments first, then hands over a heap object. The tests never delete it; the live
// count shows whether the camera did.
GmCamController* GmCamTestFactory(const GmCamControllerArgs& args, GmCamRig*) {
    GmCamTestLogGet().built.push_back(args);
    return new GmCamTestController();
}

// A character view that draws nothing. The fading test only reads the m_baseOpacity it inherits.
class GmCamTestView : public IAgentView::CAgent {
public:
    explicit GmCamTestView(AgentId agent) : CAgent(agent, AV_TYPE_CHAR) {}
    bool Render(bool, float, TArray<HGrModel>*) override { return false; }
};

void GmCamNoNotify(const AgentNotify&) {}
// Registered for KV_AGENTDEF_CHAR so that AgentCreate can make agents here. It gives each a
// handler that ignores its notifications and no data.
void GmCamAgentFactory(AgentId, uint32_t, uint32_t, AgentNotifyFunc* func, void** data, float*,
                       uint32_t*) {
    *func = GmCamNoNotify;
    *data = nullptr;
}

} // namespace

class GmCamTest : public ::testing::Test {
protected:
    void SetUp() override {
        AgentContextRegister();
        PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
        // The procs for the character slot are registered before this, and the context is made
        // current before the map, agents, frames and views are set up on it.
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        MapStandInCreate({0, 0, 8192, 8192});
        const float rect[4] = {0, 0, 8192, 8192};
        ASSERT_TRUE(AgentSetWorldRect(rect));
        AgentRegisterDef(KV_AGENTDEF_CHAR, GmCamAgentFactory);
        FrameInitialize();
        AvManagerInitialize({0, 0, 8192, 8192});
        // The log is emptied before the test factory goes in, and its lists once more after
        // GmCamReset, so nothing logged by the set-up counts in a test.
        GmCamTestLogGet() = {};
        GmCamSetControllerFactory(GmCamTestFactory);
        GmCamReset();
        GmCamTestLogGet().built.clear();
        GmCamTestLogGet().calls.clear();
    }
    void TearDown() override {
        // The reset comes first, while agents, views and frames still exist, and the live count
        // right after it shows that no controller was left behind.
        GmCamReset();
        GmCamSetControllerFactory(nullptr);
        EXPECT_EQ(GmCamTestLogGet().live, 0u);
        AvManagerShutdown();
        FrameShutdown();
        FrameIdReleasePending();
        MapStandInDestroy();
        PropContextDestroy(m_context);
        PropContextSet(nullptr);
        // SettingsAndFlyKeys ends at 90 degrees and a sensitivity of 2.5, so both are put back
        // here for the tests that follow.
        GmCamSetFov(75);
        GmCamSetSensitivity(1);
    }
    // An agent with a view of its own.
    static GmCamTestView* MakeView(AgentId agent) {
        AgentCreateInfo info = {};
        info.agent = agent;
        info.def = KV_AGENTDEF_CHAR;
        info.position = {100, 100, 0, 0};
        info.facing[0] = 1;
        info.maxSpeed = 100;
        info.moveSpeed = 1;
        info.boundingRadius = 10;
        info.teamRadius = 5;
        EXPECT_TRUE(AgentCreate(info));
        auto* view = new GmCamTestView(agent);
        // The view goes to the manager as a raw pointer and no test deletes it. Callers use the
        // returned pointer just to read the opacity.
        AvManagerAdd(view);
        return view;
    }
    static std::vector<uint32_t> BuiltKinds() {
        std::vector<uint32_t> kinds;
        for (const GmCamControllerArgs& a : GmCamTestLogGet().built)
            kinds.push_back(a.kind);
        return kinds;
    }

    PropContext* m_context = nullptr;
    CLogCapture m_log;
};

TEST_F(GmCamTest, ModesPickTheirKindsByPriority) {
    MakeView(5);
    GmCamSetTargetAgent(5);
    // Each mode on its own. The kind isn't simply the mode plus one: modes 5 and 9 leave kind 0,
    // modes 6 to 8 have their own number, and mode 10 gives kind 9.
    const struct {
        uint32_t mode, kind;
    } alone[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 0}, {6, 6}, {7, 7}, {8, 8}, {9, 0}, {10, 9}};
    for (const auto& a : alone) {
        GmCamSetMode(a.mode, 1);
        EXPECT_EQ(GmCamGetKind(), a.kind) << a.mode;
        EXPECT_EQ(GmCamGetMode(a.mode), 1u);
        GmCamSetMode(a.mode, 0);
        EXPECT_EQ(GmCamGetKind(), 0u) << a.mode;
    }
    // Priority from the top: each later mode is hidden by every earlier one.
    const uint32_t order[] = {2, 8, 7, 0, 1, 10, 6, 3, 4};
    const uint32_t kinds[] = {3, 8, 7, 1, 2, 9, 6, 4, 5};
    for (uint32_t m : order)
        GmCamSetMode(m, 1);
    for (uint32_t i = 0; i < 9; ++i) {
        EXPECT_EQ(GmCamGetKind(), kinds[i]) << i;
        GmCamSetMode(order[i], 0);
    }
    EXPECT_EQ(GmCamGetKind(), 0u);
}

TEST_F(GmCamTest, ControllersAreBuiltOnlyWhenTheWinningKindChanges) {
    MakeView(5);
    GmCamSetTargetAgent(5);
    // Setting the target is enough to build the default follower, kind 0, before any mode is
    // raised.
    EXPECT_EQ(BuiltKinds(), (std::vector<uint32_t>{0}));
    GmCamSetMode(1, 1);
    // Mode 6 under mode 1: kind 2 stays, nothing built; twice the same: nothing.
    GmCamSetMode(6, 1);
    GmCamSetMode(6, 1);
    GmCamSetMode(1, 1);
    // Mode 5 picks no kind of its own, so raising it leaves kind 2 the winner and the list at 0
    // and 2.
    GmCamSetMode(5, 1);
    EXPECT_EQ(BuiltKinds(), (std::vector<uint32_t>{0, 2}));
    // Dropping mode 1 switches to kind 6; the old one is deactivated first.
    GmCamTestLogGet().calls.clear();
    GmCamSetMode(1, 0);
    EXPECT_EQ(BuiltKinds(), (std::vector<uint32_t>{0, 2, 6}));
    EXPECT_EQ(GmCamTestLogGet().calls, (std::vector<std::string>{"deactivate"}));
    // Two controllers alive here would mean that the one of kind 2 was deactivated but not
    // destroyed.
    EXPECT_EQ(GmCamTestLogGet().live, 1u);
    EXPECT_EQ(GmCamTestLogGet().built.back().target, 5u);
}

TEST_F(GmCamTest, ObserversNeedATargetAndOthersAValidAgent) {
    // Mode 7 wins at once, but with neither a marker nor an agent to watch the camera builds
    // nothing and has no controller.
    GmCamSetMode(7, 1);
    EXPECT_TRUE(GmCamTestLogGet().built.empty());
    EXPECT_FALSE(GmCamHasController());
    // Without a controller the outputs keep their values.
    Coord3f eye = {1, 2, 3}, look = {4, 5, 6};
    float fov = 7;
    GmCamUpdate(0.1f, &eye, &look, &fov);
    EXPECT_EQ(eye.x, 1);
    EXPECT_EQ(look.z, 6);
    EXPECT_EQ(fov, 7);
    // The marker alone triggers the build that was held back, with no second call to GmCamSetMode.
    GmCamSetTargetMarker(33);
    ASSERT_EQ(GmCamTestLogGet().built.size(), 1u);
    EXPECT_EQ(GmCamTestLogGet().built[0].kind, 7u);
    EXPECT_EQ(GmCamTestLogGet().built[0].marker, 33u);
    GmCamSetMode(8, 1);
    EXPECT_EQ(GmCamTestLogGet().built.back().kind, 8u);
    GmCamSetMode(8, 0);
    GmCamSetMode(7, 0);
    // An agent without a view: the default follow controller, with the look agent.
    MakeView(9);
    GmCamSetLookAgent(9);
    GmCamSetTargetAgent(12);
    GmCamSetMode(1, 1);
    // A reference into the log's vector: the next build may move the entries, so it is read only
    // before mode 2 is raised below.
    const GmCamControllerArgs& last = GmCamTestLogGet().built.back();
    EXPECT_EQ(last.kind, 0u);
    EXPECT_EQ(last.target, 12u);
    EXPECT_EQ(last.lookAgent, 9u);
    // The kind reported is the one the modes ask for, here 2 from mode 1, even though the
    // controller built for agent 12 is the fallback of kind 0.
    EXPECT_EQ(GmCamGetKind(), 2u);
    // The fly controller needs nothing.
    GmCamSetMode(2, 1);
    EXPECT_EQ(GmCamTestLogGet().built.back().kind, 3u);
}

TEST_F(GmCamTest, TargetRemovalAndLookAgent) {
    MakeView(5);
    MakeView(6);
    GmCamSetTargetAgent(5);
    GmCamSetLookAgent(6);
    EXPECT_EQ(GmCamGetLookAgent(), 6u);
    // The current one, 0 or the target: cleared.
    for (AgentId agent : {6u, 0u, 5u}) {
        // Setting the current look agent again clears it, so agent 6 is set only when it isn't
        // there already. On the first pass it still is, from the lines above.
        if (GmCamGetLookAgent() != 6)
            GmCamSetLookAgent(6);
        ASSERT_EQ(GmCamGetLookAgent(), 6u);
        const size_t built = GmCamTestLogGet().built.size();
        GmCamSetLookAgent(agent);
        // All three ways end at 0 and cost exactly one new controller, since the look agent is
        // part of what a controller is built with.
        EXPECT_EQ(GmCamGetLookAgent(), 0u) << agent;
        EXPECT_EQ(GmCamTestLogGet().built.size(), built + 1) << agent;
    }
    // Nothing to clear: nothing built.
    const size_t built = GmCamTestLogGet().built.size();
    GmCamSetLookAgent(0);
    EXPECT_EQ(GmCamTestLogGet().built.size(), built);
    // Another agent's removal changes nothing; the target's rebuilds, not under kind 1.
    GmCamOnAgentRemoved(6);
    EXPECT_EQ(GmCamTestLogGet().built.size(), built);
    // Mode 0 selects kind 1. Under it, the removal of target 5 must leave the running controller
    // alone.
    GmCamSetMode(0, 1);
    const size_t cinematic = GmCamTestLogGet().built.size();
    GmCamOnAgentRemoved(5);
    EXPECT_EQ(GmCamTestLogGet().built.size(), cinematic);
    GmCamSetMode(0, 0);
    // The target is set again so that the next removal surely hits the current target. The rebuilt
    // controller then gets target 0.
    GmCamSetTargetAgent(5);
    GmCamOnAgentRemoved(5);
    EXPECT_EQ(GmCamTestLogGet().built.back().target, 0u);
}

TEST_F(GmCamTest, AnchorsRaisePairModeOnItsMissionsAndReplayToFollowers) {
    MakeView(5);
    GmCamSetTargetAgent(5);
    MissionCliTestSetMission(687);
    // The values sit on both sides of each edge: 2310 to 2327 and 2401 to 2408 pass at their ends
    // and fail just outside, while 2410 passes between two neighbours that fail.
    const struct {
        uint32_t value;
        bool pair;
    } values[] = {{2309, false}, {2310, true}, {2327, true}, {2328, false}, {2400, false},
                  {2401, true},  {2408, true}, {2409, false}, {2410, true}, {2411, false}};
    for (const auto& v : values)
        EXPECT_EQ(GmCamIsPairAnchor(v.value), v.pair) << v.value;
    // The same anchor value that passes on mission 687 fails on 685 and 689, so the mission is
    // checked as well as the value.
    for (uint32_t mission : {685u, 689u}) {
        MissionCliTestSetMission(mission);
        EXPECT_FALSE(GmCamIsPairAnchor(2310)) << mission;
    }
    MissionCliTestSetMission(686);
    GmCamTestLogGet().calls.clear();
    // The first number is the value the controller is told, the last the key that
    // GmCamRemoveAnchor takes. This anchor has value 3401 and key 71.
    GmCamAddAnchor({GM_CAM_ANCHOR_RAISED, 0, 71});
    EXPECT_EQ(GmCamTestLogGet().calls, (std::vector<std::string>{"add 3401"}));
    GmCamAddAnchor({2320, 0, 72});
    // Value 2320 is a pair anchor on mission 686, so adding it raises mode 10 with no call to
    // GmCamSetMode, and mode 10 picks kind 9.
    EXPECT_EQ(GmCamGetMode(10), 1u);
    EXPECT_EQ(GmCamGetKind(), 9u);
    // An unknown key checks 3434: mode 10 stays.
    GmCamRemoveAnchor(99);
    EXPECT_EQ(GmCamGetMode(10), 1u);
    // Back to a follower: the anchors are replayed in table order.
    GmCamTestLogGet().calls.clear();
    // The order matters: the pair controller hears of the removal first, then is deactivated, and
    // only then does the new follower get the anchor that is left, 3401.
    GmCamRemoveAnchor(72);
    EXPECT_EQ(GmCamGetMode(10), 0u);
    EXPECT_EQ(GmCamTestLogGet().calls, (std::vector<std::string>{"remove 2320", "deactivate", "add 3401"}));
    // Kinds outside the follow family get no replay.
    GmCamTestLogGet().calls.clear();
    // Mode 1 switches to kind 2. The anchor with key 71 is still in the table, yet no "add"
    // reaches the new controller.
    GmCamSetMode(1, 1);
    EXPECT_EQ(GmCamTestLogGet().calls, (std::vector<std::string>{"deactivate"}));
    // TearDown doesn't touch the mission, so it is put back here.
    MissionCliTestSetMission(0);
}

TEST_F(GmCamTest, ViewReadOutShakesAndKeepsTheLastGoodPair) {
    EXPECT_FALSE(GmCamHasView());
    GmCamSnapView({10, 20, -30}, {10, 120, -30}, 1.2f);
    ASSERT_TRUE(GmCamHasView());
    Coord3f eye, look;
    float fov = 0;
    GmCamGetView(&eye, &look, &fov);
    EXPECT_EQ(eye.y, 20);
    EXPECT_EQ(look.y, 120);
    EXPECT_FLOAT_EQ(fov, 1.2f);
    // The reverse eye only when requested (and fly mode off).
    GmCamSetReverseView(1);
    GmCamGetView(&eye, &look, &fov);
    // The reverse eye is the eye mirrored through the look point: 2 * 120 - 20 = 220.
    EXPECT_EQ(eye.y, 220);
    Coord3f dir = GmCamGetViewDir(false);
    // The direction is look minus eye, 120 - 20, and isn't normalized. The reverse view setting
    // doesn't turn it; only the argument does.
    EXPECT_EQ(dir.y, 100);
    dir = GmCamGetViewDir(true);
    EXPECT_EQ(dir.y, -100);
    GmCamSetReverseView(0);
    GmCamGetView(&eye, &look, &fov);
    // Straight down: the last good pair.
    GmCamSnapView({10, 20, -300}, {10, 20, -30}, 1.2f);
    GmCamGetView(&eye, &look, &fov);
    EXPECT_EQ(eye.y, 20);
    EXPECT_EQ(eye.z, -30);
    EXPECT_EQ(look.y, 120);
    // A jitter shake moves both points by the same offset, within half the amplitude.
    GmCamSnapView({0, 0, -100}, {0, 100, -100}, 1.2f);
    // An amplitude of 8 allows offsets from -4 to 4. No GmCamUpdate runs in the loop, so the
    // shake's time doesn't pass between the twenty reads.
    GmCamShake(8, 1);
    for (int i = 0; i < 20; ++i) {
        GmCamGetView(&eye, &look, &fov);
        EXPECT_LE(std::fabs(eye.x), 4);
        EXPECT_LE(std::fabs(eye.z + 100), 4);
        EXPECT_FLOAT_EQ(look.x, eye.x);
        EXPECT_FLOAT_EQ(look.y - eye.y, 100);
    }
    // A shake of no time ends; smooth shakes without a period are refused.
    GmCamShake(0, 0);
    GmCamGetView(&eye, &look, &fov);
    EXPECT_EQ(eye.x, 0);
    // Take empties the capture, so each search below sees only what the call before it logged.
    m_log.Take();
    GmCamShakeSmooth(1, 0, 5);
    EXPECT_NE(m_log.Take().find("GmCamShakeSmooth"), std::string::npos);
    // NaN fails every ordered comparison, so a plain test for a period of zero or less would let
    // it through; it must be refused as well.
    GmCamShakeSmooth(1, std::nanf(""), 5);
    EXPECT_NE(m_log.Take().find("GmCamShakeSmooth"), std::string::npos);
}

TEST_F(GmCamTest, SplineWeightsRunThroughTheKeys) {
    // Each key lies on its own axis with length 8, so each component of the result divided by 8 is
    // that key's weight. At t = 0.5 the weights are -0.09375, 0.6875 and 0.40625, which add up to
    // 1.
    const Coord3f p = {8, 0, 0}, c = {0, 8, 0}, n = {0, 0, 8};
    const struct {
        float t;
        Coord3f out;
    } cases[] = {{0, {0, 8, 0}}, {1, {0, 0, 8}}, {0.5f, {-0.75f, 5.5f, 3.25f}}};
    for (const auto& k : cases) {
        const Coord3f v = GmCamSpline(k.t, p, c, n);
        EXPECT_NEAR(v.x, k.out.x, 1e-6f) << k.t;
        EXPECT_NEAR(v.y, k.out.y, 1e-6f) << k.t;
        EXPECT_NEAR(v.z, k.out.z, 1e-6f) << k.t;
    }
    // A smooth shake moves along its keys and ends when its time is out.
    MakeView(5);
    GmCamSetTargetAgent(5);
    GmCamTestLogGet().eye = {0, -200, -50};
    GmCamShakeSmooth(10, 0.1f, 0.3f);
    Coord3f eye, look;
    float fov;
    GmCamUpdate(0.05f, &eye, &look, &fov);
    // The negative weight lets the path swing a little past its keys. For keys of at most 5, half
    // the amplitude, the midpoint can reach 5 * 1.1875 = 5.94, hence 6 and not 5.
    EXPECT_LE(std::fabs(eye.x), 6);
    EXPECT_NE(eye.x, 0);
    GmCamUpdate(1e9f, &eye, &look, &fov); // a huge frame skips whole periods at once
    GmCamUpdate(0.05f, &eye, &look, &fov);
    EXPECT_EQ(eye.x, 0);
    EXPECT_EQ(eye.y, -200);
}

TEST_F(GmCamTest, FocusAgentFadesBetweenFiftyFiveAndSixtyFive) {
    GmCamTestView* view = MakeView(5);
    AvSetFocusAgent(5, false);
    ASSERT_EQ(AvGetFocusAgent(), 5u);
    GmCamSetTargetAgent(5);
    // Opacity is 255 * (distance - 55) / 10, rounded and held within 0 to 255: 56 gives 25.5 and
    // so 26, 60 gives 127.5 and so 128, 64.9 gives 252.45 and so 252.
    const struct {
        float distance;
        uint32_t opacity;
    } cases[] = {{40, 0}, {55, 0}, {56, 26}, {60, 128}, {64.9f, 252}, {65, 255}, {300, 255},
                 {0, 255}}; // the eye on the look point is a view straight down: the last one
    Coord3f eye, look;
    float fov;
    for (const auto& c : cases) {
        // The look point is (0, 0, -50), so moving the eye along y alone makes the distance
        // exactly the table's value.
        GmCamTestLogGet().eye = {0, -c.distance, -50};
        GmCamUpdate(0.01f, &eye, &look, &fov);
        EXPECT_EQ(view->m_baseOpacity, c.opacity) << c.distance;
    }
    // The ahead anchor stops the fading where it is.
    GmCamTestLogGet().eye = {0, -40, -50};
    GmCamUpdate(0.01f, &eye, &look, &fov);
    EXPECT_EQ(view->m_baseOpacity, 0u);
    GmCamAddAnchor({GM_CAM_ANCHOR_AHEAD, 0, 1});
    // A distance of 400 would make the view opaque, so an opacity still at 0 shows that the anchor
    // holds it.
    GmCamTestLogGet().eye = {0, -400, -50};
    GmCamUpdate(0.01f, &eye, &look, &fov);
    EXPECT_EQ(view->m_baseOpacity, 0u);
    GmCamRemoveAnchor(1);
    // A new focus agent: the old one is made opaque again.
    GmCamTestView* other = MakeView(6);
    GmCamTestLogGet().eye = {0, -40, -50};
    GmCamUpdate(0.01f, &eye, &look, &fov);
    // The change takes effect on the next update, which restores the view of agent 5 and fades
    // that of agent 6, the eye still being 40 away.
    AvSetFocusAgent(6, false);
    GmCamUpdate(0.01f, &eye, &look, &fov);
    EXPECT_EQ(view->m_baseOpacity, 255u);
    EXPECT_EQ(other->m_baseOpacity, 0u);
    // A controller without a view: nothing changes.
    GmCamTestLogGet().produces = false;
    // At 400 the focus agent would turn opaque, but the controller reports no view, so neither the
    // outputs nor the opacity may change.
    GmCamTestLogGet().eye = {0, -400, -50};
    eye = {1, 1, 1};
    GmCamUpdate(0.01f, &eye, &look, &fov);
    EXPECT_EQ(eye.x, 1);
    EXPECT_EQ(other->m_baseOpacity, 0u);
}

TEST_F(GmCamTest, InputGoesToTheControllerAndResetsTheDragTimer) {
    MakeView(5);
    GmCamSetTargetAgent(5);
    GmCamRig* rig = GmCamGetRig();
    GmCamOnDrag(2, {10, 20});
    // Inversion flips the sign of dy before the controller sees it, so the same drag arrives as 20
    // and then as -20.
    GmCamSetInvertY(1);
    GmCamOnDrag(2, {10, 20});
    GmCamOnWheel(-3);
    EXPECT_EQ(GmCamTestLogGet().calls, (std::vector<std::string>{"drag 2 10 20", "drag 2 10 -20", "wheel -3"}));
    EXPECT_EQ(rig->dragTimer, 0);
    // The stick drags with flag 4, 1600 units a second, inverted as stored.
    GmCamTestLogGet().calls.clear();
    // Over 0.1 seconds the stick gives 0.5 * 1600 * 0.1 = 80 across and 0.25 * 1600 * 0.1 = 40
    // down, the latter negated by the inversion.
    GmCamSetStick({0.5f, 0.25f});
    Coord3f eye, look;
    float fov;
    GmCamUpdate(0.1f, &eye, &look, &fov);
    EXPECT_EQ(GmCamTestLogGet().calls, (std::vector<std::string>{"drag 4 80 -40"}));
    GmCamSetInvertY(0);
    // A centred stick must send no drag at all, not a drag of zero.
    GmCamSetStick({0, 0});
    GmCamTestLogGet().calls.clear();
    GmCamUpdate(0.1f, &eye, &look, &fov);
    EXPECT_TRUE(GmCamTestLogGet().calls.empty());
    GmCamTouchWalk();
    GmCamTouchClick();
    GmCamTouchSelect();
    EXPECT_EQ(rig->walkTimer, 0);
    EXPECT_EQ(rig->clickTimer, 0);
    EXPECT_EQ(rig->selectTimer, 0);
    GmCamSetKeepFacing(1);
    EXPECT_EQ(GmCamGetKeepFacing(), 1u);
    GmCamReset();
    EXPECT_EQ(GmCamGetKeepFacing(), 0u);
    EXPECT_FALSE(GmCamHasController());
}

TEST_F(GmCamTest, SettingsAndFlyKeys) {
    // 1.309 is 75 degrees in radians.
    EXPECT_FLOAT_EQ(GmCamGetFlyFov(), 1.309f);
    GmCamSetFov(90);
    EXPECT_NEAR(GmCamGetDefaultFov(), 1.5707964f, 1e-6f);
    // Angles that are zero, negative, 180 or NaN are refused, and the 90 degrees set before them
    // stay.
    for (float bad : {0.0f, -10.0f, 180.0f, std::nanf("")})
        GmCamSetFov(bad);
    EXPECT_NEAR(GmCamGetDefaultFov(), 1.5707964f, 1e-6f);
    // A sensitivity of 0 is raised to the smallest allowed, 0.001, rather than refused.
    GmCamSetSensitivity(0);
    EXPECT_FLOAT_EQ(GmCamGetSensitivity(), 0.001f);
    GmCamSetSensitivity(2.5f);
    EXPECT_FLOAT_EQ(GmCamGetSensitivity(), 2.5f);

    const struct {
        uint32_t key, bit;
    } keys[] = {{87, 0x01}, {83, 0x02}, {65, 0x04}, {68, 0x08}, {27, 0x10}, {26, 0x20},
                {0, 0x40},  {81, 0x80}, {69, 0x100}, {50, 0x200}, {90, 0x400}};
    for (const auto& k : keys) {
        // Starts at 0, so the 1 checked below must have come from GmCamFlyKeyDown.
        uint32_t handled = 0;
        GmCamFlyKeyDown(k.key, &handled);
        EXPECT_EQ(handled, 1u);
        EXPECT_EQ(GmCamGetFlyKeys() & k.bit, k.bit) << k.key;
        GmCamFlyKeyUp(k.key, &handled);
        EXPECT_EQ(GmCamGetFlyKeys(), 0u) << k.key;
    }
    // A key clears its opposite.
    uint32_t handled = 0;
    // Key 83 clears the bit of 87 and key 69 that of 81, which leaves 0x02 and 0x100, together
    // 0x102.
    GmCamFlyKeyDown(87, &handled);
    GmCamFlyKeyDown(83, &handled);
    GmCamFlyKeyDown(81, &handled);
    GmCamFlyKeyDown(69, &handled);
    EXPECT_EQ(GmCamGetFlyKeys(), 0x102u);
    // Only the second key of each pair is released. That no bit remains at the end shows the first
    // ones were really cleared.
    GmCamFlyKeyUp(83, &handled);
    GmCamFlyKeyUp(69, &handled);
    // Speed steps; other keys are not the camera's.
    GmCamFlyKeyDown(7, &handled);
    EXPECT_FLOAT_EQ(GmCamGetFlySpeedScale(), 0.75f);
    GmCamFlyKeyDown(8, &handled);
    GmCamFlyKeyDown(8, &handled);
    EXPECT_NEAR(GmCamGetFlySpeedScale(), 1 / 0.75f, 1e-6f);
    GmCamFlyKeyDown(7, &handled);
    handled = 0;
    GmCamFlyKeyDown(88, &handled);
    EXPECT_EQ(handled, 0u);
    EXPECT_EQ(GmCamGetFlyKeys(), 0u);
}

TEST_F(GmCamTest, PrintedViewLine) {
    GmCamSnapView({100, -200, -300}, {100, 200, -300}, 1.309f);
    char16_t line[300];
    GmCamFormatView(line, 300);
    // Looking along +y: atan2 - pi is -90 degrees, 270 after the turn.
    EXPECT_EQ(std::u16string(line), u"TargetPos: (100, 200, -300)    CameraPos: (100, -200, -300)    "
                                    u"Angle: (270, 0)    ViewDistance: (400)    Fov: (75)");
    // Look minus eye is (300, 0, 400): length 500, and a pitch of atan2(400, 300) = 53.1 degrees.
    // The yaw is 0 - 180, printed as 180, and 1 radian is 57.3 degrees; the line shows whole
    // numbers.
    GmCamSnapView({0, 0, -100}, {300, 0, 300}, 1.0f);
    GmCamFormatView(line, 300);
    EXPECT_EQ(std::u16string(line), u"TargetPos: (300, 0, 300)    CameraPos: (0, 0, -100)    "
                                    u"Angle: (180, 53)    ViewDistance: (500)    Fov: (57)");
}
