// The character doll: a frame that shows one character model (a player composite built
// from an appearance word and equipment, or a composite handed in) before an optional
// scrolling cylinder, lit by two fixed lights and seen by an orbit camera that can close
// in on a body part. Below the frame procedure, its camera and lighting maths as pure
// functions. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Smooth.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

typedef HHandle HModel;
typedef HHandle HGrModel;
typedef HHandle HComposite;
typedef HHandle HCompositePlayer;
typedef HHandle HGrLight;
typedef HHandle HGrLightZone;
struct GuildCliTabard;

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

// The frame procedure and its class messages.
int GmDollProc(const FrameMsgHdr* hdr, const void* param, void* result);

constexpr uint32_t DOLL_MSG_SET_DELAY = FRAME_MSG_EX;              // const float* seconds
constexpr uint32_t DOLL_MSG_SET_APPEARANCE = FRAME_MSG_EX + 1;     // appearance word
constexpr uint32_t DOLL_MSG_SET_BACKGROUND = FRAME_MSG_EX + 2;     // GmDollBackgroundMsg
constexpr uint32_t DOLL_MSG_SET_PARTS = FRAME_MSG_EX + 3;          // parts mask
constexpr uint32_t DOLL_MSG_SET_COMPOSITE = FRAME_MSG_EX + 4;      // const HComposite* or null
constexpr uint32_t DOLL_MSG_SET_ITEM_COMPOSITE = FRAME_MSG_EX + 5; // const HComposite*
constexpr uint32_t DOLL_MSG_SET_SLOT = FRAME_MSG_EX + 6;           // GmDollSlotMsg
constexpr uint32_t DOLL_MSG_SET_STYLE = FRAME_MSG_EX + 7;          // GmDollStyleMsg
constexpr uint32_t DOLL_MSG_SET_OPACITY = FRAME_MSG_EX + 8;        // const float* 0..1
constexpr uint32_t DOLL_MSG_SET_COLORS = FRAME_MSG_EX + 9;         // const GuildCliTabard* or null
constexpr uint32_t DOLL_MSG_SET_TEAM_COLOR = FRAME_MSG_EX + 10;    // team colour id
constexpr uint32_t DOLL_MSG_SET_FLAGS = FRAME_MSG_EX + 11;         // GmDollFlagsMsg
constexpr uint32_t DOLL_MSG_SET_VIEW = FRAME_MSG_EX + 12;          // GmDollViewMsg
constexpr uint32_t DOLL_MSG_SET_COMPOSITE_ITEM = FRAME_MSG_EX + 13; // GmDollCompositeItemMsg
static_assert(DOLL_MSG_SET_DELAY == 71 && DOLL_MSG_SET_COMPOSITE_ITEM == 84);

// Notifications to the parent.
constexpr uint32_t DOLL_NOTIFY_MOUSE_DOWN = 6;
constexpr uint32_t DOLL_NOTIFY_HOVER = 7;

// Doll flags (DOLL_MSG_SET_FLAGS).
constexpr uint32_t DOLL_FLAG_PLAIN_COLORS = 0x1;
constexpr uint32_t DOLL_FLAG_HIDE_SLOT_4 = 0x2;
constexpr uint32_t DOLL_FLAG_HIDE_SLOT_7 = 0x4;
constexpr uint32_t DOLL_FLAG_HIDE_SLOT_8 = 0x8;

constexpr uint32_t GM_DOLL_SLOTS = 9;
// Composite items from this id on are not put on the doll.
constexpr uint32_t GM_DOLL_COMPOSITE_ITEM_LIMIT = 3803;
// Mouse input masks of the doll: steering takes the right button; a view takes the
// middle button and the wheel.
constexpr uint32_t GM_DOLL_MOUSE_STEER = 21, GM_DOLL_MOUSE_FIXED = 17;
constexpr uint32_t GM_DOLL_MOUSE_STEER_VIEW = 55, GM_DOLL_MOUSE_FIXED_VIEW = 51;
constexpr uint32_t GM_DOLL_ROTATE_CURSOR_FILE = 122693;
constexpr uint32_t GM_DOLL_BACKGROUND_FILE_1 = 122669, GM_DOLL_BACKGROUND_FILE_2 = 122670;

struct GmDollBackgroundMsg {
    uint8_t alpha, red, green, blue;
    uint32_t immediate;
};
struct GmDollSlotMsg {
    uint32_t slot;
    uint32_t item, reserved, dye;
};
struct GmDollStyleMsg {
    uint32_t steering, reserved, viewKind;
    uint32_t rotateCursor;
};
struct GmDollFlagsMsg {
    uint32_t mask;
    uint32_t values;
};
struct GmDollViewMsg {
    uint32_t viewKind;
    uint32_t immediate;
};
struct GmDollCompositeItemMsg {
    uint32_t id, reserved, value;
    uint32_t flag;
};

// The scrolling cylinder behind the model.
struct GmDollBackground {
    float smoothTime;
    float color[4]; // alpha, red, green, blue as 0..255
    float goal[4];
    float velocity[4];
    HGrModel cylinder;
    float alpha;
    float phase;
    uint32_t twoTexture;
};

struct GmDoll {
    uint32_t appearance;
    GmDollBackground* background;
    SmoothSpring3 aim;
    HComposite compositeBasic;
    uint32_t parts; // 0: all
    HCompositePlayer compositePlayer;
    SmoothSpring fov;
    FrameId frame;
    uint32_t slotItems[GM_DOLL_SLOTS];
    uint32_t slotDyes[GM_DOLL_SLOTS];
    HGrLight lights[2];
    HGrLightZone zone;
    HModel model;
    uint32_t ready;
    uint32_t steering;
    SmoothSpring zoom;
    uint32_t viewKind;
    TArray<HGrModel> drawList;
    SmoothSpring yaw;
    float delay;
    GuildCliTabard* colors;
    uint32_t teamColor;
    uint32_t flags;
    float eyeOffset;
    uint32_t appliedView;
    uint32_t deferredView;
    uint32_t deferredImmediate;
    uint32_t itemComposite;
    float width, height;
};

// The background colour spring's step (critically damped with the smooth time).
void GmDollBackgroundStep(GmDollBackground* background, float dt);

// The doll's record, for tests; null for a frame of another class.
const GmDoll* GmDollTestGet(FrameId frame);

// Tests only (never armed by the product): the composite layer's calls, the item check
// and the model's own camera point go to these procedures (null: the real ones).
struct GmDollCalls {
    HCompositePlayer (*createPlayer)(uint32_t createFlags, uint32_t resolution,
                                     uint32_t appearance, const Coord3f* position, HModel* model,
                                     float* scale);
    bool (*setAppearance)(HCompositePlayer composite, uint32_t appearance, float* scale);
    void (*setItem)(HCompositePlayer composite, uint32_t id, uint32_t color, uint32_t dyeMix);
    void (*setMasks)(HCompositePlayer composite, uint32_t setBase, uint32_t clearBase,
                     uint32_t setItem, uint32_t clearItem);
    void (*setTabard)(HCompositePlayer composite, const GuildCliTabard* tabard, uint32_t team);
    void (*setTeamColor)(HCompositePlayer composite, uint32_t team);
    void (*clearTabard)(HCompositePlayer composite);
    void (*setSlot)(HComposite composite, HModel model, const uint32_t* items,
                    const uint32_t* dyes, uint32_t slot, uint32_t flags);
    HComposite (*duplicate)(HComposite composite);
    void (*close)(HComposite composite);
    HModel (*getModel)(HComposite composite);
    bool (*validateItem)(uint32_t item);
    bool (*getCameraPoint)(HModel model, uint32_t kind, Coord3f* point, float* scale);
};
void GmDollTestSetCalls(const GmDollCalls* calls);
