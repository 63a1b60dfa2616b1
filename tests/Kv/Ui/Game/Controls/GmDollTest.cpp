// The doll's camera maths, checked against values worked by hand.
#include "Kv/Ui/Game/Controls/GmDoll.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Compares component by component, so a failure shows which coordinate is off, with the case's
// name behind it.
void ExpectNear3(const Coord3f& got, const Coord3f& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

} // namespace

// The cross product is w x a, not a x w, so a positive turn runs clockwise when seen from the tip
// of the axis. That sign decides the quarter-turn rows: y about x ends at -z.
TEST(GmDollMaths, RotateAroundAxis) {
    const float half = 1.5707964f, pi = 3.1415927f;
    const struct {
        Coord3f w, a;
        float t;
        Coord3f want;
        const char* what;
    } cases[] = {
        // w cos t + (w x a) sin t: x turned about z by a quarter goes to -y.
        {{1, 0, 0}, {0, 0, 1}, half, {0, -1, 0}, "x about z, quarter"},
        {{1, 0, 0}, {0, 0, 1}, pi, {-1, 0, 0}, "x about z, half"},
        {{0, 1, 0}, {0, 0, 1}, half, {1, 0, 0}, "y about z, quarter"},
        // The part along the axis stays: a (a . w)(1 - cos t).
        {{1, 0, 1}, {0, 0, 1}, half, {0, -1, 1}, "with an axial part"},
        {{0, 0, 2}, {0, 0, 1}, 0.7f, {0, 0, 2}, "along the axis"},
        {{0, 1, 0}, {1, 0, 0}, half, {0, 0, -1}, "y about x, quarter"},
        {{3, 4, 5}, {0, 1, 0}, 0.0f, {3, 4, 5}, "no turn"},
    };
    for (const auto& c : cases)
        ExpectNear3(GmDollRotateAroundAxis(c.w, c.a, c.t), c.want, c.what);
}

TEST(GmDollMaths, LightDirectionsFollowTheCamera) {
    // Yaw pi/2 looks along (0, -1, 0). Light 0 turns by a about -z to (sin a, -cos a, 0),
    // then by b about the side axis (cos a, sin a, 0), which lifts it to z = sin b.
    ExpectNear3(GmDollLightDirection(GmDollGetLight(0), 1.5707964f),
                {0.2194655f, -0.8458415f, 0.4861966f}, "light 0");
    // Light 1 has no turns: the view direction itself.
    ExpectNear3(GmDollLightDirection(GmDollGetLight(1), 1.5707964f), {0, -1, 0}, "light 1");
    // The view direction is (-cos yaw, -sin yaw, 0), which is (-1, 0, 0) at yaw 0 and (0, -1, 0)
    // at a quarter turn.
    ExpectNear3(GmDollLightDirection(GmDollGetLight(1), 0.0f), {-1, 0, 0}, "light 1, yaw 0");
    EXPECT_EQ(GmDollGetLight(0).color, 0xFFD1A486u);
    EXPECT_EQ(GmDollGetLight(1).color, 0xFF7DCDFFu);
}

TEST(GmDollMaths, OrbitEye) {
    // Height is counted downwards in z, so -34 is 34 above the feet, and moving the eye up makes
    // its z smaller.
    const Coord3f aim = {0, 0, -34};
    // Yaw 0 looks along -x, so the eye stands on +x: 110 x cos 7 degrees out and
    // 110 x sin 7 degrees up (-z) when zoomed out; 110 out at the eye offset zoomed in.
    ExpectNear3(GmDollEye(aim, 0.0f, 0.0f, -27.7f), {109.180075f, 0, -47.405627f}, "zoom 0");
    ExpectNear3(GmDollEye(aim, 0.0f, 1.0f, -27.7f), {110.0f, 0, -61.7f}, "zoom 1");
    // The eye moves in a straight line between the two ends: halfway, z is (-47.405627 - 61.7) / 2
    // = -54.5528.
    ExpectNear3(GmDollEye(aim, 0.0f, 0.5f, -27.7f), {109.590038f, 0, -54.5528135f}, "zoom 0.5");
    // A quarter turn puts the eye on +y: 2 + 110 = 112, and with no eye offset z stays at the
    // aim's 3.
    ExpectNear3(GmDollEye({1, 2, 3}, 1.5707964f, 1.0f, 0.0f), {1, 112, 3}, "yaw pi/2");
}

TEST(GmDollMaths, ZoomFiveNotchesAndClamp) {
    // A wheel notch is 120 units. GmDollZoomStep moves the zoom by twice this value, so one notch
    // gives 0.24.
    const float notch = 120 * 0.001f;
    const GmDollView& view = GmDollGetView(0);
    const Coord3f viewAim = {0, 0, -10};
    GmDollZoom z = GmDollZoomStep(0.0f, notch, view.fov, viewAim, false);
    EXPECT_NEAR(z.zoom, 0.24f, 1e-6f);
    // The angle runs linearly from the whole body's to the view's: 0.907571 + 0.24 x (0.22 -
    // 0.907571) = 0.742554. The aim does the same from -40.12 to -10, which gives -32.8912.
    EXPECT_NEAR(z.fov, 0.74255416f, 1e-6f);
    ExpectNear3(z.aim, {0, 0, -32.8912f}, "one notch");
    // Starts at 1 because one notch is already taken; three more reach 0.96. The fifth would make
    // 1.2 and is cut to exactly 1.
    for (int i = 1; i < 4; ++i)
        z = GmDollZoomStep(z.zoom, notch, view.fov, viewAim, false);
    EXPECT_NEAR(z.zoom, 0.96f, 1e-6f);
    z = GmDollZoomStep(z.zoom, notch, view.fov, viewAim, false);
    EXPECT_EQ(z.zoom, 1.0f);
    EXPECT_NEAR(z.fov, 0.22f, 1e-6f);
    ExpectNear3(z.aim, viewAim, "five notches");
    // 0.1 - 0.24 falls below zero and is cut to 0, which brings back the whole-body angle and aim
    // whatever the view is.
    z = GmDollZoomStep(0.1f, -notch, view.fov, viewAim, false);
    EXPECT_EQ(z.zoom, 0.0f);
    EXPECT_NEAR(z.fov, GM_DOLL_FOV_WHOLE, 1e-6f);
    ExpectNear3(z.aim, {0, 0, -40.12f}, "out past the whole body");
    // The fitted model's whole-body aim is 34 high.
    ExpectNear3(GmDollZoomStep(0.5f, 0.0f, 0.5f, {2, 4, 0}, true).aim, {1, 2, -17}, "fitted");
}

TEST(GmDollMaths, ViewTableAndFittedFov) {
    EXPECT_EQ(GmDollGetView(0).linkKey, 0x8EBFu);
    EXPECT_EQ(GmDollGetView(1).facing, 1u);
    // An infinite angle in the table goes with the fitted view, whose real angle is computed from
    // the model's size, as ViewsAimAtLinkPointsAndCameraPoints shows.
    EXPECT_TRUE(std::isinf(GmDollGetView(3).fov));
    EXPECT_EQ(GmDollGetView(5).eyeOffset, -27.7f);
    EXPECT_EQ(GmDollGetView(6).linkKey, 0x2483CCu);
    EXPECT_EQ(GmDollGetView(13).linkKey, 0x0932B878u);
    EXPECT_EQ(GmDollGetView(13).fov, 0.25f);
    for (uint32_t v = 0; v < GM_DOLL_VIEW_COUNT; ++v)
        EXPECT_EQ(GmDollGetView(v).facing, v == 1 ? 1u : 0u) << v;
    // 2 atan(20 / 110) = 0.3597, where 110 is the distance of the camera from its aim.
    EXPECT_NEAR(GmDollFittedFov(20.0f), 0.35970700f, 1e-6f);
    // 2 atan(9 / 110) is 9.35 degrees: raised to 10.
    EXPECT_EQ(GmDollFittedFov(9.0f), GM_DOLL_FOV_MIN);
}

// The goal is atan2(-dirY, -dirX), since the camera looks back at the doll. A whole turn is then
// added or taken so that the goal lies within pi of the wrapped yaw and the doll turns the short
// way.
TEST(GmDollMaths, FacingYawStaysWithinHalfATurn) {
    const struct {
        float yaw, dirX, dirY, wrapped, goal;
    } cases[] = {
        {7.0f, 0.0f, 1.0f, 0.7168147f, -1.5707964f}, // wrapped; 2.29 apart: kept
        {2.5f, 1.0f, 0.1f, 2.5f, 3.2412613f},        // -3.04 is 5.54 away: a turn up
        {-2.5f, 1.0f, -0.1f, -2.5f, -3.2412613f},    // and a turn down
        {0.0f, -1.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        // In the first row, 7 - 2 pi = 0.7168 is the wrapped yaw and the goal -pi/2 is 2.29 away,
        // so it stays. In the second, -3.0419 + 2 pi = 3.2413.
        const GmDollFacing f = GmDollFaceDirection(c.yaw, c.dirX, c.dirY);
        EXPECT_NEAR(f.yaw, c.wrapped, 1e-5f) << c.yaw;
        EXPECT_NEAR(f.goal, c.goal, 1e-5f) << c.yaw;
    }
}

// The doll frame: its messages and state, on the recording back end with models built
// from model-file records and the composite layer's calls recorded.
#include "Kv/Ui/UiCtlTest.h"
#include "../../../../Engine/Model/MdlTestRecords.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Ui/UiCharModel.h"

#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"

#include <string>
#include <vector>

// A link point of the head (views 0, 1, 9, 10) and of the chest (views 2..5, 11).
constexpr uint32_t kGmDollHead = 0x8EBF, kGmDollChest = 0x9A20;

// One recorded call that puts items on a model. The items are copied, because the doll's own array
// may change before the test looks at them.
struct GmDollTestSlotCall {
    HComposite composite;
    HModel model;
    std::vector<uint32_t> items;
    uint32_t slot, flags;
};

// Both the script and the log of the fake composite layer: a test sets the answers here and reads
// back what the doll asked for.
struct GmDollTestFake {
    std::vector<std::string> calls;
    std::vector<GmDollTestSlotCall> slots;
    uint32_t createFlags = 0, resolution = 0, appearance = 0;
    // When false, the composite refuses a new look, and the doll has to build another one.
    bool appearanceOk = true;
    bool modelValid = true;
    bool cameraPoint = false;
    Coord3f point = {};
    float pointScale = 0;
    // Creating and duplicating count up, closing counts down; TearDown expects zero after the
    // dolls are destroyed.
    int live = 0; // composite references held
    // Source of made-up player handles, 0x10 apart and starting at 0x1010. They are compared but
    // never followed.
    uintptr_t next = 0x1000;
    CModelSkel* skel = nullptr;
    CModelGeom* geom = nullptr;
    // The one item that the validity call turns down. Left at 0, that is item 0.
    uint32_t invalidItem = 0;
};
namespace {

// The running test's fake. The call table holds functions without captures, so they reach it
// through this pointer, which must be set for as long as a doll may call them.
GmDollTestFake* g_doll;

// Builds a new model on each call from the skeleton and geometry that the fixture cached, so the
// doll gets a real model that can be posed and drawn.
HModel DollFakeModel() {
    HModel model = ModelCreateFromRecords(g_doll->skel, g_doll->geom, 0, {0, 0, 0});
    if (!g_doll->modelValid) // its files still downloading
        ModelGet(model)->m_flags &= ~uint32_t(MODEL_INSTANCE_FLAG_VALID);
    return model;
}

// The entries are matched to GmDollCalls by position alone, so a call added or moved there needs
// the same change here.
const GmDollCalls s_dollFakeCalls = {
    [](uint32_t createFlags, uint32_t resolution, uint32_t appearance, const Coord3f*,
       HModel* model, float* scale) -> HCompositePlayer {
        g_doll->calls.push_back("create");
        g_doll->createFlags = createFlags;
        g_doll->resolution = resolution;
        g_doll->appearance = appearance;
        *model = DollFakeModel();
        *scale = 1;
        // A new player starts with one reference, held by the doll that asked for it.
        ++g_doll->live;
        return reinterpret_cast<HCompositePlayer>(g_doll->next += 0x10);
    },
    [](HCompositePlayer, uint32_t appearance, float*) {
        g_doll->calls.push_back("appearance " + std::to_string(appearance));
        return g_doll->appearanceOk;
    },
    [](HCompositePlayer, uint32_t id, uint32_t color, uint32_t dyeMix) {
        g_doll->calls.push_back("item " + std::to_string(id) + " " + std::to_string(color) + " " +
                                std::to_string(dyeMix));
    },
    [](HCompositePlayer, uint32_t setBase, uint32_t clearBase, uint32_t setItem,
       uint32_t clearItem) {
        g_doll->calls.push_back("masks " + std::to_string(setBase) + " " +
                                std::to_string(clearBase) + " " + std::to_string(setItem) + " " +
                                std::to_string(clearItem));
    },
    [](HCompositePlayer, const GuildCliTabard* tabard, uint32_t team) {
        g_doll->calls.push_back("tabard " + std::to_string(tabard->word[0]) + " " +
                                std::to_string(team));
    },
    [](HCompositePlayer, uint32_t team) {
        g_doll->calls.push_back("team " + std::to_string(team));
    },
    [](HCompositePlayer) { g_doll->calls.push_back("own colours"); },
    [](HComposite composite, HModel model, const uint32_t* items, const uint32_t*, uint32_t slot,
       uint32_t flags) {
        g_doll->slots.push_back(
            {composite, model, std::vector<uint32_t>(items, items + GM_DOLL_SLOTS), slot, flags});
    },
    [](HComposite composite) {
        // A duplicate is the same handle with one more reference, which lets the tests compare the
        // doll's two composite handles directly.
        ++g_doll->live;
        return composite;
    },
    [](HComposite) { --g_doll->live; },
    [](HComposite) { return DollFakeModel(); },
    [](uint32_t item) { return item != g_doll->invalidItem; },
    [](HModel, uint32_t kind, Coord3f* point, float* scale) {
        // The doll is expected to ask for kind 2 alone. The point and the scale are written even
        // when the answer is false.
        EXPECT_EQ(kind, 2u);
        *point = g_doll->point;
        *scale = g_doll->pointScale;
        return g_doll->cameraPoint;
    },
};

} // namespace

// Runs real doll frames on the recording device, with only the composite layer replaced. The dolls
// that Make creates are remembered and destroyed in TearDown.
class GmDollTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(0);
        ModelSetKeepUnused(1);
        ModelViewSet(0, 0, 0, 0, 1, 0);
        // Has to precede the first doll, because the fake calls go through this pointer.
        g_doll = &m_fake;
        // A head 60 above the feet looking along +x, a chest at 45, and a body cylinder
        // of height 80 from -80 (slot 1: the kind the views measure).
        MdlTestSkeleton skeleton;
        skeleton.attachPoints = {MdlFileAttachPoint{kGmDollHead, 0, 0, -60, 0, 0},
                                 MdlFileAttachPoint{kGmDollChest, 0, 0, -45, 0, 0}};
        skeleton.nodes[0].entry.flags = 2u << 8; // the root poses both points
        skeleton.cylinders = {MdlFileCylinder{0, 10, 90, -90}, MdlFileCylinder{1, 10, 80, -80}};
        MdlTestRecords r = MdlTestCacheRecords(u"doll", MdlTestGeometry{}, skeleton);
        ASSERT_EQ(r.geomResult, 0u);
        ASSERT_EQ(r.skelResult, 0u);
        m_fake.skel = r.skel;
        m_fake.geom = r.geom;
        GmDollTestSetCalls(&s_dollFakeCalls);
    }
    // The order matters: the dolls let go of their composites through the fake calls, so they are
    // destroyed first, the count is checked next, and only then do the table and g_doll go.
    void TearDown() override {
        for (FrameId id : m_dolls)
            FrameDestroy(id);
        EXPECT_EQ(m_fake.live, 0) << "composite references left";
        GmDollTestSetCalls(nullptr);
        g_doll = nullptr;
        ModelSetKeepUnused(0);
        ModelShutdown();
        MdlCacheFlush();
        SndShutdown();
        UiCtlTest::TearDown();
    }
    FrameId Make(uint32_t style = 0) {
        const FrameId id = FrameCreate(0, style, 0, GmDollProc, nullptr, nullptr);
        FrameSetRect(id, {0, 0}, {200, 300});
        Update();
        m_dolls.push_back(id);
        return id;
    }
    // Returns the doll's live state, not a copy: a reference taken once shows the effect of later
    // messages, and it must not be used after the frame is destroyed.
    static const GmDoll& D(FrameId id) { return *GmDollTestGet(id); }
    static void Send(FrameId id, uint32_t msg, const void* param) {
        FrameSendMessage(id, msg, param, nullptr);
    }
    // For messages whose value is carried in the parameter pointer itself; Send is for those that
    // point at a struct or a float.
    static void SendValue(FrameId id, uint32_t msg, uintptr_t value) {
        FrameSendMessage(id, msg, reinterpret_cast<const void*>(value), nullptr);
    }
    // Hands the draw message straight to the frame's classes, so a test chooses the exact time
    // step, then flushes the device so that a failing command shows up here.
    void Draw(FrameId id, float seconds) {
        FrameDrawMsg msg{{0, 0, 1, 1}, seconds};
        FrameMsgSendToClasses(F(id), FRAME_MSG_DRAW, &msg, nullptr);
        ASSERT_TRUE(GrDeviceFlush(m_device));
    }
    static void Wheel(FrameId id, int32_t delta) {
        FrameMouseMsg mouse{delta, 0, 0.5f, 0.5f, 1, 0, 0};
        FrameMsgSendToClasses(F(id), FRAME_MSG_MOUSE_WHEEL, &mouse, nullptr);
    }
    static void Style(FrameId id, uint32_t steering, uint32_t view) {
        const GmDollStyleMsg msg = {steering, 0, view, 0};
        Send(id, DOLL_MSG_SET_STYLE, &msg);
    }
    // With immediate set, the springs' values jump to the view at once; without it only the
    // targets change and the draws move the values there.
    static void View(FrameId id, uint32_t view, uint32_t immediate) {
        const GmDollViewMsg msg = {view, immediate};
        Send(id, DOLL_MSG_SET_VIEW, &msg);
    }
    static void Slot(FrameId id, uint32_t slot, uint32_t item, uint32_t dye) {
        const GmDollSlotMsg msg = {slot, item, 0, dye};
        Send(id, DOLL_MSG_SET_SLOT, &msg);
    }

    GmDollTestFake m_fake;
    std::vector<FrameId> m_dolls;
};

// 14 stands for the whole-body orbit in viewKind, and in deferredView for no view waiting. Value
// and target start equal, so the springs are at rest.
TEST_F(GmDollTest, CreateStartsWithTheWholeBodyOrbit) {
    const FrameId id = Make();
    const GmDoll& d = D(id);
    EXPECT_EQ(d.frame, id);
    EXPECT_EQ(d.aim.smoothTime, 0.25f);
    EXPECT_EQ(d.aim.value.z, -34.0f);
    EXPECT_EQ(d.aim.target.z, -34.0f);
    EXPECT_EQ(d.fov.smoothTime, 0.25f);
    EXPECT_FLOAT_EQ(d.fov.value, 0.907571f);
    EXPECT_EQ(d.zoom.smoothTime, 0.5f);
    EXPECT_EQ(d.yaw.value, 1.5707964f);
    EXPECT_EQ(d.yaw.target, 1.5707964f);
    EXPECT_EQ(d.viewKind, 14u);
    EXPECT_EQ(d.deferredView, 14u);
    EXPECT_EQ(d.steering, 1u);
    EXPECT_FALSE(d.background);
    EXPECT_FALSE(d.compositeBasic);
    EXPECT_FALSE(d.model);
    ASSERT_TRUE(d.zone);
    EXPECT_TRUE(d.lights[0] && d.lights[1]);
    EXPECT_EQ(F(id)->mouse.m_mask, 21u);
    EXPECT_TRUE(FrameTestStyles(id, FRAME_STYLE_NORMALIZED_MOUSE));
    EXPECT_TRUE(m_fake.calls.empty()) << "the composite waits for a message that needs it";

    const FrameId withBackground = Make(DOLL_STYLE_BACKGROUND);
    const GmDollBackground* bg = D(withBackground).background;
    ASSERT_TRUE(bg);
    EXPECT_EQ(bg->smoothTime, 0.25f);
    EXPECT_EQ(bg->alpha, 1.0f);
    EXPECT_EQ(bg->twoTexture, 0u);
    EXPECT_TRUE(bg->cylinder);
}

// The composite comes with the first message that needs it. The style picks the create flags and
// the resolution, and an appearance of 0 is replaced by a default with profession 1.
TEST_F(GmDollTest, PlayerCompositeIsBuiltOnFirstNeedAndDressed) {
    struct Case {
        uint32_t style, appearance;
        uint32_t flags, resolution;
    } cases[] = {
        {0, 0x1234, 6, 0},
        {DOLL_STYLE_PLAYER_KIND_7 | DOLL_STYLE_PLAYER_FLAG, 0x1234, 7, 1},
        {DOLL_STYLE_PLAYER_FLAG, 0, 6, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        m_fake.calls.clear();
        m_fake.slots.clear();
        const FrameId id = Make(c.style);
        SendValue(id, DOLL_MSG_SET_APPEARANCE, c.appearance);
        ASSERT_FALSE(m_fake.calls.empty());
        EXPECT_EQ(m_fake.calls[0], "create");
        EXPECT_EQ(m_fake.createFlags, c.flags);
        EXPECT_EQ(m_fake.resolution, c.resolution);
        EXPECT_EQ(m_fake.appearance,
                  c.appearance ? c.appearance : CharCliAppearanceEncode(CHAR_APPEARANCE_PROFESSION, 1));
        // Own colours, no parts mask, then every slot and slot 0 again as the closing call.
        EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"create", "own colours"}));
        // Nine slots and the closing call make ten. The closing call names slot 0 again but
        // carries flag 2.
        ASSERT_EQ(m_fake.slots.size(), 10u);
        for (uint32_t i = 0; i < 9; ++i) {
            EXPECT_EQ(m_fake.slots[i].slot, i);
            EXPECT_EQ(m_fake.slots[i].flags, 0u);
        }
        EXPECT_EQ(m_fake.slots[9].slot, 0u);
        EXPECT_EQ(m_fake.slots[9].flags, 2u);
        const GmDoll& d = D(id);
        EXPECT_TRUE(d.compositePlayer);
        EXPECT_EQ(d.compositeBasic, d.compositePlayer); // a duplicate of the player composite
        EXPECT_EQ(m_fake.slots[0].composite, d.compositeBasic);
        EXPECT_EQ(m_fake.slots[0].model, d.model);
        // The dolls of earlier cases are still alive, and each holds a player and its duplicate:
        // 2, 4, then 6 references.
        EXPECT_EQ(m_fake.live, 2 * int(&c - cases + 1));
    }
}

TEST_F(GmDollTest, MessagesBuildThePlayerAndApplyTheirValues) {
    const FrameId id = Make();
    // The parts are stored before the player is built, so the build applies them once and the
    // message itself again. 4294967290 is ~5: the bits to clear are those not set.
    SendValue(id, DOLL_MSG_SET_PARTS, 0x5);
    EXPECT_EQ(m_fake.calls, (std::vector<std::string>{"create", "own colours", "masks 5 4294967290 5 4294967290",
                                                      "masks 5 4294967290 5 4294967290"}));
    m_fake.calls.clear();
    SendValue(id, DOLL_MSG_SET_TEAM_COLOR, 3);
    SendValue(id, DOLL_MSG_SET_TEAM_COLOR, 3); // unchanged: nothing
    GuildCliTabard tabard = {{77}};
    Send(id, DOLL_MSG_SET_COLORS, &tabard);
    // Changed after sending, so the 77 in the later tabard call can only come from the doll's
    // copy.
    tabard.word[0] = 1; // the doll keeps its own copy
    const GmDollFlagsMsg plain = {DOLL_FLAG_PLAIN_COLORS, DOLL_FLAG_PLAIN_COLORS};
    Send(id, DOLL_MSG_SET_FLAGS, &plain);
    Send(id, DOLL_MSG_SET_FLAGS, &plain); // unchanged: nothing
    const GmDollFlagsMsg coloured = {DOLL_FLAG_PLAIN_COLORS, 0};
    Send(id, DOLL_MSG_SET_FLAGS, &coloured);
    // Without colours of its own the doll falls back to the team colour, hence a second "team 3".
    Send(id, DOLL_MSG_SET_COLORS, nullptr);
    // Composite items are taken up to 3802; 3803 is the first id that is ignored and leaves no
    // call.
    const GmDollCompositeItemMsg below = {3802, 0, 9, 4}, limit = {3803, 0, 9, 4};
    Send(id, DOLL_MSG_SET_COMPOSITE_ITEM, &below);
    Send(id, DOLL_MSG_SET_COMPOSITE_ITEM, &limit);
    EXPECT_EQ(m_fake.calls,
              (std::vector<std::string>{"team 3", "tabard 77 3", "own colours", "tabard 77 3",
                                        "team 3", "item 3802 9 4"}));
    EXPECT_FALSE(D(id).colors);
}

TEST_F(GmDollTest, HideFlagsEmptyTheirSlotAndGiveItBack) {
    const FrameId id = Make();
    SendValue(id, DOLL_MSG_SET_APPEARANCE, 0x1234);
    Slot(id, 4, 501, 7);
    m_fake.slots.clear();
    const struct {
        uint32_t mask, values, slot, flags;
    } steps[] = {{DOLL_FLAG_HIDE_SLOT_4, DOLL_FLAG_HIDE_SLOT_4, 4, UI_CHAR_SLOT_EMPTY_4},
                 {DOLL_FLAG_HIDE_SLOT_4, 0, 4, 0},
                 {DOLL_FLAG_HIDE_SLOT_7, DOLL_FLAG_HIDE_SLOT_7, 7, UI_CHAR_SLOT_EMPTY_7},
                 {DOLL_FLAG_HIDE_SLOT_8 | DOLL_FLAG_HIDE_SLOT_7, DOLL_FLAG_HIDE_SLOT_8, 7,
                  UI_CHAR_SLOT_EMPTY_8}};
    // The mask says which flags a message may change and the values say to what. The last step
    // clears the flag for slot 7 and sets the one for slot 8, and slot 7 is then sent with the
    // empty flag of 8.
    for (const auto& s : steps) {
        const GmDollFlagsMsg msg = {s.mask, s.values};
        Send(id, DOLL_MSG_SET_FLAGS, &msg);
        ASSERT_FALSE(m_fake.slots.empty());
        EXPECT_EQ(m_fake.slots[0].slot, s.slot);
        EXPECT_EQ(m_fake.slots[0].flags, s.flags);
        EXPECT_EQ(m_fake.slots[0].items[4], 501u) << "the stored item stays";
        m_fake.slots.clear();
    }
    EXPECT_EQ(D(id).flags, DOLL_FLAG_HIDE_SLOT_8);
    // Hiding touches neither the stored item nor its dye, so clearing the flag brings both back
    // without another slot message.
    EXPECT_EQ(D(id).slotDyes[4], 7u);
}

TEST_F(GmDollTest, LockedSlotsIgnoreSlotMessagesAndInvalidItemsShowEmpty) {
    const FrameId locked = Make(DOLL_STYLE_SLOTS_LOCKED);
    Slot(locked, 2, 600, 1);
    EXPECT_EQ(D(locked).slotItems[2], 0u);

    const FrameId id = Make();
    m_fake.invalidItem = 666;
    // Both items are still waiting when the appearance message builds the player. By then 666 has
    // become 0, in the doll's own store and in the array passed on, while 700 goes through.
    Slot(id, 3, 666, 0); // no composite yet: only stored
    Slot(id, 5, 700, 0);
    EXPECT_TRUE(m_fake.slots.empty());
    SendValue(id, DOLL_MSG_SET_APPEARANCE, 0x1234);
    EXPECT_EQ(D(id).slotItems[3], 0u);
    ASSERT_EQ(m_fake.slots.size(), 10u);
    EXPECT_EQ(m_fake.slots[9].items[3], 0u);
    EXPECT_EQ(m_fake.slots[9].items[5], 700u);
}

TEST_F(GmDollTest, OutsideCompositeKeepsOnlyTheHandsAndStoresPlayerValues) {
    const FrameId id = Make();
    for (uint32_t slot = 0; slot < 9; ++slot)
        Slot(id, slot, 100 + slot, 0);
    HComposite outside = reinterpret_cast<HComposite>(uintptr_t(0x9000));
    // The message points at a composite handle, which the doll uses in place of a player of its
    // own. Slots 0 and 1 are still passed on, and the other seven go as 0 although their items
    // were sent before.
    Send(id, DOLL_MSG_SET_COMPOSITE, &outside);
    const GmDoll& d = D(id);
    EXPECT_EQ(d.compositeBasic, outside);
    EXPECT_FALSE(d.compositePlayer);
    ASSERT_TRUE(d.model);
    ASSERT_EQ(m_fake.slots.size(), 10u);
    EXPECT_EQ(m_fake.slots[0].items,
              (std::vector<uint32_t>{100, 101, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(m_fake.slots[0].composite, outside);
    // Player values are only stored.
    m_fake.calls.clear();
    // With an outside composite there is no player to change, so these three values wait in the
    // doll until it builds one.
    SendValue(id, DOLL_MSG_SET_APPEARANCE, 0x4321);
    SendValue(id, DOLL_MSG_SET_PARTS, 3);
    SendValue(id, DOLL_MSG_SET_TEAM_COLOR, 2);
    EXPECT_TRUE(m_fake.calls.empty());
    EXPECT_EQ(d.appearance, 0x4321u);
    // Without a handle the doll makes its own player again, with the stored values.
    Send(id, DOLL_MSG_SET_COMPOSITE, nullptr);
    EXPECT_TRUE(d.compositePlayer);
    EXPECT_EQ(m_fake.appearance, 0x4321u);
    // The stored team colour takes the place of "own colours", and the masks come once, from the
    // build alone. 4294967292 is ~3.
    EXPECT_EQ(m_fake.calls,
              (std::vector<std::string>{"create", "team 2", "masks 3 4294967292 3 4294967292"}));
    // An item composite marks the doll; close-up views then use 10 degrees.
    Send(id, DOLL_MSG_SET_ITEM_COMPOSITE, &outside);
    EXPECT_EQ(d.itemComposite, 1u);
    Style(id, 1, 0);
    View(id, 0, 1);
    // 10 degrees in radians, narrower than the 0.22 that view 0 has in the table.
    EXPECT_FLOAT_EQ(d.fov.value, 0.17453294f);
}

TEST_F(GmDollTest, OpacityAndBackgroundColour) {
    const FrameId id = Make(DOLL_STYLE_BACKGROUND);
    SendValue(id, DOLL_MSG_SET_APPEARANCE, 0x1234);
    const float half = 0.5f;
    Send(id, DOLL_MSG_SET_OPACITY, &half);
    // 0.5 x 255 = 127.5, cut down to 127. The background keeps the same opacity as a float.
    EXPECT_EQ(ModelGet(D(id).model)->m_opacity, 127u);
    EXPECT_EQ(D(id).background->alpha, 0.5f);

    const GmDollBackgroundMsg later = {200, 10, 20, 30, 0};
    Send(id, DOLL_MSG_SET_BACKGROUND, &later);
    const GmDollBackground& bg = *D(id).background;
    // With 0 in the last field the colour is only a goal for the draws to approach; the message
    // below sends 1 there and the colour jumps.
    EXPECT_EQ(bg.goal[0], 200.0f);
    EXPECT_EQ(bg.goal[3], 30.0f);
    EXPECT_EQ(bg.color[0], 0.0f);
    // One draw of 0.25 s: x = 2, decay 1 / (1 + 2 + 2 + 4/3) = 3/19; from rest the colour
    // covers 1 - (1 + x) decay = 10/19 of the way.
    Draw(id, 0.25f);
    EXPECT_NEAR(bg.color[0], 200.0f * 10.0f / 19.0f, 1e-3f);
    // The phase advances by 0.1 per second of drawing: 0.25 x 0.1.
    EXPECT_NEAR(bg.phase, 0.025f, 1e-6f);
    const GmDollBackgroundMsg now = {255, 1, 2, 3, 1};
    Send(id, DOLL_MSG_SET_BACKGROUND, &now);
    EXPECT_EQ(bg.color[0], 255.0f);
    EXPECT_EQ(bg.color[2], 2.0f);
}

using GmDollDeathTest = GmDollTest;

TEST_F(GmDollDeathTest, BackgroundColourNeedsTheBackgroundStyle) {
    const FrameId id = Make();
    const GmDollBackgroundMsg msg = {255, 0, 0, 0, 1};
    // EXPECT_EXIT runs the send in a child process and looks for the failed condition in its
    // output, so the doll here stays whole for TearDown.
    EXPECT_EXIT(Send(id, DOLL_MSG_SET_BACKGROUND, &msg), testing::ExitedWithCode(1),
                testing::HasSubstr("FrameTestStyles(m_frame, DOLL_STYLE_BACKGROUND)"));
}

TEST_F(GmDollTest, WheelZoomsOnlyInAView) {
    const FrameId id = Make();
    SendValue(id, DOLL_MSG_SET_APPEARANCE, 0x1234);
    Wheel(id, 120);
    EXPECT_EQ(D(id).zoom.value, 0.0f) << "the whole-body orbit does not zoom";
    Style(id, 1, 2);
    // 55 is the 21 of a new doll plus 34, which comes with choosing a view. At the end of the
    // test, 17 and 51 differ by the same 34, both 4 lower without steering.
    EXPECT_EQ(F(id)->mouse.m_mask, 55u);
    // 0.24 per notch, with the fifth cut from 1.2 to 1. Value and target move together, so the
    // wheel bypasses the spring.
    const float want[] = {0.24f, 0.48f, 0.72f, 0.96f, 1.0f};
    for (float w : want) {
        Wheel(id, 120);
        EXPECT_FLOAT_EQ(D(id).zoom.value, w);
        EXPECT_FLOAT_EQ(D(id).zoom.target, w);
    }
    // Fully in: the chest's close-up, 45 - (-9.5)... the point less the row's offset.
    EXPECT_FLOAT_EQ(D(id).fov.value, 0.53f);
    // Two notches back: 1 - 2 x 0.24 = 0.52.
    Wheel(id, -240);
    EXPECT_FLOAT_EQ(D(id).zoom.value, 0.52f);
    // fov = 0.52 x (0.53 - 0.90757126) + 0.90757126
    EXPECT_NEAR(D(id).fov.value, 0.71123421f, 1e-6f);
    Style(id, 0, 14);
    EXPECT_EQ(F(id)->mouse.m_mask, 17u);
    Style(id, 0, 3);
    EXPECT_EQ(F(id)->mouse.m_mask, 51u);
}

TEST_F(GmDollTest, ViewBeforeTheModelIsReadyWaitsForTheFirstPosedDraw) {
    // The model exists but does not count as loaded, so its link points cannot be read yet and a
    // view has nothing to aim at.
    m_fake.modelValid = false;
    const FrameId id = Make();
    SendValue(id, DOLL_MSG_SET_APPEARANCE, 0x1234);
    Style(id, 1, 2);
    View(id, 2, 1);
    EXPECT_EQ(D(id).deferredView, 2u);
    EXPECT_EQ(D(id).appliedView, 14u);
    ModelGet(D(id).model)->m_flags |= MODEL_INSTANCE_FLAG_VALID; // the download arrives
    // The first draw poses the model; the next finds it posed.
    Draw(id, 0.0f);
    EXPECT_TRUE(ModelIsPosed(D(id).model));
    EXPECT_EQ(D(id).ready, 0u);
    EXPECT_EQ(D(id).deferredView, 2u);
    Draw(id, 0.0f);
    // The check for a posed model comes before the posing within a draw, which is why it takes a
    // second draw to apply the waiting view.
    EXPECT_EQ(D(id).ready, 1u);
    EXPECT_EQ(D(id).deferredView, 14u);
    EXPECT_EQ(D(id).appliedView, 2u);
    // Both draws took no time and so moved no spring: the zoom and the angle were set at once. The
    // zoom is 1 because view 2 is also the one chosen by the style message.
    EXPECT_EQ(D(id).zoom.value, 1.0f);
    EXPECT_FLOAT_EQ(D(id).fov.value, 0.53f);
}

TEST_F(GmDollTest, ViewsAimAtLinkPointsAndCameraPoints) {
    const FrameId id = Make();
    SendValue(id, DOLL_MSG_SET_APPEARANCE, 0x1234);
    const GmDoll& d = D(id);
    // Another view over the orbit: goals at the point, zoom 0.
    View(id, 0, 1);
    EXPECT_EQ(d.zoom.value, 0.0f);
    // The head's z less the table offset of view 0: -60 - 8.7 = -68.7.
    EXPECT_FLOAT_EQ(d.aim.value.z, -60.0f - 8.7f);
    EXPECT_FLOAT_EQ(d.fov.value, 0.22f);
    // Fitted (view 3), no camera point: g = 0.7 |1 x (-80 + 80) + -45| = 31.5.
    View(id, 3, 1);
    EXPECT_NEAR(d.fov.value, 2.0f * std::atan2(31.5f, 110.0f), 1e-6f);
    EXPECT_FLOAT_EQ(d.aim.value.z, -45.0f - 0.1f);
    // With a camera point, its aim and g = model scale x point scale.
    m_fake.cameraPoint = true;
    m_fake.point = {1, 2, -50};
    m_fake.pointScale = 4;
    View(id, 3, 1);
    EXPECT_EQ(d.aim.value.z, -50.0f);
    EXPECT_EQ(d.aim.value.x, 1.0f);
    // 2 atan(4 / 110) is about 0.073, below the minimum of 10 degrees, so the minimum is what the
    // doll uses.
    EXPECT_NEAR(d.fov.value, std::max(2.0f * std::atan2(4.0f, 110.0f), 0.17453294f), 1e-6f);
    m_fake.cameraPoint = false;
    // View 5 stores its eye offset; view 6 over another view keeps the goals.
    View(id, 5, 1);
    EXPECT_EQ(d.eyeOffset, -27.7f);
    Style(id, 1, 2);
    View(id, 2, 1);
    EXPECT_EQ(d.zoom.value, 1.0f);
    // A copy, because d is live and the next view could change the target.
    const Coord3f aim = d.aim.target;
    View(id, 6, 1);
    EXPECT_EQ(d.appliedView, 6u);
    EXPECT_EQ(d.aim.target.z, aim.z);
    EXPECT_EQ(d.zoom.target, 0.0f) << "a zoom goal above 0.9 starts again from 0";
}

TEST_F(GmDollTest, FacingViewTurnsToTheLinkPoint) {
    const FrameId id = Make();
    SendValue(id, DOLL_MSG_SET_APPEARANCE, 0x1234);
    // The head's direction is the default (0, 1, 0) while unposed; posed points carry
    // their own: face (1, 0): the goal is atan2(-0, -1) = pi, within half a turn of pi/2.
    Draw(id, 0.0f);
    // Written after the draw has posed the model, since posing fills in the point's direction and
    // would replace a value set earlier.
    CModel* ptr = ModelGet(D(id).model);
    ptr->m_actionPoints->points[0].direction = {1, 0, 0};
    View(id, 1, 1);
    // From a yaw of pi/2 the half turn ends at pi whichever sign atan2 gives it: -pi would be 3
    // pi/2 away and gets a whole turn added.
    EXPECT_FLOAT_EQ(D(id).yaw.target, 3.1415927f);
    EXPECT_FLOAT_EQ(D(id).yaw.value, 3.1415927f);
}

TEST_F(GmDollTest, DrawMovesTheSpringsAndDrawsTheModel) {
    const FrameId id = Make();
    Draw(id, 0.1f); // no model: nothing
    EXPECT_EQ(D(id).aim.value.z, -34.0f);
    SendValue(id, DOLL_MSG_SET_APPEARANCE, 0x1234);
    View(id, 0, 0);
    const GmDoll& d = D(id);
    // The view was sent without the immediate flag, so the target has moved and the value has not.
    EXPECT_FLOAT_EQ(d.aim.target.z, -68.7f);
    EXPECT_EQ(d.aim.value.z, -34.0f);
    m_recorder->Clear();
    Draw(id, 0.25f);
    // x = 2 over 0.25 s: from rest a critically damped spring covers 10/19 of the way.
    EXPECT_NEAR(d.aim.value.z, -34.0f - 34.7f * 10.0f / 19.0f, 1e-3f);
    EXPECT_NEAR(d.fov.value, 0.907571f + (0.22f - 0.907571f) * 10.0f / 19.0f, 1e-5f);
    EXPECT_GE(d.drawList.Count(), 1u);
    // The animation delay holds the model still and counts down.
    const float delay = 0.3f;
    Send(id, DOLL_MSG_SET_DELAY, &delay);
    Draw(id, 0.25f);
    // 0.3 - 0.25 s: the delay runs down by the time of the draw.
    EXPECT_NEAR(d.delay, 0.05f, 1e-6f);
    // Parts -1: the model is not drawn.
    SendValue(id, DOLL_MSG_SET_PARTS, ~uintptr_t(0) & 0xFFFFFFFF);
    Draw(id, 0.1f);
    EXPECT_EQ(d.drawList.Count(), 0u);
}

TEST_F(GmDollTest, BackgroundTakesTheMultiPassMaterialWhereTheDeviceDrawsIt) {
    const struct {
        uint32_t style;
        uint32_t answer;
        uint32_t validations;
        bool plain;
    } cases[] = {
        {DOLL_STYLE_BACKGROUND, DDI_RESULT_OK, 0, true},
        {DOLL_STYLE_BACKGROUND | DOLL_STYLE_MULTI_PASS, DDI_RESULT_OK, 1, false},
        {DOLL_STYLE_BACKGROUND | DOLL_STYLE_MULTI_PASS, DDI_RESULT_UNSUPPORTED, 1, true},
    };
    // Filled by the first case, which does not ask for the multi-pass material. The later cases
    // compare against it, so that row has to stay first.
    const CIGrShader* plainShader = nullptr;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        SCOPED_TRACE(c.answer);
        m_recorder->Clear();
        // Set before the doll is made, because the background's material is validated while the
        // doll is created.
        m_recorder->SetAnswer(DDI_VALIDATE_MATERIAL, c.answer);
        const GmDollBackground* bg = D(Make(c.style)).background;
        ASSERT_TRUE(bg);
        // twoTexture follows the style and not the device's answer: it is 1 in the last case as
        // well, where the device refuses and the plain material is used.
        EXPECT_EQ(bg->twoTexture, c.validations);
        EXPECT_EQ(m_recorder->PacketsOf(DDI_VALIDATE_MATERIAL).size(), c.validations);
        const CIGrModel* model = IGrModelFromHandle(bg->cylinder);
        ASSERT_TRUE(model);
        const CIGrShader* shader = model->m_submodel[0].material->m_shader;
        if (!plainShader)
            plainShader = shader;
        EXPECT_EQ(shader == plainShader, c.plain) << "the plain three-layer material";
    }
}

TEST_F(GmDollTest, MouseTurnsTheYawUnlessFlagged) {
    const FrameId id = Make();
    FrameMouseMsg mouse{5, 0, 100, 0, 1, 0, 0};
    FrameMsgSendToClasses(F(id), FRAME_MSG_MOUSE_DELTA, &mouse, nullptr);
    // 100 units of movement turn the yaw by -0.2, which is 0.002 per unit. Value and target shift
    // together, so the doll follows the mouse without a spring.
    EXPECT_FLOAT_EQ(D(id).yaw.value, 1.5707964f - 0.2f);
    EXPECT_FLOAT_EQ(D(id).yaw.target, 1.5707964f - 0.2f);
    EXPECT_EQ(D(id).zoom.value, 0.0f);
    // With 2 in this field the same movement is ignored, and the yaw keeps the value of the first
    // message.
    mouse.doubleClick = 2;
    FrameMsgSendToClasses(F(id), FRAME_MSG_MOUSE_DELTA, &mouse, nullptr);
    EXPECT_FLOAT_EQ(D(id).yaw.value, 1.5707964f - 0.2f);
}

TEST_F(GmDollTest, AppearanceChangeRebuildsOrReposes) {
    const FrameId id = Make();
    const uint32_t base = CharCliAppearanceEncode(CHAR_APPEARANCE_PROFESSION, 2);
    SendValue(id, DOLL_MSG_SET_APPEARANCE, base);
    m_fake.calls.clear();
    // A composite that refuses the look is made anew.
    m_fake.appearanceOk = false;
    SendValue(id, DOLL_MSG_SET_APPEARANCE, base | CharCliAppearanceEncode(CHAR_APPEARANCE_FACE, 1));
    ASSERT_GE(m_fake.calls.size(), 2u);
    // The refused appearance call comes first, then the new player. Two live references mean that
    // the old player and its duplicate were closed and the new pair took their place.
    EXPECT_EQ(m_fake.calls[1], "create");
    EXPECT_EQ(m_fake.live, 2);
    // Same profession, new height, in a view: re-posed, and the view's values at once.
    m_fake.appearanceOk = true;
    Style(id, 1, 2);
    View(id, 2, 0);
    // The view was sent without the immediate flag and nothing has been drawn, so the aim still
    // stands at the whole body.
    EXPECT_EQ(D(id).aim.value.z, -34.0f);
    SendValue(id, DOLL_MSG_SET_APPEARANCE, base | CharCliAppearanceEncode(CHAR_APPEARANCE_HEIGHT, 3));
    // Nothing has been drawn in this test, so the message itself posed the model. The view needs
    // that, because a new height moves the point it aims at; the chest less its offset is -45 +
    // 9.5 = -35.5.
    EXPECT_TRUE(ModelIsPosed(D(id).model));
    EXPECT_EQ(D(id).zoom.value, 1.0f);
    EXPECT_FLOAT_EQ(D(id).aim.value.z, -45.0f + 9.5f);
    EXPECT_FLOAT_EQ(D(id).fov.value, 0.53f);
}

TEST_F(GmDollTest, LightsFollowTheCameraAndTheMaterialMode) {
    const FrameId id = Make();
    SendValue(id, DOLL_MSG_SET_APPEARANCE, 0x1234);
    FrameMouseMsg mouse{5, 0, -250, 0, 1, 0, 0}; // yaw + 0.5
    FrameMsgSendToClasses(F(id), FRAME_MSG_MOUSE_DELTA, &mouse, nullptr);
    for (const bool alternate : {false, true}) {
        SCOPED_TRACE(alternate);
        // The mode is global to the model code, so it is switched back after the loop to keep
        // later tests unaffected. With it on, the lights have half their strength.
        ModelSetMaterialMode(alternate);
        Draw(id, 0.0f);
        const float k = alternate ? 0.5f : 1.0f;
        const CIGrLight* l0 = IGrLightResolve(D(id).lights[0]);
        const CIGrLight* l1 = IGrLightResolve(D(id).lights[1]);
        // 0xFFD1A486 at 0.347 x 1.5 x k, 0xFF626270 at 1.0 x k (blue, green, red).
        EXPECT_NEAR(l0->m_color[2], 0xD1 / 255.0f * 0.5205f * k, 1e-5f);
        EXPECT_NEAR(l0->m_color[0], 0x86 / 255.0f * 0.5205f * k, 1e-5f);
        EXPECT_NEAR(l0->m_color2[0], 0x70 / 255.0f * k, 1e-5f);
        EXPECT_NEAR(l1->m_color[1], 0xCD / 255.0f * 0.484848f * k, 1e-5f);
        EXPECT_EQ(l1->m_color2[1], 0.0f);
        // Light 1 has no turns: it shines along the view, (-cos yaw, -sin yaw, 0).
        const float yaw = 1.5707964f + 0.5f;
        EXPECT_NEAR(l1->m_position.x, -std::cos(yaw), 1e-5f);
        EXPECT_NEAR(l1->m_position.y, -std::sin(yaw), 1e-5f);
        const Coord3f d0 = GmDollLightDirection(GmDollGetLight(0), yaw);
        EXPECT_NEAR(l0->m_position.z, d0.z, 1e-5f);
        // The draw has finished by now and the light is off again, so it cannot shine on what
        // other frames draw.
        EXPECT_EQ(l0->m_enabled, 0u) << "lit only while the doll draws";
    }
    ModelSetMaterialMode(false);
}
