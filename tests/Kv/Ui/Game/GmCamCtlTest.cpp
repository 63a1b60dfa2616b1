// The camera's controllers over the game feeder on a generated flat map: the own
// character and the other agents as the server announces them, the camera driven frame by
// frame by a scripted clock, and what each controller makes of the rig read back.
#include "GameFeeder.h"

#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Ui/Game/GmApi.h"
#include "Kv/Ui/Game/GmCamCtl.h"
#include "mapgen/MapGenTerrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr AgentId GM_CTL_TEST_OWN = 1;
constexpr float GM_CTL_TEST_DRAG = 0.0013962634f;

} // namespace

class GmCamCtlTest : public CGameFeedTest {
protected:
    GmCamCtlTest() { m_terrainShape = MAPGEN_TERRAIN_FLAT; }

    void SetUp() override {
        CGameFeedTest::SetUp();
        EnterMap(gm_feed::GAME_FEED_EXPLORABLE);
        OwnCharacter(GM_CTL_TEST_OWN, {0, 0});
        Turn(100);
        ASSERT_TRUE(CharCliContextGet()->playerControlledChar) << "the own character controlled";
        // The camera is one for the whole run: every test starts from its first values.
        GmCamReset();
        GmCamRigInit(Rig(), GmCamGetDefaultFov());
        *GmCamGetFirstPerson() = {};
        Logged();
    }
    void TearDown() override {
        uint32_t handled = 0;
        for (uint32_t key : {87u, 83u, 65u, 68u, 81u, 69u, 50u, 90u, 27u, 26u, 0u})
            GmCamFlyKeyUp(key, &handled);
        CGameFeedTest::TearDown();
    }
    static GmCamRig* Rig() { return GmCamGetRig(); }
    // The follow controller over the own character, its first frames run.
    static void Follow() {
        GmCamSetTargetAgent(GM_CTL_TEST_OWN);
        ASSERT_TRUE(GmCamHasController());
        Frames(3, 0.1f);
    }
    static void Wheel(int32_t notches, uint32_t times = 1) {
        for (uint32_t i = 0; i < times; ++i)
            GmCamOnWheel(notches);
    }
    // Frames of the scripted clock, each `seconds` long.
    static void Frames(uint32_t count, float seconds) {
        for (uint32_t i = 0; i < count; ++i) {
            Coord3f eye, look;
            float fov;
            GmCamUpdate(seconds, &eye, &look, &fov);
        }
    }
};


// Flag 4 turns both angles at once by 0.0013962634 x sensitivity a unit; flag 2 zooms by
// -dy x 750 x k, k = 1 outward and (goal - 25) / 375 held to 0.2..1 inward.
TEST_F(GmCamCtlTest, BaseDragTurnsAndZooms) {
    Follow();
    GmCamSetSensitivity(2);
    GmCamRig* rig = Rig();
    const float yaw = rig->yawGoal, pitch = rig->pitchGoal;
    GmCamOnDrag(4, {10, -5});
    EXPECT_NEAR(rig->yawGoal, GmCamAngleWrap(yaw - 10 * GM_CTL_TEST_DRAG * 2), 1e-6f);
    EXPECT_EQ(rig->yaw, rig->yawGoal) << "at once";
    EXPECT_NEAR(rig->pitchGoal, pitch + 5 * GM_CTL_TEST_DRAG * 2, 1e-6f);
    EXPECT_EQ(rig->pitch, rig->pitchGoal);
    EXPECT_EQ(rig->dragTimer, 0.0f);
    // The character turns with the view.
    float facing[2];
    CharCliGetControlledFacing(facing);
    EXPECT_NEAR(std::atan2(facing[1], facing[0]), rig->yawGoal, 1e-5f);
    GmCamSetSensitivity(1);
    const struct {
        float goal, dy, after;
    } zooms[] = {
        {400, -0.1f, 475},            // outward: k = 1
        {400, 0.1f, 325},             // inward from 400: k = 1
        {100, 0.1f, 85},              // (100 - 25) / 375 = 0.2: k = 0.2
        {62.5f, 0.1f, 47.5f},         // 0.1 below 0.2: held at 0.2
        {212.5f, 0.2f, 212.5f - 75},  // 0.5
    };
    for (const auto& z : zooms) {
        rig->distanceGoal = z.goal;
        rig->zoomTimer = 5;
        GmCamOnDrag(2, {0, z.dy});
        EXPECT_FLOAT_EQ(rig->distanceGoal, z.after) << z.goal << " " << z.dy;
        EXPECT_EQ(rig->distance, rig->distanceGoal);
        EXPECT_EQ(rig->zoomTimer, 0.0f);
    }
    // Neither flag: nothing.
    rig->distanceGoal = 400;
    GmCamOnDrag(1, {10, 10});
    EXPECT_EQ(rig->distanceGoal, 400);
}

// 93.75 a notch; exactly 25 enters first person (limits 1..2); three quick notches out
// leave it one notch out; notches spread over seconds decay and do not.
TEST_F(GmCamCtlTest, WheelToTheNearestEntersFirstPerson) {
    Follow();
    GmCamRig* rig = Rig();
    ASSERT_EQ(rig->distanceGoal, 400);
    Wheel(1);
    EXPECT_EQ(rig->distanceGoal, 306.25f);
    EXPECT_EQ(rig->distance, 306.25f);
    EXPECT_EQ(rig->persistentDistance, 306.25f);
    Wheel(1, 2);
    EXPECT_EQ(rig->distanceGoal, 118.75f);
    EXPECT_FALSE(GmCamGetFirstPerson()->on);
    Wheel(1);
    EXPECT_EQ(rig->distanceGoal, 25.0f);
    EXPECT_TRUE(GmCamGetFirstPerson()->on);
    Frames(1, 0.1f);
    EXPECT_EQ(rig->minDistance, 1.0f);
    EXPECT_EQ(rig->maxDistance, 2.0f);
    EXPECT_EQ(rig->distanceGoal, 2.0f);
    // Inward notches are ignored in first person.
    Wheel(1);
    EXPECT_EQ(GmCamGetFirstPerson()->pendingNotches, 0.0f);
    // Two notches out stay pending and decay by 0.5 a second.
    Wheel(-1, 2);
    Frames(1, 0.1f);
    EXPECT_TRUE(GmCamGetFirstPerson()->on);
    EXPECT_NEAR(GmCamGetFirstPerson()->pendingNotches, 1.95f, 1e-5f);
    Frames(20, 0.1f);
    EXPECT_NEAR(GmCamGetFirstPerson()->pendingNotches, 0.95f, 1e-5f);
    Wheel(-1);
    Frames(1, 0.1f);
    EXPECT_TRUE(GmCamGetFirstPerson()->on) << "1.95 pending: not above 2";
    Frames(40, 0.1f);
    EXPECT_EQ(GmCamGetFirstPerson()->pendingNotches, 0.0f) << "never below 0";
    // Three at once: out, one notch from 2.
    Wheel(-1, 3);
    Frames(1, 0.1f);
    EXPECT_FALSE(GmCamGetFirstPerson()->on);
    EXPECT_EQ(GmCamGetFirstPerson()->pendingNotches, 0.0f);
    EXPECT_EQ(rig->distanceGoal, 2 + 93.75f);
    EXPECT_EQ(rig->minDistance, 25.0f);
    EXPECT_EQ(rig->maxDistance, 900.0f);
}

// A wheel that clamps at the nearest counts as reaching it; one that stops short does not.
TEST_F(GmCamCtlTest, FirstPersonNeedsTheNearestExactly) {
    Follow();
    GmCamRig* rig = Rig();
    rig->distanceGoal = 25.5f;
    Wheel(1);
    EXPECT_TRUE(GmCamGetFirstPerson()->on) << "clamped to 25";
    GmCamGetFirstPerson()->on = 0;
    Frames(1, 0.1f);
    rig->distanceGoal = 118.76f;
    Wheel(1);
    EXPECT_FALSE(GmCamGetFirstPerson()->on) << "25.01";
}

// The follow controller starts behind the character unless the player dragged or the
// camera was reset within the last 0.25 s.
TEST_F(GmCamCtlTest, ARecentDragKeepsTheYawAtConstruction) {
    Follow();
    GmCamRig* rig = Rig();
    const float facing[2] = {0, 1}; // the character faces +y
    CharCliSetControlledFacing(facing);
    const struct {
        float drag, reset;
        bool snaps;
    } cases[] = {{0.2f, 5, false}, {0.25f, 5, true}, {5, 0.24f, false}, {5, 0.25f, true}};
    for (const auto& c : cases) {
        rig->yawGoal = rig->m_persistentAngle = 1.0f;
        rig->dragTimer = c.drag;
        rig->resetTimer = c.reset;
        GmCamSetTargetAgent(GM_CTL_TEST_OWN); // a new controller
        EXPECT_NEAR(rig->yawGoal, c.snaps ? GM_CAM_PI / 2 : 1.0f, 1e-6f) << c.drag << " " << c.reset;
        EXPECT_EQ(rig->m_persistentAngle, rig->yawGoal);
        EXPECT_TRUE(rig->flags & GM_CAM_RIG_PERSISTENT);
    }
}

// Ahead: 150 along the facing and 180 up, limits 400..550; raised: 80 up; else the head,
// limits 25..900. The anchors come back with every new follow controller.
TEST_F(GmCamCtlTest, AimPointsAndLimitsByAnchor) {
    Follow();
    GmCamRig* rig = Rig();
    Coord3f p;
    AvGetPosition(GM_CTL_TEST_OWN, &p);
    Coord2f f;
    AvGetFacing(GM_CTL_TEST_OWN, &f);
    EXPECT_EQ(rig->minDistance, 25.0f);
    EXPECT_EQ(rig->maxDistance, 900.0f);
    GmCamAddAnchor({3401, 0, 11});
    Frames(1, 0.1f);
    EXPECT_NEAR(rig->look.target.x, p.x, 1e-3f);
    EXPECT_NEAR(rig->look.target.z, p.z - 80, 1e-3f) << "raised";
    GmCamAddAnchor({2504, 0, 12});
    Frames(1, 0.1f);
    EXPECT_NEAR(rig->look.target.x, p.x + 150 * f.x, 1e-3f);
    EXPECT_NEAR(rig->look.target.y, p.y + 150 * f.y, 1e-3f);
    EXPECT_NEAR(rig->look.target.z, p.z - 180, 1e-3f) << "ahead wins";
    EXPECT_EQ(rig->minDistance, 400.0f);
    EXPECT_EQ(rig->maxDistance, 550.0f);
    // A new controller of the family replays them.
    GmCamSetMode(GM_CAM_MODE_FOLLOW_SWIPE, 1);
    Frames(1, 0.1f);
    EXPECT_EQ(rig->minDistance, 400.0f);
    GmCamRemoveAnchor(12);
    Frames(1, 0.1f);
    EXPECT_NEAR(rig->look.target.z, p.z - 80, 1e-3f);
    EXPECT_EQ(rig->maxDistance, 900.0f);
    GmCamRemoveAnchor(11);
    Frames(1, 0.1f);
    // The head of a character without a model is at its feet: the rig's floor of 20.
    EXPECT_NEAR(rig->look.target.z, -20, 1e-3f);
}

TEST_F(GmCamCtlTest, AnInvalidTargetGivesNoView) {
    const uint32_t modes[] = {GM_CAM_MODE_FACE_AGENT,    GM_CAM_MODE_PAIR,
                              GM_CAM_MODE_FOLLOW_SWIPE,  GM_CAM_MODE_FOLLOW_MANUAL,
                              GM_CAM_MODE_FOLLOW_WALK,   GM_CAM_MODES};
    for (uint32_t mode : modes) {
        GmCamReset();
        if (mode < GM_CAM_MODES)
            GmCamSetMode(mode, 1);
        GmCamSetTargetAgent(77); // not an agent: the default controller, without a view
        ASSERT_TRUE(GmCamHasController());
        Coord3f eye = {1, 2, 3}, look = {4, 5, 6};
        float fov = 7;
        GmCamUpdate(0.1f, &eye, &look, &fov);
        EXPECT_EQ(eye.x, 1) << mode;
        EXPECT_EQ(fov, 7) << mode;
    }
    EXPECT_EQ(Logged(), "");
}

// Kind 2 swings 0.04 rad a second the short way to the face, until a drag or the wheel.
TEST_F(GmCamCtlTest, FaceAgentSwingsUntilThePlayerTakesOver) {
    Follow();
    GmCamRig* rig = Rig();
    GmCamSetMode(GM_CAM_MODE_FACE_AGENT, 1);
    ASSERT_EQ(GmCamGetKind(), GM_CAM_KIND_FACE_AGENT);
    EXPECT_EQ(rig->minDistance, 150.0f);
    EXPECT_EQ(rig->distanceGoal, 700.0f);
    EXPECT_EQ(rig->mode, GM_CAM_RIG_MODE_CURVE);
    EXPECT_FALSE(rig->flags & GM_CAM_RIG_PERSISTENT);
    EXPECT_EQ(rig->nearDistance, 150.0f);
    EXPECT_EQ(rig->farDistance, 700.0f);
    EXPECT_NEAR(rig->nearPitch, 0.2618f, 1e-6f);
    EXPECT_NEAR(rig->farPitch, 0.7854f, 1e-6f);
    // The view looks along +x (yaw 0) at an agent facing +x: c = 0 is not below 0, and
    // |0 - 0| < pi: the sign is -1.
    const float start = rig->yawGoal;
    Frames(10, 0.1f);
    EXPECT_NEAR(rig->yawGoal, GmCamAngleWrap(start - 0.04f), 1e-5f);
    GmCamOnDrag(4, {0, 1});
    EXPECT_EQ(rig->mode, GM_CAM_RIG_MODE_MANUAL);
    const float held = rig->yawGoal;
    Frames(10, 0.1f);
    EXPECT_EQ(rig->yawGoal, held) << "stopped for good";
    // The wheel stops a fresh one too.
    GmCamSetMode(GM_CAM_MODE_FACE_AGENT, 0);
    GmCamSetMode(GM_CAM_MODE_FACE_AGENT, 1);
    GmCamOnWheel(1);
    const float wheeled = rig->yawGoal;
    Frames(10, 0.1f);
    EXPECT_EQ(rig->yawGoal, wheeled);
    GmCamSetMode(GM_CAM_MODE_FACE_AGENT, 0);
    EXPECT_EQ(rig->minDistance, 25.0f) << "deactivated";
}

// The swing's sign, worked by hand: +1 when (c < agent yaw) equals (|agent yaw - c| < pi).
TEST_F(GmCamCtlTest, FaceAgentSwingSign) {
    GmCamRig* rig = Rig();
    const struct {
        float viewYaw, sign;
    } cases[] = {{-1.0f, 1}, {1.0f, -1}, {-3.0f, 1}, {3.0f, -1}};
    for (const auto& c : cases) {
        // The agent faces +x: agent yaw 0.
        GmCamRigSnap(rig, {-100 * std::cos(c.viewYaw), -100 * std::sin(c.viewYaw), -50}, {0, 0, -50}, 1);
        GmCamCtlFaceAgent face(rig, GM_CTL_TEST_OWN);
        EXPECT_EQ(face.GetSwingSign(), c.sign) << c.viewYaw;
        EXPECT_NEAR(rig->yawGoal, c.viewYaw, 1e-5f);
    }
}

// The fly camera: 50 to 5000 x scale at 1750 x scale a second while a key is held, back
// to 50 x scale at 3500 a second; turn speed the same with the turn keys; the rig's
// terrain flags while it flies.
TEST_F(GmCamCtlTest, FlySpeedsRampWithTheKeys) {
    Follow();
    GmCamRig* rig = Rig();
    GmCamSetMode(GM_CAM_MODE_FLY, 1);
    ASSERT_EQ(GmCamGetKind(), GM_CAM_KIND_FLY);
    EXPECT_EQ(rig->flags & 0x14, 0x14u);
    GmCamSetMode(GM_CAM_MODE_FLY, 0);
    EXPECT_EQ(rig->flags & 0x14, 0u) << "deactivated";

    GmCamCtlFly fly(rig);
    EXPECT_EQ(fly.GetMoveSpeed(), 50.0f);
    uint32_t handled = 0;
    GmCamFlyKeyDown(87, &handled); // forward
    const Coord3f at = fly.GetPosition();
    fly.Update(rig, 0.1f, 0);
    EXPECT_FLOAT_EQ(fly.GetMoveSpeed(), 225); // 50 + 175
    EXPECT_EQ(fly.GetTurnSpeed(), 50.0f) << "no turn key";
    const Coord3f moved = fly.GetPosition();
    EXPECT_NEAR(std::sqrt((moved.x - at.x) * (moved.x - at.x) + (moved.y - at.y) * (moved.y - at.y) +
                          (moved.z - at.z) * (moved.z - at.z)),
                5, 1e-3f) << "the old speed x 0.1 s";
    for (int i = 0; i < 27; ++i)
        fly.Update(rig, 0.1f, 0);
    EXPECT_NEAR(fly.GetMoveSpeed(), 4950, 0.05f);
    fly.Update(rig, 0.1f, 0);
    EXPECT_EQ(fly.GetMoveSpeed(), 5000.0f) << "the top";
    GmCamFlyKeyUp(87, &handled);
    fly.Update(rig, 0.1f, 0);
    EXPECT_FLOAT_EQ(fly.GetMoveSpeed(), 4650);
    for (int i = 0; i < 14; ++i)
        fly.Update(rig, 0.1f, 0);
    EXPECT_EQ(fly.GetMoveSpeed(), 50.0f) << "back to 50";
    // Slower keys: the scale 0.75 lowers the floor and the top.
    GmCamFlyKeyDown(7, &handled);
    GmCamFlyKeyDown(81, &handled); // turn
    fly.Update(rig, 1.0f, 0);
    EXPECT_FLOAT_EQ(fly.GetTurnSpeed(), 50 + 1750 * 0.75f);
    EXPECT_FLOAT_EQ(fly.GetMoveSpeed(), 50 * 0.75f);
    for (int i = 0; i < 5; ++i)
        fly.Update(rig, 1.0f, 0);
    EXPECT_FLOAT_EQ(fly.GetTurnSpeed(), 5000 * 0.75f);
    GmCamFlyKeyUp(81, &handled);
    GmCamFlyKeyDown(8, &handled); // back to scale 1
    EXPECT_FLOAT_EQ(GmCamGetFlySpeedScale(), 1);
    fly.Deactivate(rig);
}

// Kind 8 looks at the hostile and neutral characters within 168 of the agent; without
// foes in the 1000..2000 ring round them, with no look-ahead; a foe there gives 600
// ahead on a 45-degree direction. A 1-s frame with the yaw more than 11.25 degrees off
// puts the yaw goal onto its target (ramp 2, drag factor 1).
TEST_F(GmCamCtlTest, ObserveAutoLooksAtTheGroupAndAhead) {
    constexpr uint32_t neutral = 0x200;
    Npc(20, {100, 0}, gm_feed::GAME_FEED_OWN_TEAM, neutral);     // the local group
    Npc(21, {1000, 600}, gm_feed::GAME_FEED_OWN_TEAM, neutral);  // in the ring, own team
    Npc(23, {1100, -500}, gm_feed::GAME_FEED_OWN_TEAM);          // an ally: not enumerated
    Turn(100);
    GmCamSetTargetAgent(GM_CTL_TEST_OWN);
    GmCamSetMode(GM_CAM_MODE_OBSERVE_AUTO, 1);
    ASSERT_EQ(GmCamGetKind(), GM_CAM_KIND_OBSERVE_AUTO);
    GmCamRig* rig = Rig();
    EXPECT_EQ(rig->minDistance, 500.0f);
    EXPECT_EQ(rig->maxDistance, 2250.0f);
    Frames(2, 0.1f);
    Coord3f group;
    AvGetPosition(20, &group);
    const auto aimFrom = [&](const Coord3f& eye, float ax, float ay) {
        rig->yawGoal = GmCamAngleWrap(std::atan2(ay - eye.y, ax - eye.x) + 2);
        Frames(1, 1.0f);
        return std::atan2(ay - eye.y, ax - eye.x);
    };
    Coord3f eye = rig->eye.current;
    float want = aimFrom(eye, group.x, group.y);
    EXPECT_NEAR(rig->yawGoal, want, 1e-4f) << "no look-ahead";
    // A foe 1000..2000 out at 30 degrees: the look-ahead is 600 at 45.
    Npc(22, {group.x + 1500 * std::cos(0.5236f), group.y + 1500 * std::sin(0.5236f)}, 0x300);
    Turn(100);
    eye = rig->eye.current;
    want = aimFrom(eye, group.x + 600 * std::cos(GM_CAM_PI / 4), group.y + 600 * std::sin(GM_CAM_PI / 4));
    EXPECT_NEAR(rig->yawGoal, want, 1e-4f) << "look-ahead";
    // At 999 the foe is inside the ring: no look-ahead again.
    Receive(Rec(0x2c).Word(22).Word(gm_feed::Bits(group.x + 999)).Word(gm_feed::Bits(group.y)).Word(0));
    Turn(100);
    eye = rig->eye.current;
    want = aimFrom(eye, group.x, group.y);
    EXPECT_NEAR(rig->yawGoal, want, 1e-4f) << "999 out";
}

// After a drag the goals stay 2 s, then come back at (t - 2) x 0.2 of the rate, fully
// from 7 s on. The drag turns the pitch away from its curve; the pitch goal shows it.
TEST_F(GmCamCtlTest, ObserveAutoHoldsAfterADrag) {
    GmCamSetTargetAgent(GM_CTL_TEST_OWN);
    GmCamSetMode(GM_CAM_MODE_OBSERVE_AUTO, 1);
    GmCamRig* rig = Rig();
    Frames(20, 0.5f);
    const float settled = rig->pitchGoal;
    GmCamOnDrag(4, {0, 200}); // the pitch 0.28 down
    const float dragged = rig->pitchGoal;
    ASSERT_NEAR(dragged, settled - 200 * GM_CTL_TEST_DRAG, 1e-5f);
    Frames(4, 0.5f); // through 2.0 s: g = 0
    EXPECT_EQ(rig->pitchGoal, dragged) << "held";
    Frames(1, 0.5f); // at 2.0 s the factor is still 0
    EXPECT_EQ(rig->pitchGoal, dragged);
    Frames(1, 0.5f); // 2.5 s: g = 0.1, a twentieth of the way
    EXPECT_NEAR(rig->pitchGoal, dragged + 0.05f * (settled - dragged), 1e-5f);
    GmCamOnDrag(4, {0, 200});
    rig->dragTimer = 7;
    const float away = rig->pitchGoal;
    Frames(1, 1.0f); // full rate: onto the curve at once
    EXPECT_NEAR(rig->pitchGoal, settled, 1e-5f) << away;
}

// Kind 9: the partner of token 0x6E6F6E63 framed beside the agent, the direction turned
// by -0.200713 rad, limits 600..800; without a partner 25..900.
TEST_F(GmCamCtlTest, PairFramesThePartner) {
    GmCamSetTargetAgent(GM_CTL_TEST_OWN);
    GmCamSetMode(GM_CAM_MODE_PAIR, 1);
    ASSERT_EQ(GmCamGetKind(), GM_CAM_KIND_PAIR);
    GmCamRig* rig = Rig();
    GmCamTouchWalk();
    Frames(2, 0.1f);
    EXPECT_EQ(rig->minDistance, 25.0f);
    EXPECT_EQ(rig->maxDistance, 900.0f);
    Npc(30, {400, 0}, 0x6E6F6E63);
    Turn(100);
    Frames(2, 0.5f);
    EXPECT_EQ(rig->minDistance, 600.0f);
    EXPECT_EQ(rig->maxDistance, 800.0f);
    EXPECT_NEAR(rig->yawGoal, -0.200713f, 1e-5f);
    Coord3f a, b;
    AvGetPosition(GM_CTL_TEST_OWN, &a);
    AvGetPosition(30, &b);
    EXPECT_NEAR(rig->look.target.x, (a.x + b.x) / 2, 1e-3f);
}

// Kind 4 turns only the goals by a drag (the rig eases after them) and aims by hand for a
// second after it at rate 8; then it swings back to the agent's facing.
TEST_F(GmCamCtlTest, FollowManualAimsByHandAfterADrag) {
    Follow();
    GmCamRig* rig = Rig();
    GmCamSetMode(GM_CAM_MODE_FOLLOW_MANUAL, 1);
    ASSERT_EQ(GmCamGetKind(), GM_CAM_KIND_FOLLOW_MANUAL);
    Frames(15, 0.1f); // the reset is over a second old
    EXPECT_NEAR(rig->yawGoal, 0, 1e-5f) << "the agent faces +x";
    const float yaw = rig->yaw;
    GmCamOnDrag(4, {100, 0});
    EXPECT_NEAR(rig->yawGoal, -100 * GM_CTL_TEST_DRAG, 1e-5f);
    EXPECT_EQ(rig->yaw, yaw) << "the goal only";
    Frames(1, 0.1f);
    EXPECT_EQ(rig->rate, 8.0f) << "by hand";
    EXPECT_NEAR(rig->yawGoal, GmCamCtlViewYaw(*rig), 0.2f);
    Frames(12, 0.1f); // the drag is over a second old
    EXPECT_NEAR(rig->yawGoal, 0, 1e-5f) << "back to the facing";
    EXPECT_EQ(rig->rate, 0.7f);
    // Flag 2 does not zoom here, and a look agent stops the drag.
    const float distance = rig->distanceGoal;
    GmCamOnDrag(2, {0, 1});
    EXPECT_EQ(rig->distanceGoal, distance);
}

// Kinds 5 and 6 turn the view to the facing once 0.25 s passed since a drag or reset, and
// zoom in by 5 a second toward 275 after a minute without clicks or selections, unless
// the player ever zoomed.
TEST_F(GmCamCtlTest, FollowWalkSettlesAndZoomsInWhenIdle) {
    Follow();
    GmCamRig* rig = Rig();
    GmCamSetMode(GM_CAM_MODE_FOLLOW_WALK, 1);
    rig->yawGoal = 1;
    rig->dragTimer = 0.2f;
    Frames(1, 0.01f);
    EXPECT_EQ(rig->yawGoal, 1.0f) << "0.2 s after a drag";
    rig->dragTimer = 0.25f;
    Frames(1, 0.01f);
    EXPECT_NEAR(rig->yawGoal, 0, 1e-5f) << "the controlled character's facing";
    // Idle: 60 s without clicks and selections, never zoomed.
    EXPECT_EQ(rig->zoomTimer, GM_CAM_UNSET);
    rig->clickTimer = rig->selectTimer = 60;
    rig->distanceGoal = 400;
    Frames(1, 1.0f);
    EXPECT_FLOAT_EQ(rig->distanceGoal, 395);
    rig->distanceGoal = 277;
    Frames(1, 1.0f);
    EXPECT_FLOAT_EQ(rig->distanceGoal, 275) << "not past 275";
    rig->clickTimer = 59.9f;
    rig->distanceGoal = 400;
    Frames(1, 1.0f);
    EXPECT_EQ(rig->distanceGoal, 400.0f) << "a click within the minute";
    rig->clickTimer = 60;
    GmCamOnWheel(-1); // the player zoomed once: never again
    const float wheeled = rig->distanceGoal;
    Frames(1, 1.0f);
    EXPECT_EQ(rig->distanceGoal, wheeled);
    // Rig flag 1 keeps the view from turning to the facing in kind 5, not in kind 6.
    GmCamSetKeepFacing(1);
    rig->yawGoal = 1;
    Frames(1, 0.01f);
    EXPECT_EQ(rig->yawGoal, 1.0f);
    GmCamSetMode(GM_CAM_MODE_FOLLOW_SWIPE, 1);
    Frames(1, 0.01f);
    EXPECT_NEAR(rig->yawGoal, 0, 1e-5f);
    GmCamSetKeepFacing(0);
}

// Kinds 4 and 6 leave the yaw where the view looks when they go.
TEST_F(GmCamCtlTest, SwipeLeavesTheYawOfTheView) {
    Follow();
    GmCamRig* rig = Rig();
    GmCamSetMode(GM_CAM_MODE_FOLLOW_SWIPE, 1);
    Frames(5, 0.1f);
    rig->yawGoal = 2;
    GmCamSetMode(GM_CAM_MODE_FOLLOW_SWIPE, 0);
    // Kind 0 built next takes the persistent yaw, which the swipe left at the view's.
    EXPECT_NEAR(rig->m_persistentAngle, GmCamCtlViewYaw(*rig), 1e-5f);
    EXPECT_NE(rig->m_persistentAngle, 2.0f);
}

// With a look agent the follow controllers turn to it at rate 3.
TEST_F(GmCamCtlTest, LookAgentTurnsTheView) {
    Npc(40, {0, 500}, 0x300);
    Turn(100);
    Follow();
    GmCamSetLookAgent(40);
    Frames(1, 0.1f);
    EXPECT_NEAR(Rig()->yawGoal, GM_CAM_PI / 2, 1e-5f);
    EXPECT_NEAR(Rig()->m_persistentAngle, GM_CAM_PI / 2, 1e-5f);
    EXPECT_EQ(Rig()->rate, 3.0f);
    GmCamSetLookAgent(0);
    Frames(1, 0.1f);
    EXPECT_NE(Rig()->rate, 3.0f);
}

// Kind 7 follows its agent 100 up, or a map marker; a marker the client does not know is
// logged and gives no view.
TEST_F(GmCamCtlTest, ObserveFollowsAnAgentOrAMarker) {
    GmCamRig* rig = Rig();
    rig->flags |= GM_CAM_RIG_PERSISTENT;
    GmCamSetMode(GM_CAM_MODE_OBSERVE, 1);
    EXPECT_FALSE(GmCamHasController()) << "neither agent nor marker";
    EXPECT_TRUE(Receive(Rec(0x8c).Word(5).Word(gm_feed::Bits(300)).Word(gm_feed::Bits(-200)).Word(0)
                            .Word(0).Word(0).Word(0).Text(u"", 8)));
    GmCamSetTargetMarker(5);
    ASSERT_TRUE(GmCamHasController());
    EXPECT_EQ(rig->minDistance, 150.0f);
    EXPECT_EQ(rig->maxDistance, 1400.0f);
    EXPECT_EQ(rig->distanceGoal, 700.0f);
    EXPECT_FALSE(rig->flags & GM_CAM_RIG_PERSISTENT);
    EXPECT_EQ(rig->flags & 0x0C, 0x0Cu);
    Frames(1, 0.1f);
    EXPECT_NEAR(rig->look.target.x, 300, 1e-3f);
    EXPECT_NEAR(rig->look.target.y, -200, 1e-3f);
    EXPECT_NEAR(rig->look.target.z, MapGetAltitude({300, -200, 0}, 0) - 100, 1e-3f);
    GmCamSetTargetMarker(6);
    EXPECT_EQ(Logged(), "Error: GmCamCtlObserve: marker 6 not known\n");
    Coord3f eye = {1, 2, 3}, look = {4, 5, 6};
    float fov = 7;
    GmCamUpdate(0.1f, &eye, &look, &fov);
    EXPECT_EQ(eye.x, 1) << "no view";
    // An agent: its position 100 up, eased at 2.5 a second.
    GmCamSetTargetAgent(GM_CTL_TEST_OWN);
    Frames(50, 0.1f);
    Coord3f p;
    AvGetPosition(GM_CTL_TEST_OWN, &p);
    EXPECT_NEAR(rig->look.target.x, p.x, 0.01f);
    EXPECT_NEAR(rig->look.target.z, p.z - 100, 0.01f);
    GmCamSetMode(GM_CAM_MODE_OBSERVE, 0);
    EXPECT_EQ(rig->flags & 0x0C, 0u);
    EXPECT_EQ(rig->minDistance, 25.0f);
    EXPECT_EQ(rig->maxDistance, 900.0f);
}

// The cut-scene controller without a running script gives no view.
TEST_F(GmCamCtlTest, CinematicWithoutAScriptKeepsTheView) {
    Follow();
    GmCamSetMode(GM_CAM_MODE_CINEMATIC, 1);
    ASSERT_EQ(GmCamGetKind(), GM_CAM_KIND_CINEMATIC);
    Coord3f eye = {1, 2, 3}, look = {4, 5, 6};
    float fov = 7;
    GmCamUpdate(0.1f, &eye, &look, &fov);
    EXPECT_EQ(eye.x, 1);
    EXPECT_EQ(fov, 7);
}

// The start view of a map: 80 above the ground at the spawn point, the eye 400 behind the
// facing at pitch 0.224 (400 cos 0.224 = 390.007, 400 sin 0.224 = 88.853).
TEST_F(GmCamCtlTest, StartViewOverTheGround) {
    const float ground = MapGetTerrainAltitude({100, 200}, 0);
    Coord3f eye, look;
    GmCameraGetStartView({100, 200}, GM_CAM_PI / 2, &eye, &look);
    EXPECT_EQ(look.x, 100);
    EXPECT_EQ(look.y, 200);
    EXPECT_FLOAT_EQ(look.z, ground - 80);
    EXPECT_NEAR(eye.x, 100, 1e-3f);
    EXPECT_NEAR(eye.y, 200 - 390.007f, 2e-3f);
    EXPECT_NEAR(eye.z, ground - 80 - 88.853f, 2e-3f);
}
