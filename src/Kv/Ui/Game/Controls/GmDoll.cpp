#include "Kv/Ui/Game/Controls/GmDoll.h"

#include "Base/Rtl/Err.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float DOLL_FITTED = std::numeric_limits<float>::infinity();
constexpr float DOLL_NEAR_SCALE = 0.99254614f; // cos 7 degrees
constexpr float DOLL_NEAR_RISE = 13.405627f;   // 110 x sin 7 degrees

const GmDollView s_dollViews[GM_DOLL_VIEW_COUNT] = {
    {0x8EBF, 8.7f, 0.22f, 0.0f, 0},          {0x8EBF, -13.5f, 0.51f, 0.0f, 1},
    {0x9A20, -9.5f, 0.53f, 0.0f, 0},         {0x9A20, 0.1f, DOLL_FITTED, 0.0f, 0},
    {0x9A20, 0.0f, 0.09f, 0.0f, 0},          {0x9A20, 0.1f, 0.18f, -27.7f, 0},
    {0x2483CC, 34.0f, 0.907571f, 0.0f, 0},   {0x5F19EA9B, 3.7f, 0.42f, 0.0f, 0},
    {0x0932B878, 3.7f, 0.42f, 0.0f, 0},      {0x8EBF, 0.0f, 0.33f, 0.0f, 0},
    {0x8EBF, -20.0f, 0.5f, 0.0f, 0},         {0x9A20, 0.0f, 0.22f, 0.0f, 0},
    {0x0932A411, 12.0f, 0.4f, 0.0f, 0},      {0x0932B878, 0.0f, 0.25f, 0.0f, 0},
};

const GmDollLight s_dollLights[2] = {
    {0xFFD1A486, 0.347f, 0xFF626270, 1.0f, 0.253866f, 0.507732f},
    {0xFF7DCDFF, 0.323232f, 0, 0.0f, 0.0f, 0.0f},
};

} // namespace

const GmDollView& GmDollGetView(uint32_t kind) {
    ASSERT_MSG(kind < GM_DOLL_VIEW_COUNT, "kind < GM_DOLL_VIEW_COUNT");
    return s_dollViews[kind];
}

const GmDollLight& GmDollGetLight(uint32_t index) {
    ASSERT_MSG(index < 2, "index < 2");
    return s_dollLights[index];
}

Coord3f GmDollRotateAroundAxis(const Coord3f& w, const Coord3f& a, float t) {
    const float c = std::cos(t), s = std::sin(t);
    const Coord3f x = {w.y * a.z - w.z * a.y, w.z * a.x - w.x * a.z, w.x * a.y - w.y * a.x};
    const float k = (a.x * w.x + a.y * w.y + a.z * w.z) * (1.0f - c);
    return {w.x * c + x.x * s + a.x * k, w.y * c + x.y * s + a.y * k,
            w.z * c + x.z * s + a.z * k};
}

Coord3f GmDollLightDirection(const GmDollLight& light, float yaw) {
    const Coord3f d = {-std::cos(yaw), -std::sin(yaw), 0.0f};
    const Coord3f up = {0.0f, 0.0f, -1.0f};
    const Coord3f v = GmDollRotateAroundAxis(d, up, light.turnUp);
    // v x up = (-v.y, v.x, 0): level, so only its length in the plane counts.
    const float len = std::sqrt(v.x * v.x + v.y * v.y);
    if (!(len > 0.0f))
        return v;
    const Coord3f side = {-v.y / len, v.x / len, 0.0f};
    return GmDollRotateAroundAxis(v, side, light.turnSide);
}

Coord3f GmDollEye(const Coord3f& aim, float yaw, float zoom, float eyeOffset) {
    const float dx = -std::cos(yaw), dy = -std::sin(yaw);
    const float nearDist = GM_DOLL_CAMERA_DISTANCE * DOLL_NEAR_SCALE;
    const Coord3f nearEye = {aim.x - dx * nearDist, aim.y - dy * nearDist,
                             aim.z - DOLL_NEAR_RISE};
    const Coord3f farEye = {aim.x - dx * GM_DOLL_CAMERA_DISTANCE,
                            aim.y - dy * GM_DOLL_CAMERA_DISTANCE, aim.z + eyeOffset};
    return {nearEye.x + (farEye.x - nearEye.x) * zoom, nearEye.y + (farEye.y - nearEye.y) * zoom,
            nearEye.z + (farEye.z - nearEye.z) * zoom};
}

float GmDollFittedFov(float g) {
    return std::max(2.0f * std::atan2(g, GM_DOLL_CAMERA_DISTANCE), GM_DOLL_FOV_MIN);
}

GmDollZoom GmDollZoomStep(float zoom, float amount, float viewFov, const Coord3f& viewAim,
                          bool fitted) {
    GmDollZoom out;
    out.zoom = std::clamp(zoom + 2.0f * amount, 0.0f, 1.0f);
    out.fov = out.zoom * (viewFov - GM_DOLL_FOV_WHOLE) + GM_DOLL_FOV_WHOLE;
    const float h = fitted ? GM_DOLL_AIM_HEIGHT_FITTED : GM_DOLL_AIM_HEIGHT;
    out.aim = {viewAim.x * out.zoom, viewAim.y * out.zoom, -h + (viewAim.z + h) * out.zoom};
    return out;
}

GmDollFacing GmDollFaceDirection(float yaw, float dirX, float dirY) {
    constexpr float turn = 6.2831855f, half = 3.1415927f;
    GmDollFacing out;
    out.yaw = std::fmod(yaw, turn);
    out.goal = std::atan2(-dirY, -dirX);
    if (out.goal - out.yaw > half)
        out.goal -= turn;
    else if (out.yaw - out.goal > half)
        out.goal += turn;
    return out;
}
