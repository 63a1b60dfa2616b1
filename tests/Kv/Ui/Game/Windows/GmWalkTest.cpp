// Walking over the game feeder: the own character walks on the map stand-in, the camera
// looks along +x, and the character client's messages are recorded: 0x3c a directional
// move {x, y, plane, dx, dy, kind}, 0x3d a move to a point, 0x46 a stop.
#include "Kv/Ui/Game/GameFeeder.h"

#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Ui/Game/GmCam.h"
#include "Kv/Ui/Game/GmWalk.h"
#include "Kv/Ui/Game/GmWalkMath.h"

#include "Base/Rtl/Time.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameKey.h"
#include "mapgen/MapGenTerrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr AgentId GM_WALK_OWN = 1;
constexpr uint32_t GM_WALK_MSG_MOVE = 0x3c, GM_WALK_MSG_TO_POINT = 0x3d, GM_WALK_MSG_STOP = 0x46;

float Float(uintptr_t bits) {
    const uint32_t word = uint32_t(bits);
    float value;
    std::memcpy(&value, &word, 4);
    return value;
}

// The double-tap timers the module keeps armed: (handler, code) pairs.
std::vector<uint32_t> s_walkTimers;
uint32_t s_walkTimerSets = 0;
void WalkTimerSet(float seconds, EventHandler, uint32_t code) {
    EXPECT_EQ(seconds, GM_WALK_TAP_SECONDS);
    s_walkTimers.push_back(code);
    ++s_walkTimerSets;
}
void WalkTimerKill(EventHandler, uint32_t code) {
    const auto at = std::find(s_walkTimers.begin(), s_walkTimers.end(), code);
    if (at != s_walkTimers.end())
        s_walkTimers.erase(at);
}

} // namespace

class GmWalkTest : public CGameFeedTest {
protected:
    // A flat generated ground: a standing character's view reports no motion, and rays
    // from the view meet the ground.
    GmWalkTest() { m_terrainShape = MAPGEN_TERRAIN_FLAT; }
    void SetUp() override {
        CGameFeedTest::SetUp();
        FrameKeyMapGet(FRAME_KEYS, m_savedKeys);
        s_walkTimers.clear();
        s_walkTimerSets = 0;
        GmWalkTestSetTimers(WalkTimerSet, WalkTimerKill);
        EnterMap(gm_feed::GAME_FEED_EXPLORABLE);
        OwnCharacter(GM_WALK_OWN, {1000, 1000});
        Turn(100);
        ASSERT_EQ(CharCliAgentGetControlled(), GM_WALK_OWN);
        Look({1, 0});
        CharMsgTestSetSend(gm_test::SentValues);
        GmWalkBegin(GM_WALK_OWN);
        Clear();
    }
    void TearDown() override {
        GmWalkEnd();
        GmWalkTestSetTimers(nullptr, nullptr);
        for (uint32_t key : {'W', 'S', 'A', 'D', 'Q', 'E'})
            Key(key, false);
        FrameKeyMapSet(FRAME_KEYS, m_savedKeys);
        CharMsgTestSetSend(nullptr);
        CGameFeedTest::TearDown();
    }
    // The camera looks along dir (on the ground).
    static void Look(const Coord2f& dir) {
        const Coord3f eye = {1000 - 300 * dir.x, 1000 - 300 * dir.y, -200};
        GmCamSnapView(eye, {1000, 1000, -200}, GM_CAM_DEFAULT_FOV);
    }
    static void Key(uint32_t key, bool down) {
        const EventKeyMsg msg = {key, 0, 0};
        EventOsTrackState(down ? EVENT_KEY_DOWN : EVENT_KEY_UP, &msg);
    }
    // Binds OS keys to walk commands in an identity table.
    static void Bind(std::initializer_list<std::pair<uint32_t, uint32_t>> keys) {
        uint32_t table[FRAME_KEYS];
        for (uint32_t k = 0; k < FRAME_KEYS; ++k)
            table[k] = k;
        for (const auto& [key, command] : keys)
            table[key] = command;
        FrameKeyMapSet(FRAME_KEYS, table);
    }
    static uint32_t Down(uint32_t command) {
        uint32_t handled = 2;
        GmWalkOnCommandDown(command, &handled);
        return handled;
    }
    static uint32_t Up(uint32_t command) {
        uint32_t handled = 2;
        GmWalkOnCommandUp(command, &handled);
        return handled;
    }
    // One frame of ms: the clock, the world and walking.
    void Frame(uint32_t ms) {
        TimeAdvance(ms);
        Turn(ms);
        GmWalkUpdate(float(ms) / 1000.0f);
    }
    static std::vector<std::vector<uintptr_t>> Sent(uint32_t id) {
        std::vector<std::vector<uintptr_t>> sent;
        for (const auto& values : gm_test::R().values)
            if (values.at(0) == id)
                sent.push_back(values);
        return sent;
    }
    static AgentPoint Position() {
        AgentPoint at = {};
        AgentGetPosition(&at, GM_WALK_OWN);
        return at;
    }
    static Coord2f Facing() {
        float facing[2];
        CharCliGetControlledFacing(facing);
        return {facing[0], facing[1]};
    }
    uint32_t m_savedKeys[FRAME_KEYS] = {};
};

// Forward sends one order 768 ahead along the camera, and again only once the character
// is within 256 units of that target.
TEST_F(GmWalkTest, HoldingForwardSendsAheadAndAgainNearTheTarget) {
    EXPECT_EQ(Down(GM_WALK_CMD_FORWARD), 1u);
    Frame(16);
    auto moves = Sent(GM_WALK_MSG_MOVE);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(Float(moves[0][1]), 1000.0f);
    EXPECT_EQ(Float(moves[0][2]), 1000.0f);
    EXPECT_EQ(Float(moves[0][4]), 768.0f);
    EXPECT_EQ(Float(moves[0][5]), 0.0f);
    EXPECT_EQ(moves[0][6], 1u) << "straight forward";
    EXPECT_TRUE(GmWalkGetSnapshot().camHeld & (1u << GM_WALK_CAM_MOVING));
    EXPECT_EQ(GmWalkGetSnapshot().lastTarget.x, 1768.0f);
    float resentAt = 0;
    for (int frame = 0; frame < 1000 && Sent(GM_WALK_MSG_MOVE).size() == 1; ++frame) {
        resentAt = Position().x;
        Frame(16);
    }
    ASSERT_EQ(Sent(GM_WALK_MSG_MOVE).size(), 2u) << "never re-sent";
    EXPECT_GT(Position().x, 1768.0f - 256.0f);
    EXPECT_LE(resentAt, 1768.0f - 256.0f) << "re-sent only within 256 units";
    EXPECT_EQ(Float(Sent(GM_WALK_MSG_MOVE)[1][1]), Position().x);

    // Releasing stops once, and the moving camera ends.
    Clear();
    EXPECT_EQ(Up(GM_WALK_CMD_FORWARD), 1u);
    Frame(16);
    Frame(16);
    EXPECT_EQ(Sent(GM_WALK_MSG_STOP).size(), 1u);
    EXPECT_TRUE(Sent(GM_WALK_MSG_MOVE).empty());
    EXPECT_FALSE(GmWalkGetSnapshot().camHeld & (1u << GM_WALK_CAM_MOVING));
    EXPECT_FALSE(GmCamGetMode(GM_WALK_CAM_MOVING));
}

// The commands' key-down and key-up table; only walk commands are handled, and the
// release of one of a pair re-reads whether the other is physically held.
TEST_F(GmWalkTest, KeyTableAndReleaseReadsTheOtherKeyOfThePair) {
    Bind({{'W', 173}, {'S', 172}, {'A', 145}, {'D', 146}, {'Q', 162}, {'E', 163}});
    EXPECT_EQ(Down(999), 0u);
    EXPECT_EQ(Up(GM_WALK_CMD_AUTORUN), 0u) << "no key-up";
    EXPECT_EQ(Up(GM_WALK_CMD_ABOUT_FACE), 0u);
    const struct {
        uint32_t command, key, other, otherKey;
        uint32_t flag, otherFlag; // indexes of the snapshot's key flags
    } pairs[] = {
        {173, 'W', 172, 'S', 1, 2}, {172, 'S', 173, 'W', 2, 1}, {145, 'A', 146, 'D', 3, 4},
        {146, 'D', 145, 'A', 4, 3}, {162, 'Q', 163, 'E', 5, 6}, {163, 'E', 162, 'Q', 6, 5},
    };
    for (const auto& p : pairs) {
        Key(p.otherKey, true);
        Down(p.other);
        Key(p.key, true);
        EXPECT_EQ(Down(p.command), 1u);
        EXPECT_EQ(GmWalkGetSnapshot().keys[p.flag], 1u) << p.command;
        EXPECT_EQ(GmWalkGetSnapshot().keys[p.otherFlag], 0u) << p.command << " ends its pair";
        Key(p.key, false);
        EXPECT_EQ(Up(p.command), 1u);
        EXPECT_EQ(GmWalkGetSnapshot().keys[p.flag], 0u) << p.command;
        EXPECT_EQ(GmWalkGetSnapshot().keys[p.otherFlag], 1u) << p.command << " the other is held";
        Key(p.otherKey, false);
        Up(p.other);
        EXPECT_EQ(GmWalkGetSnapshot().keys[p.otherFlag], 0u) << p.command;
    }
    // Autorun toggles and ends forward and backward; forward ends autorun.
    Down(GM_WALK_CMD_BACKWARD);
    Down(GM_WALK_CMD_AUTORUN);
    EXPECT_EQ(GmWalkGetSnapshot().keys[0], 1u);
    EXPECT_EQ(GmWalkGetSnapshot().keys[2], 0u);
    Down(GM_WALK_CMD_AUTORUN);
    EXPECT_EQ(GmWalkGetSnapshot().keys[0], 0u);
    Down(GM_WALK_CMD_AUTORUN);
    Down(GM_WALK_CMD_FORWARD);
    EXPECT_EQ(GmWalkGetSnapshot().keys[0], 0u);
    // A handled key-down clears the hold bit.
    GmWalkCancel();
    EXPECT_TRUE(GmWalkGetSnapshot().options & GM_WALK_OPTION_HOLD);
    Down(GM_WALK_CMD_STRAFE_LEFT);
    EXPECT_FALSE(GmWalkGetSnapshot().options & GM_WALK_OPTION_HOLD);
}

// With double tap on, a second forward tap within 0.2 s starts autorun; a second
// backward tap turns the character about, stepping 2 toward the camera, and keeps the
// moving camera 500 ms. One window, one timer: the old one is killed before re-arming.
TEST_F(GmWalkTest, DoubleTapsStartAutorunAndTurnAbout) {
    GmWalkSetDoubleTap(true);
    Down(GM_WALK_CMD_FORWARD);
    Up(GM_WALK_CMD_FORWARD);
    EXPECT_EQ(GmWalkGetSnapshot().tapWindows[GM_WALK_TAP_FORWARD], 1u);
    Down(GM_WALK_CMD_FORWARD);
    EXPECT_EQ(GmWalkGetSnapshot().keys[0], 1u) << "autorun";
    EXPECT_EQ(GmWalkGetSnapshot().keys[1], 0u);
    EXPECT_EQ(GmWalkGetSnapshot().tapWindows[GM_WALK_TAP_FORWARD], 0u);
    EXPECT_EQ(s_walkTimerSets, 1u) << "one tap pair, one timer";
    EXPECT_TRUE(s_walkTimers.empty());
    Up(GM_WALK_CMD_FORWARD);
    Down(GM_WALK_CMD_FORWARD);
    Down(GM_WALK_CMD_FORWARD);
    Down(GM_WALK_CMD_FORWARD);
    EXPECT_LE(s_walkTimers.size(), 1u) << "never two timers of one window";
    // The window's timer closes it.
    Up(GM_WALK_CMD_FORWARD);
    GmWalkEnd();
    GmWalkBegin(GM_WALK_OWN);
    GmWalkSetDoubleTap(true);
    Down(GM_WALK_CMD_FORWARD);
    Up(GM_WALK_CMD_FORWARD);
    const EventTimerInfo due = {GM_WALK_TAP_FORWARD, 0.2f, 200};
    GmWalkOnKeyTimer(nullptr, &due);
    Down(GM_WALK_CMD_FORWARD);
    EXPECT_EQ(GmWalkGetSnapshot().keys[0], 0u) << "too late for autorun";
    Up(GM_WALK_CMD_FORWARD);
    Frame(16);

    // Backward twice: about face.
    Clear();
    Down(GM_WALK_CMD_BACKWARD);
    Up(GM_WALK_CMD_BACKWARD);
    Down(GM_WALK_CMD_BACKWARD);
    EXPECT_EQ(GmWalkGetSnapshot().tapWindows[GM_WALK_TAP_BACKWARD], 0u);
    Up(GM_WALK_CMD_BACKWARD);
    Clear();
    Frame(16);
    auto moves = Sent(GM_WALK_MSG_MOVE);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(Float(moves[0][4]), -2.0f);
    EXPECT_EQ(Float(moves[0][5]), 0.0f);
    EXPECT_EQ(Facing().x, -1.0f);
    EXPECT_TRUE(GmCamGetMode(GM_WALK_CAM_MOVING));
    Frame(483); // 499 ms after the request
    EXPECT_TRUE(GmCamGetMode(GM_WALK_CAM_MOVING));
    Frame(1);
    EXPECT_FALSE(GmCamGetMode(GM_WALK_CAM_MOVING)) << "released at 500 ms";

    // Double tap off: single taps only, and the windows close.
    Down(GM_WALK_CMD_FORWARD);
    GmWalkSetDoubleTap(false);
    EXPECT_EQ(GmWalkGetSnapshot().tapWindows[GM_WALK_TAP_FORWARD], 0u);
    EXPECT_TRUE(s_walkTimers.empty());
    Down(GM_WALK_CMD_FORWARD);
    EXPECT_EQ(GmWalkGetSnapshot().keys[0], 0u);
}

// Turning while running is ramped over the first second; a turn begun standing is not.
TEST_F(GmWalkTest, TurnRampWhileRunningNotFromStanding) {
    Down(GM_WALK_CMD_TURN_LEFT);
    Frame(100);
    EXPECT_EQ(GmWalkGetSnapshot().turnRate, 1.0f) << "standing";
    EXPECT_TRUE(std::isinf(GmWalkGetSnapshot().ramp));
    Up(GM_WALK_CMD_TURN_LEFT);
    Frame(100);
    EXPECT_EQ(GmWalkGetSnapshot().turnRate, 0.0f);

    Down(GM_WALK_CMD_FORWARD);
    Frame(100);
    Down(GM_WALK_CMD_TURN_LEFT);
    const struct {
        uint32_t ms;
        float rate;
    } steps[] = {{100, 0.425f}, {100, 0.425f}, {100, 0.425f}, {100, 0.425f},
                 {100, 0.425f}, {100, 0.565f}, {100, 0.565f}, {100, 0.565f},
                 {100, 0.752f}, {100, 0.752f}, {100, 1.0f},   {100, 1.0f}};
    float ramp = 0;
    for (const auto& s : steps) {
        Frame(s.ms);
        EXPECT_EQ(GmWalkGetSnapshot().turnRate, s.rate) << "ramp " << ramp;
        ramp += float(s.ms) / 1000;
    }
    // Releasing the turn sends at once.
    Clear();
    Up(GM_WALK_CMD_TURN_LEFT);
    Frame(16);
    EXPECT_EQ(Sent(GM_WALK_MSG_MOVE).size(), 1u);
    EXPECT_EQ(GmWalkGetSnapshot().ramp, 0.0f);
}

// Forward and strafe lean 26.6° going forward, 45° going backward; with the right button
// held the turn keys strafe instead of turning.
TEST_F(GmWalkTest, StrafeLeansAndMouseLookTurnsKeysIntoStrafe) {
    const float r5 = 1 / std::sqrt(5.0f), r2 = 1 / std::sqrt(2.0f);
    const struct {
        uint32_t a, b;
        bool rightButton;
        float dx, dy;
        uintptr_t kind;
    } cases[] = {
        {GM_WALK_CMD_FORWARD, GM_WALK_CMD_STRAFE_RIGHT, false, 2 * r5, -r5, 3},
        {GM_WALK_CMD_BACKWARD, GM_WALK_CMD_STRAFE_RIGHT, false, -r2, -r2, 6},
        {GM_WALK_CMD_FORWARD, GM_WALK_CMD_TURN_LEFT, true, 2 * r5, r5, 2},
    };
    for (const auto& c : cases) {
        GmWalkSetMouseButtons(c.rightButton ? 4 : 0, true);
        Down(c.a);
        Down(c.b);
        Clear();
        Frame(16);
        const auto moves = Sent(GM_WALK_MSG_MOVE);
        ASSERT_EQ(moves.size(), 1u) << c.a << " " << c.b;
        EXPECT_NEAR(Float(moves[0][4]), 768 * c.dx, 1e-2f) << c.a << " " << c.b;
        EXPECT_NEAR(Float(moves[0][5]), 768 * c.dy, 1e-2f) << c.a << " " << c.b;
        EXPECT_EQ(moves[0][6], c.kind);
        EXPECT_EQ(GmWalkGetSnapshot().turnRate, 0.0f);
        Up(c.a);
        Up(c.b);
        Frame(16);
        Look({1, 0});
    }
}

// While the hold bit is set, held keys send nothing, not even a stop on release.
TEST_F(GmWalkTest, HoldBitKeepsHeldKeysSilent) {
    Down(GM_WALK_CMD_FORWARD);
    Frame(16);
    GmWalkCancel();
    Clear();
    for (int i = 0; i < 300; ++i) // long enough to come near the last target
        Frame(16);
    Up(GM_WALK_CMD_FORWARD);
    Frame(16);
    Frame(16);
    EXPECT_TRUE(gm_test::R().values.empty()) << "nothing sent";
    // A move to a point comes through, once.
    const AgentPoint to = {1200, 1100, 0, 0};
    GmWalkMoveTo(to);
    GmWalkMoveTo(to);
    const auto points = Sent(GM_WALK_MSG_TO_POINT);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(Float(points[0][1]), 1200.0f);
    EXPECT_EQ(Float(points[0][2]), 1100.0f);
}

// The stick: orders at least 16 ms apart along view heading + stick heading - 90°; a
// release stops, faces the camera and ends stick steering; a NaN vector gives nothing.
TEST_F(GmWalkTest, StickStepsAndRelease) {
    GmWalkSetAnalog({1, 0}); // right of the view (+x): -y
    Frame(16);
    auto moves = Sent(GM_WALK_MSG_MOVE);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_NEAR(Float(moves[0][4]), 0.0f, 1e-3f);
    EXPECT_NEAR(Float(moves[0][5]), -768.0f, 1e-3f);
    EXPECT_TRUE(GmCamGetMode(GM_WALK_CAM_STICK));
    Frame(15);
    EXPECT_EQ(Sent(GM_WALK_MSG_MOVE).size(), 1u) << "15 ms";
    Frame(1);
    EXPECT_EQ(Sent(GM_WALK_MSG_MOVE).size(), 2u) << "16 ms";
    Clear();
    GmWalkSetAnalog({std::numeric_limits<float>::quiet_NaN(), 0});
    GmWalkSetAnalog({0, std::numeric_limits<float>::infinity()});
    Frame(16);
    for (const auto& move : Sent(GM_WALK_MSG_MOVE)) {
        EXPECT_FALSE(std::isnan(Float(move[4])));
        EXPECT_NEAR(Float(move[5]), -768.0f, 1e-3f) << "the last good vector";
    }
    EXPECT_TRUE(std::isfinite(GmWalkGetSnapshot().lastTarget.x));
    Clear();
    GmWalkSetAnalog({0, 0});
    Frame(16);
    EXPECT_EQ(Sent(GM_WALK_MSG_STOP).size(), 1u);
    EXPECT_TRUE(Sent(GM_WALK_MSG_MOVE).empty());
    EXPECT_FALSE(GmCamGetMode(GM_WALK_CAM_STICK));
    EXPECT_EQ(Facing().x, 1.0f);
    EXPECT_EQ(Facing().y, 0.0f);
}

// Without a ground under the map stand-in.
class GmWalkNoGroundTest : public GmWalkTest {
protected:
    GmWalkNoGroundTest() { m_terrainShape = gm_feed::GAME_FEED_NO_TERRAIN; }
};

// Clicks whose ray meets no ground give no order; begin and end release the camera
// modes that walking holds.
TEST_F(GmWalkNoGroundTest, ClickWithoutGroundAndResetReleasesTheCamera) {
    GmWalkOnClickGround({0, 0});
    Frame(16);
    EXPECT_TRUE(Sent(GM_WALK_MSG_TO_POINT).empty());
    EXPECT_EQ(GmWalkGetSnapshot().buttons, 1u);
    EXPECT_NE(GmWalkGetSnapshot().pressMs, 0u);
    GmWalkGmTeleportToCursor({0, 0});
    GmWalkGmTeleportToSpawn(0);
    EXPECT_TRUE(gm_test::R().values.empty()) << "no ground, no spawn points";
    GmWalkOnLeftUp();
    GmWalkSetAnalog({0, 1});
    Down(GM_WALK_CMD_FORWARD);
    Frame(16);
    EXPECT_TRUE(GmCamGetMode(GM_WALK_CAM_STICK));
    GmWalkEnd();
    EXPECT_FALSE(GmCamGetMode(GM_WALK_CAM_STICK));
    EXPECT_FALSE(GmCamGetMode(GM_WALK_CAM_MOVING));
    EXPECT_EQ(GmWalkGetSnapshot().camHeld, 0u);
    EXPECT_EQ(GmWalkGetSnapshot().player, 0u);
    // Without a player nothing walks.
    Clear();
    Down(GM_WALK_CMD_FORWARD);
    Frame(16);
    GmWalkMoveTo({1200, 1000, 0, 0});
    EXPECT_TRUE(gm_test::R().values.empty());
}

// Move messages per second at 60 Hz: turning at 120°/s and the stick swept round at
// 120°/s over 60 s (both circle near the start); running straight and the stick held
// still over 10 s, the most the generated ground holds (about 2,000 units of room).
TEST_F(GmWalkTest, MoveMessageRates) {
    const auto run = [this](const char* what, int seconds, auto&& setUp, auto&& perFrame) {
        GmWalkEnd();
        Turn(1000);
        GmWalkBegin(GM_WALK_OWN);
        setUp();
        Clear();
        float travelled = 0;
        AgentPoint last = Position();
        for (int frame = 0; frame < seconds * 60; ++frame) {
            perFrame(frame);
            Frame(frame % 3 == 2 ? 16 : 17);
            const AgentPoint at = Position();
            travelled += std::hypot(at.x - last.x, at.y - last.y);
            last = at;
        }
        const double rate = double(Sent(GM_WALK_MSG_MOVE).size()) / seconds;
        std::printf("move messages per second, %s over %d s: %.2f (%.0f units walked)\n", what,
                    seconds, rate, double(travelled));
        RecordProperty(what, std::to_string(rate));
        EXPECT_GT(travelled, float(seconds) * 150) << what << ": blocked";
        return rate;
    };
    const auto none = [](int) {};
    const double turning = run(
        "turning 120 deg/s", 60,
        [] {
            Down(GM_WALK_CMD_FORWARD);
            Down(GM_WALK_CMD_TURN_LEFT);
        },
        none);
    const double straight = run(
        "straight", 10, [] { Down(GM_WALK_CMD_FORWARD); }, none);
    const double sweep = run(
        "stick swept 120 deg/s", 60, [] {},
        [](int frame) {
            const float angle = float(frame) / 60.0f * GM_WALK_TURN_SPEED;
            GmWalkSetAnalog({std::cos(angle), std::sin(angle)});
        });
    Look({-1, 0}); // back the way the straight run came
    const double stick = run(
        "stick held", 10,
        [] {
            GmWalkSetAnalog({0, 1});
        },
        none);
    EXPECT_GT(straight, 0);
    EXPECT_LT(straight, 1) << "re-sent only near the target";
    EXPECT_GT(turning, straight);
    EXPECT_LE(sweep, 60.0 + 1e-9) << "at most one per frame";
    EXPECT_LE(stick, 60.0 + 1e-9);
}

// A double-tap timer names one of the KEYSTATES windows; any other code is ours to fix.
TEST(GmWalkDeathTest, TimerCodePastTheWindowsAsserts) {
    const EventTimerInfo last = {KEYSTATES - 1, 0.2f, 200};
    GmWalkOnKeyTimer(nullptr, &last);
    const EventTimerInfo past = {KEYSTATES, 0.2f, 200};
    EXPECT_DEATH(GmWalkOnKeyTimer(nullptr, &past), "evt.code < KEYSTATES");
}
