// The game view's scene: the projection and its frustum check, the hover pick's rhythm,
// masks and cursor, over the game feeder's agent views.
#include "GameFeeder.h"
#include "GmViewTestFixture.h"

#include "Kv/AgentView/AvSelect.h"
#include "Kv/Cinematic/Cli/CiCliApi.h"
#include "Kv/Ui/Game/GmView.h"
#include "Kv/Ui/Game/GmViewScene.h"

#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameCache.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTransform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr AgentId GM_SCENE_OWN = 1, GM_SCENE_FOE = 2, GM_SCENE_MATE = 3;

struct GmScenePickCall {
    uint32_t mask;
    float x, y;
};
std::vector<GmScenePickCall> s_gmScenePicks;
AgentId s_gmScenePickAnswer = 0;

AgentId GmScenePick(uint32_t mask, float x, float y) {
    s_gmScenePicks.push_back({mask, x, y});
    return s_gmScenePickAnswer;
}

bool GmSceneSameMatrix(const GrMatrix& a, const GrMatrix& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

} // namespace

class GmViewSceneTest : public CGameFeedTest {
protected:
    void SetUp() override {
        CGameFeedTest::SetUp();
        GmViewSceneTestReset();
        GmViewSceneTestSetPick(GmScenePick);
        s_gmScenePicks.clear();
        s_gmScenePickAnswer = 0;
        m_saved = GmViewGetFlags();
        GmViewSetFlags(~0u, 0);
        m_view = FrameCreate(0, 0, 0x5CE, FrameDefProc, nullptr, nullptr);
        FrameSetRect(m_view, {0, 0}, {800, 600});
    }
    void TearDown() override {
        Buttons(0);
        CinematicCliTestSetRunning(false);
        FrameDestroy(m_view);
        GmViewSetFlags(~0u, m_saved);
        GmViewSceneTestReset();
        CGameFeedTest::TearDown();
    }
    void World() {
        using namespace gm_feed;
        EnterMap(GAME_FEED_EXPLORABLE);
        OwnCharacter(GM_SCENE_OWN);
        Npc(GM_SCENE_FOE, {1100, 1000}, 0x300);
        Npc(GM_SCENE_MATE, {1200, 1000}, GAME_FEED_OWN_TEAM);
        Turn(100);
        ASSERT_EQ(AvGetAllegiance(GM_SCENE_FOE), 3u);
        ASSERT_NE(AvGetAllegiance(GM_SCENE_MATE), 3u);
        Clear();
    }
    static void Buttons(uint32_t buttons) {
        const EventMouseMsg msg = {0, 0, 0, 0, buttons, 0};
        EventOsTrackState(buttons ? EVENT_MOUSE_DOWN : EVENT_MOUSE_UP, &msg);
    }
    void Draw(uint32_t turns = 1) {
        for (uint32_t i = 0; i < turns; ++i)
            GmViewPickAndCursor(m_view);
    }
    static uint32_t Cursor(uint32_t* changes = nullptr) { return GmViewSceneTestGetCursor(changes); }
    FrameId m_view = 0;
    uint32_t m_saved = 0;
};

// The view transform is the look-at along z down; the perspective is mode 2 with the far
// distance, mode 0 during a cinematic.
TEST_F(GmViewSceneTest, TheProjectionLooksAlongTheCameraWithZDown) {
    const Coord3f eye = {1000, 1000, -500}, target = {1200, 1100, 0};
    const struct {
        bool cinematic;
        uint32_t mode;
    } cases[] = {{false, 2}, {true, 0}};
    for (const auto& c : cases) {
        CinematicCliTestSetRunning(c.cinematic);
        FrameSetPerspective(m_view, 0.9f, GM_VIEW_FAR, c.mode);
        const GrMatrix projection = *GrTransformGetMatrix(GR_TRANSFORM_PROJECTION);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, {0, 0, -1});
        const GrMatrix view = *GrTransformGetMatrix(GR_TRANSFORM_VIEW);
        GrTransformSetIdentity(GR_TRANSFORM_VIEW);
        GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);

        GmViewSetProjection(m_view, eye, target, 0.9f);
        EXPECT_TRUE(GmSceneSameMatrix(*GrTransformGetMatrix(GR_TRANSFORM_VIEW), view)) << c.cinematic;
        EXPECT_TRUE(GmSceneSameMatrix(*GrTransformGetMatrix(GR_TRANSFORM_PROJECTION), projection))
            << c.cinematic;
        EXPECT_EQ(Logged(), "");
    }
}

// A view volume reaching past a million logs the whole block, the field of view twice,
// and leaves the view transform at identity.
TEST_F(GmViewSceneTest, AFrustumPastTheBoundIsLoggedAndDropped) {
    const Coord3f eye = {2000000, 0, -500}, target = {2000100, 0, 0};
    GmViewSetProjection(m_view, eye, target, 0.75f);
    GrTransformSetIdentity(GR_TRANSFORM_AUX);
    EXPECT_TRUE(
        GmSceneSameMatrix(*GrTransformGetMatrix(GR_TRANSFORM_VIEW), *GrTransformGetMatrix(GR_TRANSFORM_AUX)));
    const std::string log = Logged();
    EXPECT_EQ(log.substr(0, log.find("Error: Point")),
              "Error: Invalid frustum:\n"
              "Error: Fov = 0.750000\n"
              "Error: Position = 2000000.000000, 0.000000, -500.000000\n"
              "Error: Target = 2000100.000000, 0.000000, 0.000000\n"
              "Error: Fov = 0.750000\n");
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_NE(log.find("Error: Point " + std::to_string(i) + ": "), std::string::npos) << i;
    EXPECT_EQ(log.find("Error: Point 8"), std::string::npos);
}

// Each axis, each side: exactly a million is inside, one more is out.
TEST_F(GmViewSceneTest, TheFrustumBoundIsInclusive) {
    for (uint32_t axis = 0; axis < 3; ++axis) {
        for (float sign : {1.0f, -1.0f}) {
            for (float value : {1000000.0f, 1000001.0f}) {
                Coord3f points[8] = {};
                for (uint32_t i = 0; i < 8; ++i)
                    points[i] = {float(i), -float(i), 0.5f * float(i)};
                float* corner = &points[5].x + axis;
                *corner = sign * value;
                EXPECT_EQ(GmViewFrustumIsValid(points), value == 1000000.0f)
                    << axis << " " << sign << " " << value;
            }
        }
    }
}

// The first draw picks, then every fourth; masks by the reduced filter and observing; no
// pick while the pointer is off the view.
TEST_F(GmViewSceneTest, ThePickRunsEveryFourthDrawWithItsMask) {
    World();
    GmViewSetFlags(GM_VIEW_FLAG_POINTER_OVER, GM_VIEW_FLAG_POINTER_OVER);
    GmViewSetPointer({0.25f, -0.5f});
    Draw(9);
    ASSERT_EQ(s_gmScenePicks.size(), 3u);
    EXPECT_EQ(s_gmScenePicks[0].mask, 0x60026DBu);
    EXPECT_EQ(s_gmScenePicks[0].x, 0.25f);
    EXPECT_EQ(s_gmScenePicks[0].y, -0.5f);

    const struct {
        uint32_t flags;
        bool observer;
        uint32_t mask;
    } cases[] = {
        {GM_VIEW_FLAG_POINTER_OVER, false, 0x60026DB},
        {GM_VIEW_FLAG_POINTER_OVER | GM_VIEW_FLAG_REDUCED_PICK, false, 0x2000200},
        {GM_VIEW_FLAG_POINTER_OVER, true, 0x40026DB},
        {GM_VIEW_FLAG_POINTER_OVER | GM_VIEW_FLAG_REDUCED_PICK, true, 0x200},
    };
    for (const auto& c : cases) {
        GmViewSceneTestReset();
        GmViewSceneTestSetPick(GmScenePick);
        s_gmScenePicks.clear();
        MissionCliTestSetObserver(c.observer);
        GmViewSetFlags(~0u, c.flags);
        Draw();
        ASSERT_EQ(s_gmScenePicks.size(), 1u);
        EXPECT_EQ(s_gmScenePicks[0].mask, c.mask) << c.flags << " " << c.observer;
    }
    MissionCliTestSetObserver(false);

    GmViewSceneTestReset();
    GmViewSceneTestSetPick(GmScenePick);
    s_gmScenePicks.clear();
    GmViewSetFlags(~0u, 0);
    Draw(5);
    EXPECT_TRUE(s_gmScenePicks.empty());
}

// The hover follows the pick only while the pointer moved, no UI element holds it and no
// button is down; the cursor follows the picked type whatever the buttons, hostile
// characters their own art.
TEST_F(GmViewSceneTest, TheHoverAndTheCursorFollowThePick) {
    World();
    const uint32_t over = GM_VIEW_FLAG_POINTER_OVER | GM_VIEW_FLAG_POINTER_MOVED;
    GmViewSetFlags(~0u, over);
    s_gmScenePickAnswer = GM_SCENE_FOE;
    Draw(4);
    EXPECT_EQ(AvSelectGetHighlight(), GM_SCENE_FOE);
    uint32_t changes = 0;
    EXPECT_EQ(Cursor(&changes), GM_VIEW_CURSOR_HOSTILE);
    EXPECT_EQ(changes, 1u);
    EXPECT_NE(GmViewGetFlags() & GM_VIEW_FLAG_POINTER_MOVED, 0u); // not cleared by the pick


    // Another character is the same type: the cursor stays.
    s_gmScenePickAnswer = GM_SCENE_MATE;
    Draw(4);
    EXPECT_EQ(Cursor(&changes), GM_VIEW_CURSOR_HOSTILE);
    EXPECT_EQ(changes, 1u);
    EXPECT_EQ(AvSelectGetHighlight(), GM_SCENE_MATE);
    s_gmScenePickAnswer = GM_SCENE_FOE;
    Draw(4);

    // A button held: the hover stays, the cursor follows (buttons 0..2 each).
    for (uint32_t button = 0; button < 3; ++button) {
        Buttons(1u << button);
        s_gmScenePickAnswer = button % 2 ? GM_SCENE_FOE : 0;
        Draw(4);
        EXPECT_EQ(AvSelectGetHighlight(), GM_SCENE_FOE) << button;
        EXPECT_EQ(Cursor(), button % 2 ? GM_VIEW_CURSOR_HOSTILE : 0u) << button;
    }
    Buttons(0);

    // A UI element holds the hover; then the pointer not moved.
    for (uint32_t flags : {over | GM_VIEW_FLAG_UI_HOVER, uint32_t(GM_VIEW_FLAG_POINTER_OVER)}) {
        GmViewSetFlags(~0u, flags);
        s_gmScenePickAnswer = GM_SCENE_MATE;
        Draw(4);
        EXPECT_EQ(AvSelectGetHighlight(), GM_SCENE_FOE) << flags;
        EXPECT_EQ(Cursor(), GM_VIEW_CURSOR_AGENT) << flags;
    }

    // The pointer leaves the view: no pick, the hover and the cursor are cleared.
    s_gmScenePicks.clear();
    GmViewSetFlags(~0u, GM_VIEW_FLAG_POINTER_MOVED);
    Draw(4);
    EXPECT_TRUE(s_gmScenePicks.empty());
    EXPECT_EQ(AvSelectGetHighlight(), 0u);
    EXPECT_EQ(Cursor(), 0u);
}

// A cinematic clears the cursor every turn and picks nothing; after it the cursor stays
// cleared until the picked type differs from the one remembered.
TEST_F(GmViewSceneTest, ACinematicClearsTheCursorEveryTurn) {
    World();
    GmViewSetFlags(~0u, GM_VIEW_FLAG_POINTER_OVER | GM_VIEW_FLAG_POINTER_MOVED);
    s_gmScenePickAnswer = GM_SCENE_FOE;
    Draw(); // pick counter 1
    uint32_t changes = 0;
    ASSERT_EQ(Cursor(&changes), GM_VIEW_CURSOR_HOSTILE);
    CinematicCliTestSetRunning(true);
    s_gmScenePicks.clear();
    Draw(5);
    EXPECT_TRUE(s_gmScenePicks.empty());
    uint32_t after = 0;
    EXPECT_EQ(Cursor(&after), 0u);
    EXPECT_EQ(after, changes + 5);
    CinematicCliTestSetRunning(false);
    Draw(3); // counter 1..3: no pick; 4 picks the same foe: no change
    EXPECT_TRUE(s_gmScenePicks.empty());
    Draw();
    EXPECT_EQ(s_gmScenePicks.size(), 1u);
    EXPECT_EQ(Cursor(&changes), 0u);
    EXPECT_EQ(changes, after);
    s_gmScenePickAnswer = GM_SCENE_MATE; // a character of another allegiance: the same type
    Draw(4);
    EXPECT_EQ(Cursor(), 0u);
    s_gmScenePickAnswer = 0;
    Draw(4);
    s_gmScenePickAnswer = GM_SCENE_MATE;
    Draw(4);
    EXPECT_EQ(Cursor(), GM_VIEW_CURSOR_AGENT);
}


// The real view in the frame tree on the recording back end.
class GmViewSceneFrameTest : public GmViewTestBase {};

// The frame system draws the view between its outer and client layers: the world's pass
// clears the depth there and draws the scene list; and the pointer over the view is in
// -1..1 across it (y up), where the hover pick looks.
TEST_F(GmViewSceneFrameTest, TheViewIsDrawnAndTakesThePointerAcrossItself) {
    View();
    Turn();
    m_recorder->Clear();
    FrameCacheRender(0.016f);
    GrDeviceEndFrame(nullptr);
    const auto clears = m_recorder->PacketsOf(DDI_CLEAR);
    ASSERT_EQ(clears.size(), 1u) << "the view's draw";
    DdiClear clear;
    std::memcpy(&clear, clears[0].bytes.data(), sizeof(clear));
    EXPECT_EQ(clear.flags, uint32_t(DDI_CLEAR_DEPTH));

    // The HUD stand-ins take no mouse input: the pointer is over the world.
    for (int32_t code = 0; code < GM_VIEW_CHILD_TERM; ++code)
        if (FrameId child = FrameGetChild(m_view, code))
            FrameSetMouseInputMask(child, 0, ~0u);
    const Rect2f rect = F(m_view)->rect.m_client;
    MouseMove({rect.x0 + 0.75f * (rect.x1 - rect.x0), rect.y0 + 0.25f * (rect.y1 - rect.y0)});
    ASSERT_EQ(FrameGetHoverFrame(), m_view);
    EXPECT_NEAR(GmViewGetPointer().x, 0.5f, 0.01f);
    EXPECT_NEAR(GmViewGetPointer().y, -0.5f, 0.01f);
}
