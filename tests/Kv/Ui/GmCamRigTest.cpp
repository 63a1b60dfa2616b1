// The camera rig's arithmetic, with values worked by hand: trackers, easing, the pitch
// curve, the rig step, the pitch clearance over profiles, the swept sphere, and the
// terrain clearance over generated maps.
#include "Kv/Ui/Game/GmCamRig.h"
#include "Kv/Ui/Game/GmCam.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPlaneQuery.h"
#include "Engine/Map/Terrain/TrnMapGrid.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Model/Model.h"
#include "mapgen/MapGen.h"
#include "mapgen/MapGenTerrain.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float GM_CAM_RIG_TEST_PI = 3.14159265358979f;

void GmCamRigTestExpectPoint(const Coord3f& p, float x, float y, float z, float tolerance = 1e-3f) {
    EXPECT_NEAR(p.x, x, tolerance);
    EXPECT_NEAR(p.y, y, tolerance);
    EXPECT_NEAR(p.z, z, tolerance);
}

GmCamRig* GmCamRigTestNew() {
    auto* rig = new GmCamRig();
    GmCamRigInit(rig, 1.309f);
    return rig;
}

} // namespace

TEST(GmCamRigTest, StartsWithTheDefaultCurveViewAndTimers) {
    GmCamRig* rig = GmCamRigTestNew();
    EXPECT_EQ(rig->mode, 1u);
    EXPECT_NEAR(rig->farPitch, 30 * GM_CAM_RIG_TEST_PI / 180, 1e-6f);
    EXPECT_NEAR(rig->nearPitch, -22.5f * GM_CAM_RIG_TEST_PI / 180, 1e-6f);
    EXPECT_EQ(rig->farDistance, 900);
    EXPECT_EQ(rig->nearDistance, 25);
    EXPECT_EQ(rig->distance, 400);
    EXPECT_EQ(rig->distanceGoal, 400);
    EXPECT_FLOAT_EQ(rig->pitchGoal, 0.224f);
    EXPECT_FLOAT_EQ(rig->persistentPitch, 0.224f);
    EXPECT_EQ(rig->persistentDistance, 400);
    EXPECT_EQ(rig->rate, 6);
    EXPECT_EQ(rig->maxDistance, 900);
    EXPECT_EQ(rig->minDistance, 25);
    EXPECT_EQ(rig->yaw, GM_CAM_UNSET);
    EXPECT_EQ(rig->m_persistentAngle, GM_CAM_UNSET);
    for (float timer : {rig->walkTimer, rig->dragTimer, rig->clickTimer, rig->selectTimer,
                        rig->zoomTimer})
        EXPECT_EQ(timer, GM_CAM_UNSET);
    EXPECT_EQ(rig->resetTimer, 0);
    EXPECT_FALSE(rig->eye.IsSet());
    EXPECT_FLOAT_EQ(rig->fov, 1.309f);
    delete rig;
}

TEST(GmCamRigTest, TrackerSnapsAtFiveHundredAndEasesWithinItsSpeed) {
    GmCamTracker t;
    t.Snap({0, 0, 0});
    // Exactly 500 away: snapped.
    t.Update(0.05f, GM_CAM_UNSET, 10, {300, 400, 0}, true);
    GmCamRigTestExpectPoint(t.current, 300, 400, 0);
    t.Snap({0, 0, 0});
    // Just short of it: half way at rate 10 over 0.05 s.
    t.Update(0.05f, GM_CAM_UNSET, 10, {300, 399.9f, 0}, true);
    GmCamRigTestExpectPoint(t.current, 150, 199.95f, 0);
    GmCamRigTestExpectPoint(t.target, 300, 399.9f, 0);
    // Without snap a jump is eased too.
    t.Snap({0, 0, 0});
    t.Update(0.05f, GM_CAM_UNSET, 10, {300, 400, 0}, false);
    GmCamRigTestExpectPoint(t.current, 150, 200, 0);
    // 100 units a second over 0.05 s: 5 units along the step.
    t.Snap({0, 0, 0});
    t.Update(0.05f, 100, 10, {300, 400, 0}, false);
    GmCamRigTestExpectPoint(t.current, 3, 4, 0);
    // The ease factor is held to 1.
    t.Snap({0, 0, 0});
    t.Update(1, GM_CAM_UNSET, 10, {30, 40, 0}, true);
    GmCamRigTestExpectPoint(t.current, 30, 40, 0);
    // An unset tracker takes the first point.
    t.Reset();
    t.Update(0.01f, GM_CAM_UNSET, 10, {7, 8, 9}, false);
    GmCamRigTestExpectPoint(t.current, 7, 8, 9);
}

TEST(GmCamRigTest, OrbitEasesRoundTheCentre) {
    GmCamTracker t;
    t.Snap({100, 0, 0});
    // A quarter turn at half the way: an eighth of a turn at the same distance.
    t.UpdateOrbit(0.05f, {0, 0, 0}, {0, 100, 0}, true);
    GmCamRigTestExpectPoint(t.current, 70.7107f, 70.7107f, 0);
    // Elevation above the centre is toward -z.
    t.Snap({100, 0, 0});
    t.UpdateOrbit(0.05f, {0, 0, 0}, {0, 0, -100}, false);
    GmCamRigTestExpectPoint(t.current, 70.7107f, 0, -70.7107f);
}

TEST(GmCamRigTest, AnglesWrapAndEaseTheShortWay) {
    const struct {
        float in, out;
    } wraps[] = {{3.5f, 3.5f - 2 * GM_CAM_RIG_TEST_PI}, {-4, -4 + 2 * GM_CAM_RIG_TEST_PI}, {10, 10 - 4 * GM_CAM_RIG_TEST_PI}, {1, 1}, {GM_CAM_RIG_TEST_PI, GM_CAM_RIG_TEST_PI}};
    for (const auto& w : wraps)
        EXPECT_NEAR(GmCamAngleWrap(w.in), w.out, 1e-5f) << w.in;
    EXPECT_FLOAT_EQ(GmCamEase(10, 20, 2, 0.25f), 15);
    EXPECT_FLOAT_EQ(GmCamEase(10, 20, 2, 5), 20);
    // From 3 to -3 the short way passes pi.
    EXPECT_NEAR(GmCamEaseAngle(3, -3, 1, 0.5f), 3 + (2 * GM_CAM_RIG_TEST_PI - 6) / 2, 1e-5f);
    EXPECT_NEAR(GmCamEaseAngle(-3, 3, 1, 0.5f), -3 - (2 * GM_CAM_RIG_TEST_PI - 6) / 2 + 2 * GM_CAM_RIG_TEST_PI, 1e-5f);
}

TEST(GmCamRigTest, RotationsWrapClampAndKeepThePersistentView) {
    GmCamRig* rig = GmCamRigTestNew();
    rig->yaw = rig->yawGoal = 3;
    rig->flags = GM_CAM_RIG_PERSISTENT;
    GmCamRotateYaw(rig, 0.5f, false);
    EXPECT_NEAR(rig->yawGoal, 3.5f - 2 * GM_CAM_RIG_TEST_PI, 1e-5f);
    EXPECT_NEAR(rig->m_persistentAngle, rig->yawGoal, 1e-6f);
    EXPECT_NEAR(rig->yaw, 3 - 2 * GM_CAM_RIG_TEST_PI, 1e-5f); // a turn off to lie within pi of the goal
    GmCamRotatePitch(rig, 2, true);
    EXPECT_FLOAT_EQ(rig->pitchGoal, 0.9424779f);
    EXPECT_FLOAT_EQ(rig->pitch, 0.9424779f);
    EXPECT_FLOAT_EQ(rig->persistentPitch, 0.9424779f);
    rig->mode = 0;
    GmCamRotatePitch(rig, -4, false);
    EXPECT_FLOAT_EQ(rig->pitchGoal, -0.9424779f);
    EXPECT_FLOAT_EQ(rig->pitch, 0.9424779f);
    EXPECT_EQ(rig->mode, 1u);
    GmCamZoom(rig, 1000, false);
    EXPECT_EQ(rig->distanceGoal, 900);
    EXPECT_EQ(rig->distance, 400);
    GmCamZoom(rig, -2000, true);
    EXPECT_EQ(rig->distance, 25);
    EXPECT_EQ(rig->persistentDistance, 25);
    rig->flags = 0;
    GmCamZoom(rig, 100, true);
    EXPECT_EQ(rig->persistentDistance, 25);
    GmCamFaceDirection(rig, {0, -2});
    EXPECT_NEAR(rig->yawGoal, -GM_CAM_RIG_TEST_PI / 2, 1e-6f);
    EXPECT_NEAR(rig->m_persistentAngle, 3.5f - 2 * GM_CAM_RIG_TEST_PI, 1e-5f);
    delete rig;
}

TEST(GmCamRigTest, PitchCurveRunsFromNearToFarAlongThePowerCurve) {
    GmCamRig* rig = GmCamRigTestNew();
    const struct {
        float distance, pitch;
    } cases[] = {{25, -0.3926991f},  {10, -0.3926991f}, {100, -0.0575020f},
                 {400, 0.2646427f},  {900, 0.5235988f}, {5000, 0.5235988f}};
    for (const auto& c : cases)
        EXPECT_NEAR(GmCamPitchCurve(*rig, c.distance), c.pitch, 2e-6f) << c.distance;
    // Rig mode 0: the step takes the pitch goal from the curve of the distance goal.
    rig->mode = 0;
    rig->distanceGoal = 25;
    GmCamRigUpdate(rig, 0.01f, 6, {0, 0, -500}, {1, 0}, 1.309f);
    EXPECT_NEAR(rig->pitchGoal, -22.5f * GM_CAM_RIG_TEST_PI / 180, 1e-6f);
    rig->distanceGoal = 900;
    GmCamRigUpdate(rig, 0.01f, 6, {0, 0, -500}, {1, 0}, 1.309f);
    EXPECT_NEAR(rig->pitchGoal, 30 * GM_CAM_RIG_TEST_PI / 180, 1e-6f);
    // Other modes ease nothing.
    rig->mode = 2;
    rig->distanceGoal = 25;
    const float distance = rig->distance;
    GmCamRigUpdate(rig, 0.5f, 6, {0, 0, -500}, {1, 0}, 1.309f);
    EXPECT_EQ(rig->distance, distance);
    EXPECT_EQ(rig->distanceGoal, 25);
    delete rig;
}

// Without a map: the eyes round the aim point, nothing in the way.
TEST(GmCamRigTest, StepPlacesBothEyesRoundTheAimPoint) {
    GmCamRig* rig = GmCamRigTestNew();
    rig->heightGoal = rig->height = -50;
    GmCamRigUpdate(rig, 0.1f, 6, {100, 200, -250}, {0, 3}, 1.0f);
    EXPECT_NEAR(rig->yaw, GM_CAM_RIG_TEST_PI / 2, 1e-6f);
    EXPECT_NEAR(rig->m_persistentAngle, GM_CAM_RIG_TEST_PI / 2, 1e-6f);
    GmCamRigTestExpectPoint(rig->look.current, 100, 200, -300);
    GmCamRigTestExpectPoint(rig->eye.current, 100, 200 - 390.0067f, -300 - 88.85258f);
    GmCamRigTestExpectPoint(rig->reverseEye.current, 100, 200 + 390.0067f, -300 - 88.85258f);
    // The field of view eases at 10 per second.
    EXPECT_NEAR(rig->fov, 1.309f + (1.0f - 1.309f), 1e-6f);
    GmCamRigUpdate(rig, 0.05f, 6, {100, 200, -250}, {0, 3}, 2.0f);
    EXPECT_NEAR(rig->fov, 1.5f, 1e-6f);
    // Timers grow; those never started stay infinite.
    EXPECT_NEAR(rig->resetTimer, 0.15f, 1e-6f);
    EXPECT_EQ(rig->walkTimer, GM_CAM_UNSET);
    delete rig;
}

TEST(GmCamRigTest, StepEasesTheDefaultRateAndSlowsDownInABlend) {
    GmCamRig* rig = GmCamRigTestNew();
    rig->rate = 0;
    GmCamRigUpdate(rig, 0.25f, 6, {0, 0, -500}, {1, 0}, 1.309f);
    EXPECT_FLOAT_EQ(rig->rate, 1.5f);
    GmCamRigUpdate(rig, 0.25f, 3, {0, 0, -500}, {1, 0}, 1.309f);
    EXPECT_FLOAT_EQ(rig->rate, 3);
    // Rate 6 after another: eased from 3 by the frame time.
    GmCamRigUpdate(rig, 2, 6, {0, 0, -500}, {1, 0}, 1.309f);
    EXPECT_FLOAT_EQ(rig->rate, 6);

    GmCamRigReset(rig, 1.309f);
    rig->blendDuration = 1;
    GmCamRigUpdate(rig, 0.5f, 6, {0, 0, -500}, {1, 0}, 1.309f);
    // s = 0.25: the frame counts an eighth of a second.
    EXPECT_FLOAT_EQ(rig->blendTime, 0.125f);
    EXPECT_FLOAT_EQ(rig->resetTimer, 0.125f);
    delete rig;
}

TEST(GmCamRigTest, NegativePitchInModeOneKeepsTheEyeSixtyUnderTheAim) {
    GmCamRig* rig = GmCamRigTestNew();
    GmCamRotatePitch(rig, -30 * GM_CAM_RIG_TEST_PI / 180 - 0.224f, true);
    GmCamRigUpdate(rig, 0.1f, 6, {0, 0, -1000}, {1, 0}, 1.309f);
    EXPECT_NEAR(rig->distance, 120, 1e-3f);
    GmCamRigTestExpectPoint(rig->eye.current, -120 * std::cos(GM_CAM_RIG_TEST_PI / 6), 0, -940);
    // The minimum distance wins over the limit.
    rig->minDistance = 200;
    GmCamRigUpdate(rig, 0.1f, 6, {0, 0, -1000}, {1, 0}, 1.309f);
    EXPECT_NEAR(rig->distance, 200, 1e-3f);
    // A level pitch: no limit.
    GmCamRig* level = GmCamRigTestNew();
    GmCamRotatePitch(level, -0.224f, true);
    GmCamRigUpdate(level, 0.1f, 6, {0, 0, -1000}, {1, 0}, 1.309f);
    EXPECT_NEAR(level->distance, 400, 1e-3f);
    delete level;
    delete rig;
}

TEST(GmCamRigTest, AimAndEyesStayTwentyAboveZeroTogether) {
    GmCamRig* rig = GmCamRigTestNew();
    // The aim point at z 0 is raised to -20.
    GmCamRigUpdate(rig, 0.1f, 6, {0, 0, 0}, {1, 0}, 1.309f);
    GmCamRigTestExpectPoint(rig->look.current, 0, 0, -20);
    // Both eyes 60 under an aim point at -20: all three go up by 60.
    GmCamRigReset(rig, 1.309f);
    GmCamRotatePitch(rig, -30 * GM_CAM_RIG_TEST_PI / 180 - rig->pitchGoal, true);
    GmCamRigUpdate(rig, 0.1f, 6, {0, 0, 0}, {1, 0}, 1.309f);
    GmCamRigTestExpectPoint(rig->look.current, 0, 0, -80);
    EXPECT_NEAR(rig->eye.current.z, -20, 1e-3f);
    EXPECT_NEAR(rig->reverseEye.current.z, -20, 1e-3f);
    delete rig;
}

TEST(GmCamRigTest, NonPlacesLeaveTheRigAlone) {
    GmCamRig* rig = GmCamRigTestNew();
    GmCamRigUpdate(rig, 0.1f, 6, {10, 20, -300}, {1, 0}, 1.309f);
    const Coord3f eye = rig->eye.current;
    const float nan = std::nanf("");
    const Coord3f bad[] = {{nan, 0, 0}, {0, GM_CAM_UNSET, 0}, {0, 0, -GM_CAM_UNSET}, {3e9f, 0, 0}};
    for (const Coord3f& aim : bad) {
        GmCamRigUpdate(rig, 0.1f, 6, aim, {1, 0}, 1.309f);
        GmCamRigTestExpectPoint(rig->eye.current, eye.x, eye.y, eye.z);
    }
    GmCamRigUpdate(rig, 0.1f, 6, {10, 20, -300}, {nan, 0}, 1.309f);
    GmCamRigUpdate(rig, 0.1f, 6, {10, 20, -300}, {1, 0}, 0);
    GmCamRigTestExpectPoint(rig->eye.current, eye.x, eye.y, eye.z);
    // A zero facing is a direction (atan2 gives 0).
    GmCamRigReset(rig, 1.309f);
    GmCamRigUpdate(rig, 0.1f, 6, {10, 20, -300}, {0, 0}, 1.309f);
    EXPECT_EQ(rig->yaw, 0);
    delete rig;
}

// Profile along +x from the aim point (0, 0, -100) over flat ground at z 0.
TEST(GmCamRigTest, PitchClearancePutsTheEyeOnTheTerrainMarginAtTheDistance) {
    const Coord3f aim = {0, 0, -100};
    const Coord3f flat[] = {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {300, 0, 0}, {400, 0, 0}};
    // s from tan 0.5 down to 70 / 300 at u = 300; the segment 300..400 (h = 100 - 0.1 u)
    // meets the circle of 400 at u = 395.4044.
    EXPECT_NEAR(GmCamPitchClearanceProfile(flat, 5, -0.5f, 400, aim), -0.1517304f, 1e-5f);
    // A higher eye clears the ground: unchanged.
    EXPECT_EQ(GmCamPitchClearanceProfile(flat, 5, 0.3f, 400, aim), 0.3f);
    // Within 25 of the aim point nothing counts.
    const Coord3f spike[] = {{0, 0, 0}, {20, 0, -200}, {400, 0, 0}};
    EXPECT_EQ(GmCamPitchClearanceProfile(spike, 3, 0.1f, 400, aim), 0.1f);
    // A repeated point beyond the distance is skipped; the next one decides.
    const Coord3f repeated[] = {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {300, 0, 0},
                                {300, 0, 0}, {400, 0, 0}};
    EXPECT_NEAR(GmCamPitchClearanceProfile(repeated, 6, -0.5f, 400, aim), -0.1517304f, 1e-5f);
    // Too short a profile, or one that goes back: the s found so far, no crash.
    EXPECT_EQ(GmCamPitchClearanceProfile(flat, 1, -0.5f, 400, aim), -0.5f);
    EXPECT_EQ(GmCamPitchClearanceProfile(flat, 0, -0.5f, 400, aim), -0.5f);
    CLogCapture log;
    const Coord3f back[] = {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {300, 0, 0}, {250, 0, -1000}};
    EXPECT_NEAR(GmCamPitchClearanceProfile(back, 5, -0.5f, 400, aim), -std::atan(70.0f / 300),
                1e-5f);
    EXPECT_NE(log.Take().find("goes back"), std::string::npos);
}

TEST(GmCamRigTest, PitchClearanceCrossingBeyondTheDistanceKeepsTheSlope) {
    const Coord3f aim = {0, 0, -100};
    // A wall at u = 450 (h -200): the circle ends before it.
    const Coord3f wall[] = {{0, 0, 0}, {300, 0, 0}, {450, 0, -300}};
    // Inside: u = 300, h = 70, s = tan 0.1 = 0.1003 (below 70 / 300). At u = 450,
    // h = -300 - 45 + 100 = -245 < s u: the segment h = -2.1 u + 700 meets s u at
    // u = 700 / 2.2003 = 318.1, and 318.1^2 (1 + s^2) < 400^2: onto the circle.
    // There u = 385.0022, s = (-2.1 u + 700) / u = -0.2818288: the eye climbs the wall.
    EXPECT_NEAR(GmCamPitchClearanceProfile(wall, 3, -0.1f, 400, aim), 0.2747037f, 1e-5f);
    // The same wall much farther: the crossing lies beyond the distance.
    const Coord3f distant[] = {{0, 0, 0}, {300, 0, 0}, {3000, 0, -300}};
    EXPECT_EQ(GmCamPitchClearanceProfile(distant, 3, -0.1f, 400, aim), -0.1f);
}

TEST(GmCamRigTest, SweptSphereHitsFaceEdgeOrNothing) {
    const GmCamSphere sphere = {{0, 0, -10000}, 50};
    const Coord3f down = {0, 0, 1};
    float d = -1;
    // The face under the centre: touched 50 above it.
    const Coord3f a = {-1000, -1000, 0}, b = {3000, -1000, 0}, c = {-1000, 3000, 0};
    ASSERT_TRUE(GmCamSweepSphereTriangle(sphere, down, 10000, a, b, c, &d));
    EXPECT_NEAR(d, 9950, 1e-2f);
    // Either winding.
    ASSERT_TRUE(GmCamSweepSphereTriangle(sphere, down, 10000, a, c, b, &d));
    EXPECT_NEAR(d, 9950, 1e-2f);
    // At the maximum distance: none.
    EXPECT_FALSE(GmCamSweepSphereTriangle(sphere, down, 9950, a, b, c, &d));
    // An edge 30 to the side: the sphere meets it sqrt(50^2 - 30^2) = 40 above.
    const Coord3f e1 = {30, -1000, 0}, e2 = {30, 1000, 0}, e3 = {2000, 0, 0};
    ASSERT_TRUE(GmCamSweepSphereTriangle(sphere, down, 10000, e1, e2, e3, &d));
    EXPECT_NEAR(d, 9960, 1e-2f);
    // 60 to the side: missed.
    const Coord3f f1 = {60, -1000, 0}, f2 = {60, 1000, 0}, f3 = {2000, 0, 0};
    EXPECT_FALSE(GmCamSweepSphereTriangle(sphere, down, 10000, f1, f2, f3, &d));
    // Behind the plane by more than the radius: none; within it: at once.
    EXPECT_FALSE(GmCamSweepSphereTriangle({{0, 0, 100}, 50}, down, 10000, a, b, c, &d));
    ASSERT_TRUE(GmCamSweepSphereTriangle({{0, 0, 30}, 50}, down, 10000, a, b, c, &d));
    EXPECT_EQ(d, 0);
    // A degenerate triangle has no plane.
    EXPECT_FALSE(GmCamSweepSphereTriangle(sphere, down, 10000, a, a, c, &d));
    float u, v;
    GmCamTriangleBarycentric({0, 0, 0}, a, b, c, &u, &v);
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_FLOAT_EQ(v, 0.25f);
    GmCamRigTestExpectPoint(GmCamClosestOnTriangleEdges({0, 0, 0}, e1, e2, e3), 30, 0, 0);
}

// The grid cursor falls back to cell (0, 0) for any cell outside the grid.
TEST(GmCamRigTest, GridCursorOutsideTheGridLandsOnCellZero) {
    TMapGrid<float> grid;
    ASSERT_TRUE(grid.Init(32, 32));
    for (uint32_t y = 0; y <= 32; ++y)
        for (uint32_t x = 0; x <= 32; ++x)
            grid.At(x, y) = float(x + 100 * y);
    MapIter<float> it;
    it.Init(&grid, {0, 0, 33, 33});
    const struct {
        uint32_t x, y;
        float cell;
        uint32_t run;
    } cases[] = {
        {5, 7, 705, 27},     // inside a full tile: to its end
        {32, 32, 3232, 1},   // the last cell (the grid's width is 33)
        {33, 0, 0, 32},      // one past the width, inside the border tile
        {0, 33, 0, 32},      // one past the height
        {63, 63, 0, 32},     // the border tiles' far corner
        {64, 0, 0, 32},      // past the tile table's row
        {0, 1u << 31, 0, 32} // far past the table
    };
    for (const auto& c : cases) {
        it.Seek(c.x, c.y);
        EXPECT_EQ(*it.Cell(), c.cell) << c.x << ", " << c.y;
        EXPECT_EQ(it.RunLength(), c.run) << c.x << ", " << c.y;
    }
}

// A generated map of the given terrain shape, loaded as the current one.
class GmCamRigMapTest : public ::testing::Test {
protected:
    void Load(uint32_t shape) {
        MapGenOptions options;
        options.stage = MAP_STAGE_BLOAT;
        options.terrainShape = shape;
        m_map = MapGenParseClient(options, u"camera.map");
        ASSERT_TRUE(m_map && m_map->terrain) << m_log.Take();
        PropSet(PROP_SLOT_MAP, m_map);
        MapPlaneQueryInstall();
        MapGetRect(&m_rect);
        m_log.Take();
    }
    void TearDown() override {
        PropSet(PROP_SLOT_MAP, nullptr);
        if (m_map)
            MapDataDestroy(m_map);
    }

    MapData* m_map = nullptr;
    Rect2f m_rect = {};
    CLogCapture m_log;
};

TEST_F(GmCamRigMapTest, TerrainClearanceLiftsTheEyeOntoFlatGround) {
    Load(MAPGEN_TERRAIN_FLAT);
    TrnVertexRect vertices;
    ASSERT_TRUE(MapGetTerrainBasics(&vertices));
    EXPECT_EQ(vertices.x1, 65u);
    EXPECT_EQ(vertices.y1, 65u);
    // 10 above the ground: the sphere rests on it, 50 above.
    GmCamRigTestExpectPoint(GmCamTerrainClearance({100, 100, -10}, 50), 100, 100, -50);
    GmCamRigTestExpectPoint(GmCamTerrainClearance({100, 100, 500}, 50), 100, 100, -50);
    // 100 above: clear, unchanged.
    GmCamRigTestExpectPoint(GmCamTerrainClearance({100, 100, -100}, 50), 100, 100, -100);
    // 50 above exactly touches: the hit is at the maximum distance, none.
    GmCamRigTestExpectPoint(GmCamTerrainClearance({100, 100, -50}, 50), 100, 100, -50);
    // On or beyond the rectangle's edge: unchanged.
    GmCamRigTestExpectPoint(GmCamTerrainClearance({m_rect.x0, 100, 0}, 50), m_rect.x0, 100, 0);
    GmCamRigTestExpectPoint(GmCamTerrainClearance({100, m_rect.y1 + 10, 0}, 50), 100, m_rect.y1 + 10, 0);
    // Near the corner: the cells are held to the grid.
    GmCamRigTestExpectPoint(GmCamTerrainClearance({m_rect.x1 - 1, m_rect.y0 + 1, 0}, 50), m_rect.x1 - 1,
                m_rect.y0 + 1, -50);
}

TEST_F(GmCamRigMapTest, TerrainClearanceRestsTheSphereOnASlope) {
    Load(MAPGEN_TERRAIN_TILTED);
    // The ground rises 2 to 4 a cell one way and 2 the other (whole units): a sphere of
    // 50 rests about 50 (its triangles split the cells their own way) to
    // 50 sqrt(1 + 2 (4 / 96)^2) above the ground under its centre, plus the little the
    // ground climbs within its reach. Cells of the wrong rows or columns are tens off.
    for (const Coord2f p : {Coord2f{500, -700}, Coord2f{-1500, 2000}, Coord2f{2900, 2900}}) {
        float ground = 0;
        ASSERT_TRUE(TrnQueryAltitudeCircle(m_map->terrain, {p.x, p.y, 0}, &ground, nullptr));
        const float z = GmCamTerrainClearance({p.x, p.y, ground}, 50).z;
        EXPECT_LT(z, ground - 49) << p.x << ", " << p.y;
        EXPECT_GT(z, ground - 54) << p.x << ", " << p.y;
    }
}

TEST_F(GmCamRigMapTest, StepKeepsTheEyeOutOfTheHills) {
    Load(MAPGEN_TERRAIN_HILLS);
    GmCamRig* rig = GmCamRigTestNew();
    // Low views all over the map: the eye never ends inside the terrain.
    for (float x = m_rect.x0 + 300; x < m_rect.x1 - 300; x += 700) {
        for (float y = m_rect.y0 + 300; y < m_rect.y1 - 300; y += 700) {
            GmCamRigReset(rig, 1.309f);
            GmCamRotatePitch(rig, -0.2f - rig->pitchGoal, true);
            const float ground = MapGetAltitude({x, y, 0}, 0);
            GmCamRigUpdate(rig, 0.1f, 6, {x, y, ground - 80}, {1, 1}, 1.309f);
            const Coord3f& eye = rig->eye.current;
            float under = 0;
            if (TrnQueryAltitudeCircle(m_map->terrain, {eye.x, eye.y, 0}, &under, nullptr)) {
                EXPECT_LE(eye.z, under + 1e-2f) << x << ", " << y;
            }
        }
    }
    delete rig;
}

TEST_F(GmCamRigMapTest, DefaultViewLooksFromBehindAndAbove) {
    Load(MAPGEN_TERRAIN_FLAT);
    Coord3f eye, look;
    GmCamComputeDefaultView({1000, 2000}, 0, &eye, &look);
    GmCamRigTestExpectPoint(look, 1000, 2000, -80);
    GmCamRigTestExpectPoint(eye, 1000 - 390.0067f, 2000, -80 - 88.85258f);
    GmCamComputeDefaultView({1000, 2000}, GM_CAM_RIG_TEST_PI / 2, &eye, &look);
    GmCamRigTestExpectPoint(eye, 1000, 2000 - 390.0067f, -80 - 88.85258f);
}
