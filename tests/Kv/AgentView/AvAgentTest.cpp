#include "AvTestFixture.h"

#include "Engine/Map/MapPlaneQuery.h"
#include "Kv/Const/ConstSkill.h"

#include <cmath>
#include <limits>

using av_test::CTestView;
using av_test::Ids;
using av_test::Received;

TEST_F(AvTest, ConstructionDefaults) {
    MakeAgent(1, 500, 600, 0, 0); // no facing
    CTestView view(1);
    EXPECT_EQ(view.m_facingDir.x, 1);
    EXPECT_EQ(view.m_facingDir.y, 0);
    EXPECT_EQ(view.m_facingAngle, 0);
    EXPECT_EQ(view.m_up.z, -1);
    EXPECT_EQ(view.m_groundNormal.z, -1);
    EXPECT_EQ(view.m_forward.x, 1);
    EXPECT_EQ(view.m_altKey.x, std::numeric_limits<float>::infinity());
    EXPECT_EQ(view.m_altKey.plane, 0xFFFFFFFFu);
    EXPECT_EQ(view.m_position.x, 500);
    EXPECT_EQ(view.m_position.y, 600);
    EXPECT_EQ(view.m_position.z, 0);
    EXPECT_EQ(view.m_scale, 1);
    EXPECT_EQ(view.m_opacity, 255);
    EXPECT_EQ(view.m_partLink.stamp[0], 0xFFFFFFFFu);
    EXPECT_EQ(view.m_flags, 0u);
    // While the agents are hidden a new view starts hidden.
    MakeAgent(2, 500, 500, 0, 1);
    AvManagerHide();
    CTestView hidden(2);
    EXPECT_EQ(hidden.m_flags, AV_FLAG_HIDDEN);
    EXPECT_FLOAT_EQ(hidden.m_facingAngle, 1.5707964f);
    AvManagerShow();
}

TEST_F(AvTest, TurnsAtItsRateAndSnapsUnderOneDegree) {
    CTestView* view = MakeView(1, 1000, 1000);
    HModel model = view->m_model;
    const uint32_t placed = AvStandInGet(model)->positionCount;
    // Half a turn to the left: 6.3661976 x pi = 20 rad/s; 0.01 s turns 0.2 rad.
    SetFacing(1, -1, 0);
    view->Update(0.01f);
    EXPECT_NEAR(view->m_facingAngle, 0.2f, 1e-4f);
    EXPECT_NEAR(view->m_facingDir.x, std::cos(0.2f), 1e-5f);
    EXPECT_EQ(view->m_flags & (AV_FLAG_TURN_POSITIVE | AV_FLAG_TURN_OTHER), AV_FLAG_TURN_POSITIVE);
    EXPECT_EQ(AvStandInGet(model)->positionCount, placed + 1); // turned: placed again
    // A long frame never turns past the target.
    view->Update(10);
    EXPECT_FLOAT_EQ(view->m_facingAngle, 3.1415927f);
    // Small differences still turn at least 5 rad/s: 0.1 rad x 6.37 = 0.64 rad/s -> 5.
    const float a = 3.1415927f - 0.1f;
    SetFacing(1, std::cos(a), std::sin(a));
    view->Update(0.01f);
    EXPECT_NEAR(view->m_facingAngle, 3.1415927f - 0.05f, 1e-4f);
    EXPECT_EQ(view->m_flags & (AV_FLAG_TURN_POSITIVE | AV_FLAG_TURN_OTHER), AV_FLAG_TURN_OTHER);
    view->Update(0.01f); // the rest of the way to a
    view->Update(0.01f); // and a frame without turning
    EXPECT_EQ(view->m_flags & (AV_FLAG_TURN_POSITIVE | AV_FLAG_TURN_OTHER), 0u);
    // Under one degree the facing is taken at once, and the turn flag is still set.
    const float c = a - 0.017f;
    SetFacing(1, std::cos(c), std::sin(c));
    view->Update(0.0001f);
    EXPECT_FLOAT_EQ(view->m_facingAngle, std::atan2(std::sin(c), std::cos(c)));
    EXPECT_EQ(view->m_facingDir.x, std::cos(c));
    EXPECT_EQ(view->m_flags & (AV_FLAG_TURN_POSITIVE | AV_FLAG_TURN_OTHER), AV_FLAG_TURN_OTHER);
    // Facing unchanged: both flags clear.
    view->Update(0.01f);
    EXPECT_EQ(view->m_flags & (AV_FLAG_TURN_POSITIVE | AV_FLAG_TURN_OTHER), 0u);
}

TEST_F(AvTest, FollowsThePositionAndCachesTheGround) {
    CTestView* view = MakeView(1, 1000, 1000);
    EXPECT_EQ(view->m_position.z, -1); // ground 0, less 1
    EXPECT_EQ(view->m_altKey.x, 1000);
    EXPECT_EQ(view->m_altKey.plane, 0u);
    view->m_groundZ = -40; // a cached altitude is not asked again
    view->Update(0.1f);
    EXPECT_EQ(view->m_position.z, -40);
    SetPosition(1, 1100, 1000);
    view->Update(0.1f);
    EXPECT_EQ(view->m_position.x, 1100);
    EXPECT_EQ(view->m_position.z, -1);
    EXPECT_EQ(view->m_altKey.x, 1100);
    EXPECT_EQ(view->m_flags & AV_FLAG_ALT_FAILED, 0u);
    // A standing view with a velocity left over stops it and is placed once more.
    view->m_velocity = {50, 0, 0};
    const uint32_t placed = AvStandInGet(view->m_model)->positionCount;
    view->Update(0.1f);
    EXPECT_EQ(view->m_velocity.x, 0);
    EXPECT_EQ(AvStandInGet(view->m_model)->positionCount, placed + 1);
    view->Update(0.1f);
    EXPECT_EQ(AvStandInGet(view->m_model)->positionCount, placed + 1);
}

namespace {
// The ground as a test sets it, counting the queries.
struct AvGround {
    bool found = true;
    float altitude = 0;
    Coord3f normal = {0, 0, -1};
    uint32_t queries = 0;
};
AvGround s_ground;
const MapPlaneQueries s_groundQueries = {
    [](const PathPoint&, bool*) { return false; },
    [](const PathPoint&, bool*) { return false; },
    [](const PathPoint&, const PathPoint&, float, bool, float*) { return false; },
    [](const PathPoint&, const PathPoint&, float, uint32_t, uint32_t*, PathPoint*) { return false; },
    [](const PathPoint&, const Coord2f&, bool, uint32_t, uint32_t*, PathPoint*) { return false; },
    [](const MapPoint&, float, float* altitude, Coord3f* normal, bool* found) {
        ++s_ground.queries;
        *found = s_ground.found;
        if (s_ground.found) {
            *altitude = s_ground.altitude;
            *normal = s_ground.normal;
        }
        return true;
    },
    [](const Coord3f&, const Coord3f&, uint32_t, float*, float, bool*) { return false; },
    [](const MapPoint&, float, Coord3f*) { return false; },
};
} // namespace

// A failed ground query keeps the old altitude and normal and is asked again every frame.
TEST_F(AvTest, FailedGroundQueriesAreRetried) {
    s_ground = {};
    s_ground.altitude = -30;
    const MapPlaneQueries* saved = g_mapPlaneQueries;
    g_mapPlaneQueries = &s_groundQueries;
    CTestView* view = MakeView(1, 1000, 1000);
    EXPECT_EQ(view->m_position.z, -31);
    const uint32_t asked = s_ground.queries;
    view->Update(0.1f);
    EXPECT_EQ(s_ground.queries, asked); // cached
    s_ground.found = false;
    SetPosition(1, 1200, 1000);
    view->Update(0.1f);
    EXPECT_EQ(s_ground.queries, asked + 1);
    EXPECT_EQ(view->m_flags & AV_FLAG_ALT_FAILED, AV_FLAG_ALT_FAILED);
    EXPECT_EQ(view->m_position.z, -31);
    EXPECT_EQ(view->m_altKey.x, 1000);
    view->Update(0.1f);
    EXPECT_EQ(s_ground.queries, asked + 2);
    s_ground.found = true;
    s_ground.altitude = -50;
    s_ground.normal = {0, 0.6f, -0.8f};
    view->Update(0.1f);
    EXPECT_EQ(view->m_flags & AV_FLAG_ALT_FAILED, 0u);
    EXPECT_EQ(view->m_position.z, -51);
    EXPECT_EQ(view->m_groundNormal.y, 0.6f);
    view->Update(0.1f);
    EXPECT_EQ(s_ground.queries, asked + 3);
    g_mapPlaneQueries = saved;
}

TEST_F(AvTest, GroundAlignedAxesFollowTheNormal) {
    CTestView* view = MakeView(1, 1000, 1000);
    const float s = std::sqrt(0.5f);
    view->m_groundNormal = {s, 0, -s}; // cached: the ground query is not repeated
    view->SetGroundAligned(true);
    SetFacing(1, 0.9999f, 0.0141f);
    view->Update(0.001f);
    const AvStandInModel& m = *AvStandInGet(view->m_model);
    // The rows of the rotation (s, f, u): up ends in the normal's z, and the forward
    // axis leans with the ground.
    EXPECT_NEAR(m.up.z, -s, 1e-3f);
    EXPECT_NEAR(m.up.y, s, 1e-3f);
    // Without the flag and without the file's pitch bit the axes stay upright.
    view->SetGroundAligned(false);
    SetFacing(1, 1, 0);
    view->Update(0.001f);
    EXPECT_NEAR(m.up.z, -1, 1e-6f);
    EXPECT_NEAR(m.up.y, 0, 1e-6f);
    EXPECT_NEAR(m.forward.x, 1, 1e-6f);
    // The pitch bit leans along the path only: the normal's part along the facing.
    AvStandInGet(view->m_model)->fileFlags = MODEL_FILE_FLAG_GROUND_PITCH;
    view->m_groundNormal = {s, s * 0, -s};
    SetFacing(1, 0, 1); // across the slope: no pitch
    view->Update(10);
    EXPECT_NEAR(m.up.z, -1, 1e-5f);
    SetFacing(1, 1, 0); // along it
    view->Update(10);
    EXPECT_NEAR(m.up.z, -s, 1e-5f);
}

TEST_F(AvTest, NearFlagAt1500Units) {
    CTestView* view = MakeView(1, 1000, 1000);
    AvManagerSetFocusPoint({1000 + 1500, 1000, -1});
    view->Update(0.01f);
    EXPECT_EQ(view->m_flags & AV_FLAG_NEAR, 0u);
    AvManagerSetFocusPoint({1000 + 1499.9f, 1000, -1});
    view->Update(0.01f);
    EXPECT_EQ(view->m_flags & AV_FLAG_NEAR, AV_FLAG_NEAR);
}

TEST_F(AvTest, DistanceFade) {
    CTestView* view = MakeView(1, 1000, 1000);
    // 250 wanted: one step of opacity per unit past 4,750.
    view->SetBaseOpacity(250);
    struct Case {
        float d;
        uint32_t want;
    } cases[] = {{100, 250}, {4750, 250},  {4750.6f, 249}, {4875, 125},
                 {4999, 1},  {4999.4f, 1}, {5000, 0},      {5001, 0}};
    for (const Case& c : cases) {
        AvMapSetCamera({1000 - c.d, 1000, -1}, {1000, 1000, -1});
        view->Render(false, 0, nullptr);
        EXPECT_EQ(view->m_opacity, c.want) << c.d;
        EXPECT_EQ(AvStandInGet(view->m_model)->opacity, view->m_opacity) << c.d;
    }
    // With a wanted opacity of 255 half way is 127.5, rounded up.
    view->SetBaseOpacity(255);
    AvMapSetCamera({1000 - 4875, 1000, -1}, {1000, 1000, -1});
    view->Render(false, 0, nullptr);
    EXPECT_EQ(view->m_opacity, 128);
    view->SetBaseOpacity(200);
    AvMapSetCamera({1000 - 4000, 1000, -1}, {1000, 1000, -1});
    view->Render(false, 0, nullptr);
    EXPECT_EQ(view->m_opacity, 200);
    // Suspended: full opacity unless the view opts out.
    AvManagerSetMode(AV_MODE_SUSPENDED, true);
    AvMapSetCamera({0, 1000, -1}, {1000, 1000, -1});
    view->Render(false, 0, nullptr);
    EXPECT_EQ(view->m_opacity, 255);
    view->SetNoHideOpacity(true);
    view->Render(false, 0, nullptr);
    EXPECT_EQ(view->m_opacity, 200);
    AvManagerSetMode(AV_MODE_SUSPENDED, false);
}

TEST_F(AvTest, LabelsFollowTheFlags) {
    CTestView* view = MakeView(1, 1000, 1000);
    Received().clear();
    view->SetHighlight(true);
    ASSERT_EQ(Ids(), std::vector<uint32_t>{AV_UI_MSG_LABEL_NEW});
    AvLabelMsg msg = Received()[0].label;
    EXPECT_EQ(msg.agent, 1u);
    EXPECT_EQ(msg.style, AV_LABEL_STYLE_HIGHLIGHT);
    EXPECT_EQ(msg.bright[0], 1u);
    EXPECT_EQ(msg.color, 0xFF00FF00u);
    EXPECT_EQ(msg.last, 77u);
    EXPECT_EQ(msg.highlight, 0x1000u);
    EXPECT_EQ(std::u16string(msg.extra.text), u"extra");
    EXPECT_EQ(msg.extra.word1, 2u);
    EXPECT_EQ(msg.extra.color, 3u);
    EXPECT_EQ(AvStandInGet(view->m_model)->effects, std::vector<uint32_t>{AV_EFFECT_HIGHLIGHT});
    view->SetHighlight(true); // unchanged: nothing
    view->SetSelected(true);  // still highlighted: same style, nothing new
    EXPECT_EQ(Received().size(), 1u);
    view->SetHighlight(false); // now the selected style
    ASSERT_EQ(Received().size(), 2u);
    EXPECT_EQ(Received()[1].id, AV_UI_MSG_LABEL_CHANGED);
    EXPECT_EQ(Received()[1].label.style, AV_LABEL_STYLE_SELECTED);
    EXPECT_EQ(Received()[1].label.highlight, 0u);
    EXPECT_EQ(Received()[1].label.extra.text, nullptr); // the extra record only when highlighted
    EXPECT_EQ(Received()[1].label.extra.color, 0u);
    EXPECT_TRUE(AvStandInGet(view->m_model)->effects.empty());
    view->SetSelected(false);
    ASSERT_EQ(Received().size(), 3u);
    EXPECT_EQ(Received()[2].id, AV_UI_MSG_LABEL_GONE);
    EXPECT_EQ(Received()[2].agent, 1u);

    // Faint: mask 2 and near together, unless suppressed; the faint colour, not bright.
    Received().clear();
    view->SetFlags(AV_FLAG_MASK2 | AV_FLAG_NEAR, true);
    ASSERT_EQ(Ids(), std::vector<uint32_t>{AV_UI_MSG_LABEL_NEW});
    EXPECT_EQ(Received()[0].label.color, 0x8000FF00u);
    EXPECT_EQ(Received()[0].label.bright[1], 0u);
    EXPECT_EQ(Received()[0].label.style, AV_LABEL_STYLE_PLAIN);
    view->SetFlags(AV_FLAG_NO_FAINT_LABEL, true);
    EXPECT_EQ(Received().back().id, AV_UI_MSG_LABEL_GONE);
    view->SetFlags(AV_FLAG_NO_FAINT_LABEL, false);
    view->SetMarked(true); // faint to bright: the label changes
    EXPECT_EQ(Received().back().id, AV_UI_MSG_LABEL_CHANGED);
    EXPECT_EQ(Received().back().label.color, 0xFF00FF00u);
    // Hiding takes every label away; a forced refresh announces it again.
    AvManagerHide();
    EXPECT_EQ(Received().back().id, AV_UI_MSG_LABEL_GONE);
    EXPECT_FALSE(view->IsLabelled());
    AvManagerShow();
    EXPECT_EQ(Received().back().id, AV_UI_MSG_LABEL_NEW);
    const size_t count = Received().size();
    view->RefreshLabel();
    ASSERT_EQ(Received().size(), count + 1);
    EXPECT_EQ(Received().back().id, AV_UI_MSG_LABEL_CHANGED);
    // Removing a labelled view takes its label away.
    AvManagerRemove(view);
    EXPECT_EQ(Received().back().id, AV_UI_MSG_LABEL_GONE);
}

TEST_F(AvTest, FloatingTextsNeedAShownNearViewWithOpacity) {
    CTestView* view = MakeView(1, 1000, 1000);
    AvMapSetCamera({1000 - 4990, 1000, -1}, {1000, 1000, -1});
    view->FloatText(3, u"hit", 0xFFFF0000, 5, 6);
    view->FloatNumber(4, 10, 20);
    view->FloatMessage(u"msg", 7, 8, 9);
    ASSERT_EQ(Ids(), (std::vector<uint32_t>{AV_UI_MSG_FLOAT_TEXT, AV_UI_MSG_FLOAT_NUMBER,
                                            AV_UI_MSG_FLOAT_MESSAGE}));
    EXPECT_EQ(Received()[0].raw, (std::vector<uint32_t>{3, 0xFFFF0000, 5, 6}));
    // kind, caption style, skill, skill mode, source, value
    EXPECT_EQ(Received()[1].raw, (std::vector<uint32_t>{4, 0, 0, 0, 20, 10}));
    EXPECT_EQ(Received()[1].text, u"-");
    // kind, colour, text style, source
    EXPECT_EQ(Received()[2].raw, (std::vector<uint32_t>{9, 7, 8, 0}));
    EXPECT_EQ(Received()[2].text, u"msg");
    Received().clear();
    AvMapSetCamera({1000 - 5010, 1000, -1}, {1000, 1000, -1});
    view->FloatNumber(4, 10, 20);
    AvMapSetCamera({1000, 1000, -1}, {1001, 1000, -1});
    view->SetBaseOpacity(1);
    view->FloatNumber(4, 10, 20);
    view->SetBaseOpacity(2);
    AvManagerHide();
    view->FloatNumber(4, 10, 20);
    AvManagerShow();
    EXPECT_TRUE(Received().empty());
    view->FloatNumber(4, 10, 20);
    EXPECT_EQ(Received().size(), 1u);
}

// A skill float: the skill's name as the caption, its icon unless the option asks for the
// name, under the same rules as the other floats.
TEST_F(AvTest, SkillFloatsCarryTheSkillNameAndTheOptionsMode) {
    CTestView* view = MakeView(1, 1000, 1000);
    AvMapSetCamera({1000 - 4990, 1000, -1}, {1000, 1000, -1});
    const ConstSkill* skill = ConstSkillGetData(1);
    ASSERT_NE(skill->name, skill->description);
    const std::u16string name = TextEncodeId(skill->name);
    view->FloatSkill(1, uint32_t(-25), 9, 3);
    AvManagerSetSkillTextOption(5);
    view->FloatSkill(1, 40, 9, 3);
    ASSERT_EQ(Ids(), (std::vector<uint32_t>{AV_UI_MSG_FLOAT_NUMBER, AV_UI_MSG_FLOAT_NUMBER}));
    // kind, caption style, skill, skill mode, source, value
    EXPECT_EQ(Received()[0].raw, (std::vector<uint32_t>{7, 3, 1, 1, 9, uint32_t(-25)}));
    EXPECT_EQ(Received()[1].raw, (std::vector<uint32_t>{7, 3, 1, 2, 9, 40}));
    EXPECT_EQ(Received()[0].text, name);
    Received().clear();
    view->SetBaseOpacity(1);
    view->FloatSkill(1, 40, 9, 3);
    EXPECT_TRUE(Received().empty());
}

// The pick's cylinder test: slope widens the radius and the height with distance.
TEST_F(AvTest, RayAgainstTheCylinderWithSlope) {
    CTestView* view = MakeView(1, 1000, 1000, 20, 100);
    struct Case {
        float offset; // sideways from the axis at t = 1000
        float slope;
        bool hit;
    } cases[] = {{20, 0, true},       {20.5f, 0, false},   {44, 0.025f, true},
                 {46, 0.025f, false}, {144, 0.125f, true}, {146, 0.125f, false}};
    for (const Case& c : cases)
        EXPECT_EQ(view->RayHitsCylinder({0, 1000 + c.offset, -50}, {1, 0, 0}, 5000, c.slope), c.hit)
            << c.offset << " " << c.slope;
    // Beyond the maximum distance, and above the top plus the tolerance.
    EXPECT_FALSE(view->RayHitsCylinder({0, 1000, -50}, {1, 0, 0}, 999, 0));
    EXPECT_TRUE(view->RayHitsCylinder({0, 1000, -101 - 24}, {1, 0, 0}, 5000, 0.025f));
    EXPECT_FALSE(view->RayHitsCylinder({0, 1000, -101 - 26}, {1, 0, 0}, 5000, 0.025f));
    // A view faded out is never hit.
    view->m_opacity = 0;
    EXPECT_FALSE(view->RayHitsCylinder({0, 1000, -50}, {1, 0, 0}, 5000, 0.125f));
}

TEST_F(AvTest, ModelCylindersAndScale) {
    MakeAgent(1, 1000, 1000);
    auto* view = new CTestView(1);
    HModel model = AvStandInCreate();
    AvStandInGet(model)->cylinders[0] = {5, 10, 0};
    AvStandInGet(model)->cylinders[1] = {20, 100, 0};
    view->SetScale(2, false);
    view->SetModel(model);
    AvModel().close(model);
    EXPECT_EQ(view->m_cylinders[0].radius, 10);
    EXPECT_EQ(view->Radius(), 40);
    EXPECT_EQ(view->Height(), 200);
    EXPECT_EQ(AvStandInGet(model)->scale, 1); // not applied to the model
    view->SetScale(0, true);                  // 0 counts as 1
    EXPECT_EQ(view->Radius(), 20);
    EXPECT_EQ(view->m_cylinders[0].height, 10);
    EXPECT_EQ(AvStandInGet(model)->scale, 1);
    view->SetScale(3, true);
    EXPECT_EQ(AvStandInGet(model)->scale, 3);
    EXPECT_EQ(view->Height(), 300);
    // The anchor: half the height up unless posed with the point.
    Coord3f anchor;
    view->GetAnchorPoint(0x55, &anchor);
    EXPECT_EQ(anchor.z, -1 - 150);
    AvStandInGet(model)->linkPoints[0x55] = {{1, 2, 3}};
    view->GetAnchorPoint(0x55, &anchor);
    EXPECT_EQ(anchor.z, -1 - 150);
    view->m_flags |= AV_FLAG_POSED;
    view->GetAnchorPoint(0x55, &anchor);
    EXPECT_EQ(anchor.z, 3);
    delete view;
}
