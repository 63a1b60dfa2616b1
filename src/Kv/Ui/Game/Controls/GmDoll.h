// The character doll's camera and lighting maths: the view table, the two fixed lights,
// the zoom between the whole-body orbit and a view's close-up, the orbit eye and the
// light directions that follow it. Pure functions; game thread callers only by use.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

// Frame style bits of the doll frame.
constexpr uint32_t DOLL_STYLE_BACKGROUND = 0x1000;
constexpr uint32_t DOLL_STYLE_PLAYER_FLAG = 0x2000;
constexpr uint32_t DOLL_STYLE_FITTED = 0x4000;
constexpr uint32_t DOLL_STYLE_MULTI_PASS = 0x8000;
constexpr uint32_t DOLL_STYLE_PLAYER_KIND_7 = 0x10000;
constexpr uint32_t DOLL_STYLE_SLOTS_LOCKED = 0x20000;

constexpr uint32_t GM_DOLL_VIEW_COUNT = 14;
constexpr uint32_t GM_DOLL_VIEW_NONE = 14; // the whole-body orbit
constexpr float GM_DOLL_FOV_WHOLE = 0.90757126f;
constexpr float GM_DOLL_FOV_MIN = 0.17453294f;
constexpr float GM_DOLL_CAMERA_DISTANCE = 110.0f;
constexpr float GM_DOLL_AIM_HEIGHT = 40.12f;
constexpr float GM_DOLL_AIM_HEIGHT_FITTED = 34.0f;

struct GmDollView {
    uint32_t linkKey;
    float aimOffset;
    float fov; // infinite: fitted to the model
    float eyeOffset;
    uint32_t facing;
};
struct GmDollLight {
    uint32_t color;
    float intensity;
    uint32_t color2;
    float intensity2;
    float turnUp;   // about the up axis
    float turnSide; // about the side axis
};

const GmDollView& GmDollGetView(uint32_t kind);
const GmDollLight& GmDollGetLight(uint32_t index); // 0 or 1

// w turned about the unit axis a by t radians.
Coord3f GmDollRotateAroundAxis(const Coord3f& w, const Coord3f& a, float t);

// A light's direction for the camera looking along (-cos yaw, -sin yaw, 0).
Coord3f GmDollLightDirection(const GmDollLight& light, float yaw);

// Eye point of the orbit camera around aim; zoom 0 is 7 degrees above, 1 level with the
// view's eye offset.
Coord3f GmDollEye(const Coord3f& aim, float yaw, float zoom, float eyeOffset);

// Field of view of a fitted view for a model part of height g (at least 10 degrees).
float GmDollFittedFov(float g);

// Zoom step: zoom moves by 2 x amount within 0..1; field of view and aim move from the
// whole body toward the view's close-up (viewFov, viewAim) by the zoom.
struct GmDollZoom {
    float zoom;
    float fov;
    Coord3f aim;
};
GmDollZoom GmDollZoomStep(float zoom, float amount, float viewFov, const Coord3f& viewAim,
                          bool fitted);

// Facing view: the current yaw wrapped into one turn and the yaw goal that faces a link
// point's direction (dirX, dirY), taken within half a turn of the wrapped yaw.
struct GmDollFacing {
    float yaw;
    float goal;
};
GmDollFacing GmDollFaceDirection(float yaw, float dirX, float dirY);
