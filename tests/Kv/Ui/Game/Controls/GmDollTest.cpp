// The doll's camera maths, checked against values worked by hand.
#include "Kv/Ui/Game/Controls/GmDoll.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ExpectNear3(const Coord3f& got, const Coord3f& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

} // namespace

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
    ExpectNear3(GmDollLightDirection(GmDollGetLight(1), 0.0f), {-1, 0, 0}, "light 1, yaw 0");
    EXPECT_EQ(GmDollGetLight(0).color, 0xFFD1A486u);
    EXPECT_EQ(GmDollGetLight(1).color, 0xFF7DCDFFu);
}

TEST(GmDollMaths, OrbitEye) {
    const Coord3f aim = {0, 0, -34};
    // Yaw 0 looks along -x, so the eye stands on +x: 110 x cos 7 degrees out and
    // 110 x sin 7 degrees up (-z) when zoomed out; 110 out at the eye offset zoomed in.
    ExpectNear3(GmDollEye(aim, 0.0f, 0.0f, -27.7f), {109.180075f, 0, -47.405627f}, "zoom 0");
    ExpectNear3(GmDollEye(aim, 0.0f, 1.0f, -27.7f), {110.0f, 0, -61.7f}, "zoom 1");
    ExpectNear3(GmDollEye(aim, 0.0f, 0.5f, -27.7f), {109.590038f, 0, -54.5528135f}, "zoom 0.5");
    ExpectNear3(GmDollEye({1, 2, 3}, 1.5707964f, 1.0f, 0.0f), {1, 112, 3}, "yaw pi/2");
}

TEST(GmDollMaths, ZoomFiveNotchesAndClamp) {
    const float notch = 120 * 0.001f;
    const GmDollView& view = GmDollGetView(0);
    const Coord3f viewAim = {0, 0, -10};
    GmDollZoom z = GmDollZoomStep(0.0f, notch, view.fov, viewAim, false);
    EXPECT_NEAR(z.zoom, 0.24f, 1e-6f);
    EXPECT_NEAR(z.fov, 0.74255416f, 1e-6f);
    ExpectNear3(z.aim, {0, 0, -32.8912f}, "one notch");
    for (int i = 1; i < 4; ++i)
        z = GmDollZoomStep(z.zoom, notch, view.fov, viewAim, false);
    EXPECT_NEAR(z.zoom, 0.96f, 1e-6f);
    z = GmDollZoomStep(z.zoom, notch, view.fov, viewAim, false);
    EXPECT_EQ(z.zoom, 1.0f);
    EXPECT_NEAR(z.fov, 0.22f, 1e-6f);
    ExpectNear3(z.aim, viewAim, "five notches");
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
    EXPECT_TRUE(std::isinf(GmDollGetView(3).fov));
    EXPECT_EQ(GmDollGetView(5).eyeOffset, -27.7f);
    EXPECT_EQ(GmDollGetView(6).linkKey, 0x2483CCu);
    EXPECT_EQ(GmDollGetView(13).linkKey, 0x0932B878u);
    EXPECT_EQ(GmDollGetView(13).fov, 0.25f);
    for (uint32_t v = 0; v < GM_DOLL_VIEW_COUNT; ++v)
        EXPECT_EQ(GmDollGetView(v).facing, v == 1 ? 1u : 0u) << v;
    EXPECT_NEAR(GmDollFittedFov(20.0f), 0.35970700f, 1e-6f);
    // 2 atan(9 / 110) is 9.35 degrees: raised to 10.
    EXPECT_EQ(GmDollFittedFov(9.0f), GM_DOLL_FOV_MIN);
}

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
        const GmDollFacing f = GmDollFaceDirection(c.yaw, c.dirX, c.dirY);
        EXPECT_NEAR(f.yaw, c.wrapped, 1e-5f) << c.yaw;
        EXPECT_NEAR(f.goal, c.goal, 1e-5f) << c.yaw;
    }
}
