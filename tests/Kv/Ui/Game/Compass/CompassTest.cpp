// The compass frame: projection, layout, face and the command keys.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Char/Cli/ChCliHero.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Party/Cli/PyCliContext.h"
#include "Kv/Ui/Game/Compass/Compass.h"
#include "Kv/Ui/Game/Compass/CompassAIControl.h"
#include "Kv/Ui/Game/Compass/CompassModel.h"
#include "Kv/Ui/Game/Compass/CompassTarget.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/GmCam.h"
#include "Kv/Ui/UiContext.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/FrameTimer.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatShader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(CompassProjection, ForwardAndInverse) {
    const Rect2f rect = {0, 18.2f, 181.8f, 200}; // W 181.8, H 181.8
    const struct {
        Coord2f point, centre, dir;
        Coord2f pixel; // worked by hand
    } rows[] = {
        // The centre is the middle of the disc.
        {{100, 200}, {100, 200}, {0, 1}, {90.9f, 109.1f}},
        // 4,500 east, north up: u = (0.40625, 0) -> sx = 0.90625 W.
        {{4600, 200}, {100, 200}, {0, 1}, {164.75625f, 109.1f}},
        // 4,500 north, north up: sy = 0.90625 H + y0.
        {{100, 4700}, {100, 200}, {0, 1}, {90.9f, 182.95625f}},
        // Looking east (D = (1, 0)): east is up, north is left.
        {{4600, 200}, {100, 200}, {1, 0}, {90.9f, 182.95625f}},
        {{100, 4700}, {100, 200}, {1, 0}, {17.04375f, 109.1f}},
    };
    for (const auto& row : rows) {
        const Coord2f pixel = CompassProject(row.point, row.centre, row.dir, rect);
        EXPECT_NEAR(pixel.x, row.pixel.x, 1e-3) << row.point.x << "," << row.point.y;
        EXPECT_NEAR(pixel.y, row.pixel.y, 1e-3) << row.point.x << "," << row.point.y;
        const Coord2f back = CompassUnproject(row.pixel, row.centre, row.dir, rect);
        EXPECT_NEAR(back.x, row.point.x, 0.1) << row.point.x << "," << row.point.y;
        EXPECT_NEAR(back.y, row.point.y, 0.1) << row.point.x << "," << row.point.y;
    }
    // The inverse's factor: the rim pixel east of the middle is 11076.923 x 0.40625 away.
    const Coord2f rim = CompassUnproject({181.8f * 0.90625f, 109.1f}, {0, 0}, {0, 1}, rect);
    EXPECT_NEAR(rim.x, 4500, 0.01);
    EXPECT_NEAR(rim.y, 0, 0.01);
}

TEST(CompassProjection, MeasureAndLayout) {
    const struct {
        float w, h, wantW, wantH;
    } measures[] = {
        {200, 200, 200 / 1.1f, 200}, // h < 1.1 w
        {100, 200, 100, 110},        // w < h / 1.1
        {100, 110, 100, 110},        // exactly 1.1: unchanged
    };
    for (const auto& m : measures) {
        const Coord2f got = CompassMeasure(m.w, m.h);
        EXPECT_FLOAT_EQ(got.x, m.wantW) << m.w << "x" << m.h;
        EXPECT_FLOAT_EQ(got.y, m.wantH) << m.w << "x" << m.h;
    }
    float arc = 0;
    const Rect2f rect = CompassLayoutRect(220, 200, &arc);
    EXPECT_NEAR(arc, 181.818f, 1e-3);
    EXPECT_EQ(rect.x0, 0);
    EXPECT_NEAR(rect.y0, 18.182f, 1e-3);
    EXPECT_NEAR(rect.x1, 181.818f, 1e-3);
    EXPECT_EQ(rect.y1, 200);
}

class CompassTest : public UiKitTest {
protected:
    void SetUp() override {
        AgentContextRegister();
        PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
        PropRegisterCreateProc(PROP_SLOT_PARTY_CLI, PartyCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_PARTY_CLI, PartyCliContextDestroy);
        UiKitTest::SetUp();
        UiContextCreate();
        MissionCliTestSetMap(0);
    }
    void TearDown() override {
        if (FrameIsValid(m_compass))
            FrameDestroy(m_compass);
        UiContextDestroy();
        MissionCliTestSetMap(0);
        UiKitTest::TearDown();
    }
    FrameId Compass() {
        m_compass = FrameCreate(m_parent, 0, 14, CompassFrameProc, nullptr, nullptr);
        FrameSetRect(m_compass, {0, 0}, {220, 200});
        Update();
        return m_compass;
    }
    uint32_t Ask(uint32_t msg) {
        uint32_t answer = 99;
        FrameSendMessage(m_compass, msg, nullptr, &answer);
        return answer;
    }
    void Key(uint32_t command) {
        FrameSendMessage(m_compass, COMPASS_MSG_SELECT_COMMAND, reinterpret_cast<const void*>(uintptr_t(command)),
                         nullptr);
    }
    // The double-press timer's 0.2 seconds pass.
    static void Timer() { FrameTimerAdvance(0.2f); }
    // The face's turning layer after a relayout with the camera looking along (x, y).
    std::vector<float> FaceTurn(float x, float y) {
        GmCamSnapView({0, 0, 0}, {x, y, 0}, 1);
        FrameContentClear(m_compass);
        Update();
        uint32_t count = 0;
        const GrMatrix* m =
            IGrModelGetTextureTransforms(IGrModelFromHandle(F(m_compass)->content.m_layers[5][0]), &count);
        EXPECT_GE(count, 2u);
        return {m[0].m[0][0], m[0].m[0][1], m[0].m[1][0], m[0].m[1][1]};
    }
    FrameId m_compass = 0;
};

TEST_F(CompassTest, FaceIsLaidOutInTheDisc) {
    Compass();
    ASSERT_EQ(ModelCount(m_compass, COMPASS_FACE_LAYER), 1u);
    EXPECT_EQ(ModelCount(m_compass, 4), 4u); // the strokes, the mini-map's disc, the dots, the ring
    EXPECT_EQ(ModelCount(m_compass, 8), 2u); // the quest marker, the own arrow
    const GrSubmodel& face = Submodel(F(m_compass)->content.m_layers[COMPASS_FACE_LAYER][0]);
    EXPECT_EQ(face.material->m_sortOrder, 15u);
    EXPECT_EQ(face.material->m_flags & 0x3E0, 0x3E0u);
    // The middle layer (file 143015) takes the turning transform 0; the outer two the fixed 1.
    const CIGrShaderData* data = face.material->m_shader->m_data;
    ASSERT_EQ(data->normal.texTransform.Count(), 3u);
    EXPECT_EQ(std::vector<int32_t>(data->normal.texTransform.Ptr(), data->normal.texTransform.Ptr() + 3),
              (std::vector<int32_t>{1, 0, 1}));
    EXPECT_EQ(std::vector<uint32_t>(data->normal.texOp.Ptr(), data->normal.texOp.Ptr() + 3),
              (std::vector<uint32_t>{7, 7, 14}));
}

TEST_F(CompassTest, FaceTurnsWithTheCameraUnlessNorthIsKeptUp) {
    Compass();
    const std::vector<float> east = FaceTurn(1, 0);
    const std::vector<float> north = FaceTurn(0, 1);
    EXPECT_NE(east, north);
    // Transform 1 stays the fixed rows (1, 0), (0, -1) x 0.5 whatever the camera does.
    uint32_t count = 0;
    const GrMatrix* m =
        IGrModelGetTextureTransforms(IGrModelFromHandle(F(m_compass)->content.m_layers[5][0]), &count);
    ASSERT_GE(count, 2u);
    EXPECT_EQ((std::vector<float>{m[1].m[0][0], m[1].m[0][1], m[1].m[1][0], m[1].m[1][1]}),
              (std::vector<float>{0.5f, 0, 0, -0.5f}));
    // Too short a view keeps the last direction (north).
    EXPECT_EQ(FaceTurn(0.01f, 0.01f), north);
    PrefSetFlag(COMPASS_PREF_NORTH_UP, 1);
    EXPECT_EQ(FaceTurn(1, 0), north);
    EXPECT_EQ(FaceTurn(-1, -1), north);
    PrefSetFlag(COMPASS_PREF_NORTH_UP, 0);
    EXPECT_EQ(FaceTurn(1, 0), east);
    GmCamReset();
}

TEST_F(CompassTest, KeysDoNothingWhereCommandsWereNeverPossible) {
    Compass(); // an outpost
    Key(1);
    Timer();
    EXPECT_EQ(Ask(COMPASS_MSG_GET_COMMAND), COMPASS_NO_COMMAND);
    EXPECT_EQ(Ask(COMPASS_MSG_WORLD_CLICK), 0u);
}

TEST_F(CompassTest, KeyPressesArmDisarmAndDoublePress) {
    MissionCliTestSetMap(1);
    HeroDataAdd(5, 10, 1, 2, 3, 4, 5, 0, nullptr);
    HeroActivate(5, 40, 700, 1);
    ASSERT_EQ(CharCliHeroGetActivatedCount(), 1u);
    Compass();
    // Hero 2 is not activated: its key does nothing.
    Key(2);
    Timer();
    EXPECT_EQ(Ask(COMPASS_MSG_GET_COMMAND), COMPASS_NO_COMMAND);
    // A single press arms after the timer, not before.
    Key(1);
    FrameTimerAdvance(0.15f);
    EXPECT_EQ(Ask(COMPASS_MSG_GET_COMMAND), COMPASS_NO_COMMAND);
    FrameTimerAdvance(0.05f);
    EXPECT_EQ(Ask(COMPASS_MSG_GET_COMMAND), 1u);
    EXPECT_EQ(Ask(COMPASS_MSG_IS_ARMED), 1u);
    // A second single press disarms.
    Key(1);
    Timer();
    EXPECT_EQ(Ask(COMPASS_MSG_GET_COMMAND), COMPASS_NO_COMMAND);
    // A double press arms nothing.
    Key(2);
    FrameTimerAdvance(0.15f);
    Key(2);
    Timer();
    EXPECT_EQ(Ask(COMPASS_MSG_GET_COMMAND), COMPASS_NO_COMMAND);
    // A world click spends the armed command and says so.
    Key(0);
    Timer();
    EXPECT_EQ(Ask(COMPASS_MSG_WORLD_CLICK), 1u);
    EXPECT_EQ(Ask(COMPASS_MSG_GET_COMMAND), COMPASS_NO_COMMAND);
    EXPECT_EQ(Ask(COMPASS_MSG_WORLD_CLICK), 0u);
    // Key 8 and message 76 disarm.
    Key(3);
    Timer();
    Key(COMPASS_NO_COMMAND);
    EXPECT_EQ(Ask(COMPASS_MSG_IS_ARMED), 0u);
    Key(3);
    Timer();
    const Coord2f point = {10, 20};
    FrameSendMessage(m_compass, COMPASS_MSG_WORLD_POINT, &point, nullptr);
    EXPECT_EQ(Ask(COMPASS_MSG_IS_ARMED), 0u);
    Key(4);
    Timer();
    FrameSendMessage(m_compass, COMPASS_MSG_CLEAR_FLAGS, nullptr, nullptr);
    EXPECT_EQ(Ask(COMPASS_MSG_IS_ARMED), 0u);
    EXPECT_EXIT(Key(9), testing::ExitedWithCode(1), testing::HasSubstr("aiFlag < AI_COMMAND_FLAGS"));
}

TEST_F(CompassTest, QuestMessagesSetFlashAndClearTheMarker) {
    RecordSounds();
    Compass();
    EXPECT_FALSE(FrameGetChild(m_compass, 0));
    // The server sets quest 5 active with a marker: the marker flashes.
    CharCliChallengeSet(5, 3000, 1000, 0, 1, 0, u"Quest", u"", u"", 0);
    const FrameId flash = FrameGetChild(m_compass, 0);
    ASSERT_TRUE(flash);
    Update();
    Coord2f size = {};
    FrameGetClientGeometry(flash, nullptr, &size, nullptr, nullptr);
    EXPECT_EQ(size.x, 65);
    EXPECT_EQ(size.y, 65);
    char16_t sound[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(COMPASS_TARGET_FLASH_SOUND, sound);
    ASSERT_FALSE(Sounds().empty());
    EXPECT_EQ(Sounds().back(), std::u16string(sound));
    // A marker message of another quest than the active one is ignored.
    CharCliQuestMsg other = {7, 100, 100, 0, 0, 0, 0};
    FrameBroadcast(UI_MSG_QUEST_MOVED, &other, nullptr);
    EXPECT_EQ(FrameGetChild(m_compass, 0), flash);
    // The active quest's moved marker flashes anew.
    CharCliQuestMsg moved = {5, 200, 100, 0, 0, 0, 0};
    FrameBroadcast(UI_MSG_QUEST_MOVED, &moved, nullptr);
    const FrameId again = FrameGetChild(m_compass, 0);
    EXPECT_TRUE(again);
    EXPECT_NE(again, flash);
    // Removing another quest leaves it; removing quest 5 clears the marker and the flash.
    uint32_t removed = 6;
    FrameBroadcast(UI_MSG_QUEST_REMOVED, &removed, nullptr);
    EXPECT_EQ(FrameGetChild(m_compass, 0), again);
    removed = 5;
    FrameBroadcast(UI_MSG_QUEST_REMOVED, &removed, nullptr);
    EXPECT_FALSE(FrameGetChild(m_compass, 0));
    // Both coordinates +infinity clear it too.
    FrameBroadcast(UI_MSG_QUEST_MOVED, &moved, nullptr);
    ASSERT_TRUE(FrameGetChild(m_compass, 0));
    CharCliQuestMsg none = {5, INFINITY, INFINITY, 0, 0, 0, 0};
    FrameBroadcast(UI_MSG_QUEST_MOVED, &none, nullptr);
    EXPECT_FALSE(FrameGetChild(m_compass, 0));
}

TEST_F(CompassTest, QuestFlashEndsAfterASecond) {
    Compass();
    CharCliChallengeSet(5, 3000, 1000, 0, 1, 0, u"Quest", u"", u"", 0);
    ASSERT_TRUE(FrameGetChild(m_compass, 0));
    const FrameRenderMsg half = {0.5f};
    FrameMsgSendToClasses(F(FrameGetChild(m_compass, 0)), FRAME_MSG_RENDER, &half, nullptr);
    FrameMsgSendToClasses(F(FrameGetChild(m_compass, 0)), FRAME_MSG_RENDER, &half, nullptr);
    ASSERT_TRUE(FrameGetChild(m_compass, 0)) << "1.0 s: still there";
    FrameMsgSendToClasses(F(FrameGetChild(m_compass, 0)), FRAME_MSG_RENDER, &half, nullptr);
    EXPECT_FALSE(FrameGetChild(m_compass, 0)) << "past 1 s: gone";
}

// A point on the arc's ring (radius 0.42 of the size, upper half) whose cosine is c.
Coord2f CompassRingPoint(float size, float c, float radius = 0.42f) {
    return {(radius * c + 0.5f) * size, (-radius * std::sqrt(1 - c * c) + 0.5f) * size};
}

TEST(CompassArc, RingTargetsAndButtonImages) {
    const struct {
        float c, radius;
        uint32_t target;
    } rows[] = {
        {-0.6f, 0.42f, COMPASS_AI_RING_NONE},
        {-0.4f, 0.42f, 0},
        {-0.1f, 0.42f, 1},
        {0.2f, 0.42f, 2},
        {0.5f, 0.42f, 3},
        {0.7f, 0.42f, COMPASS_AI_RING_CLEAR_ALL},
        {0.95f, 0.42f, COMPASS_AI_RING_NONE},
        {-0.1f, 0.35f, COMPASS_AI_RING_NONE}, // inside the inner radius 0.359375
        {-0.1f, 0.36f, 1},
        {-0.1f, 0.484f, 1},
        {-0.1f, 0.49f, COMPASS_AI_RING_NONE}, // beyond the outer radius 0.484375
    };
    for (const auto& row : rows)
        EXPECT_EQ(CompassAIRingTarget(200, 200, CompassRingPoint(200, row.c, row.radius)), row.target)
            << row.c << " at " << row.radius;
    // Exactly at the radii (0.359375 and 0.484375 straight up, exact in binary): off the ring.
    EXPECT_EQ(CompassAIRingTarget(200, 200, {100, 28.125f}), COMPASS_AI_RING_NONE);
    EXPECT_EQ(CompassAIRingTarget(200, 200, {100, 28.0f}), 1u);
    EXPECT_EQ(CompassAIRingTarget(200, 200, {100, 3.125f}), COMPASS_AI_RING_NONE);
    EXPECT_EQ(CompassAIRingTarget(200, 200, {100, 3.25f}), 1u);
    // The lower half is never on the ring.
    const Coord2f up = CompassRingPoint(200, -0.1f);
    EXPECT_EQ(CompassAIRingTarget(200, 200, {up.x, 200 - up.y}), COMPASS_AI_RING_NONE);
    EXPECT_EQ(CompassAIRingTarget(0, 0, up), COMPASS_AI_RING_NONE);

    const struct {
        uint32_t c;
        bool available, hovered, armed, placed;
        uint32_t image;
    } images[] = {
        {3, false, true, true, true, 23}, // unavailable wins
        {1, true, true, false, false, 5},
        {1, true, true, true, false, 13},
        {1, true, true, false, true, 13},
        {2, true, false, true, true, 18},
        {2, true, false, false, true, 10},
        {0, true, false, false, false, 0},
    };
    for (const auto& row : images)
        EXPECT_EQ(CompassAIButtonImage(row.c, row.available, row.hovered, row.armed, row.placed), row.image)
            << row.c;
}

TEST_F(CompassTest, ArcWithTwoHeroesClicksAndHitTests) {
    MissionCliTestSetMap(1);
    HeroDataAdd(5, 10, 1, 2, 3, 4, 5, 0, nullptr);
    HeroDataAdd(6, 10, 1, 2, 3, 4, 5, 0, nullptr);
    HeroActivate(5, 40, 700, 1);
    HeroActivate(6, 41, 701, 1);
    EXPECT_TRUE(CompassAIIsAvailable(0));
    EXPECT_TRUE(CompassAIIsAvailable(2));
    EXPECT_FALSE(CompassAIIsAvailable(3));
    Compass();
    EXPECT_EQ(ModelCount(m_compass, 2), 1u); // the clear-all button
    EXPECT_EQ(ModelCount(m_compass, 5), 5u); // the face and buttons 0..3
    const float s = 200 / 1.1f; // the arc's size: min(220, 200 / 1.1)
    const auto up = [&](const Coord2f& p) {
        FrameMouseMsg mouse = {0, 0, p.x, p.y, 1, 0, 0};
        FrameMsgSendToClasses(F(m_compass), FRAME_MSG_MOUSE_UP, &mouse, nullptr);
    };
    // A release on button 1 arms hero 1's flag; on button 3 (one hero short) disarms.
    up(CompassRingPoint(s, -0.1f));
    EXPECT_EQ(Ask(COMPASS_MSG_GET_COMMAND), 1u);
    up(CompassRingPoint(s, 0.5f));
    EXPECT_EQ(Ask(COMPASS_MSG_GET_COMMAND), COMPASS_NO_COMMAND);
    up(CompassRingPoint(s, 0.2f));
    EXPECT_EQ(Ask(COMPASS_MSG_GET_COMMAND), 2u);
    // No flag placed: the clear-all area is nothing, and a release there disarms.
    up(CompassRingPoint(s, 0.7f));
    EXPECT_EQ(Ask(COMPASS_MSG_GET_COMMAND), COMPASS_NO_COMMAND);
    // An infinite position is ignored.
    up(CompassRingPoint(s, 0.2f));
    up({INFINITY, 10});
    EXPECT_EQ(Ask(COMPASS_MSG_GET_COMMAND), 2u);

    // Message 78: hero 2's flag once it has a point; the party-wide flag and 4..7 not.
    const auto placed = [&](uint32_t c) {
        uint32_t answer = 99;
        FrameSendMessage(m_compass, COMPASS_MSG_IS_FLAG_PLACED, reinterpret_cast<const void*>(uintptr_t(c)), &answer);
        return answer;
    };
    EXPECT_EQ(placed(2), 0u);
    CommandMoveToPoint(41, 100, INFINITY, 0);
    EXPECT_EQ(placed(2), 1u);
    EXPECT_EQ(placed(1), 0u);
    EXPECT_EQ(placed(0), 0u);
    EXPECT_EQ(placed(5), 0u);

    // Hit test: the ring and the disc, not the corner beside the arc.
    const auto hit = [&](const Coord2f& p) {
        uint32_t answer = 99;
        FrameHitTestMsg test = {p.x, p.y, 220, 200, &answer};
        FrameMsgSendToClasses(F(m_compass), FRAME_MSG_HIT_TEST_CLIENT, &test, nullptr);
        return answer;
    };
    EXPECT_EQ(hit({90.9f, 109.1f}), 1u);  // the disc's middle
    EXPECT_EQ(hit(CompassRingPoint(s, 0.95f)), 1u); // on the ring, beyond the buttons
    EXPECT_EQ(hit({219, 1}), 0u);
}

TEST_F(CompassTest, OutpostArcNeverExists) {
    Compass();
    EXPECT_EQ(ModelCount(m_compass, 2), 0u);
    EXPECT_FALSE(CompassAIIsAvailable(0));
}

} // namespace
