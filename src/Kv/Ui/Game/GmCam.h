// The game camera: once per frame it decides where the 3-D view of the game looks from,
// where it looks at and with which field of view. Eleven mode requests, raised and dropped
// by other parts of the UI, pick by a fixed priority one controller kind; the controller
// sets the rig's goals each frame and the rig (GmCamRig.h) turns them into the view. The
// camera never draws. Game thread only.
#pragma once

#include "Kv/Ui/Game/GmCamRig.h"

#include "Base/Rtl/Math.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t GM_CAM_MODES = 11;
constexpr uint32_t GM_CAM_KINDS = 10;
constexpr float GM_CAM_DEFAULT_FOV = 1.309f; // 75 degrees

// Mode requests.
enum : uint32_t {
    GM_CAM_MODE_CINEMATIC = 0,
    GM_CAM_MODE_FACE_AGENT = 1,
    GM_CAM_MODE_FLY = 2,
    GM_CAM_MODE_FOLLOW_MANUAL = 3,
    GM_CAM_MODE_FOLLOW_WALK = 4,
    GM_CAM_MODE_STEERING = 5, // a view-steering mouse button is held
    GM_CAM_MODE_FOLLOW_SWIPE = 6,
    GM_CAM_MODE_OBSERVE = 7,
    GM_CAM_MODE_OBSERVE_AUTO = 8,
    GM_CAM_MODE_OUTPOST = 9,
    GM_CAM_MODE_PAIR = 10,
};

// Controller kinds.
enum : uint32_t {
    GM_CAM_KIND_FOLLOW = 0,
    GM_CAM_KIND_CINEMATIC = 1,
    GM_CAM_KIND_FACE_AGENT = 2,
    GM_CAM_KIND_FLY = 3,
    GM_CAM_KIND_FOLLOW_MANUAL = 4,
    GM_CAM_KIND_FOLLOW_WALK = 5,
    GM_CAM_KIND_FOLLOW_SWIPE = 6,
    GM_CAM_KIND_OBSERVE = 7,
    GM_CAM_KIND_OBSERVE_AUTO = 8,
    GM_CAM_KIND_PAIR = 9,
};

// Anchor values that change the camera.
enum : uint32_t {
    GM_CAM_ANCHOR_AHEAD = 2504,  // the ahead variant, no fading of the followed agent
    GM_CAM_ANCHOR_RAISED = 3401, // the raised variant
};

// Fly keys held: bits of GmCamGetFlyKeys.
enum : uint32_t {
    GM_CAM_FLY_FORWARD = 0x01,
    GM_CAM_FLY_BACK = 0x02,
    GM_CAM_FLY_LEFT = 0x04,
    GM_CAM_FLY_RIGHT = 0x08,
    GM_CAM_FLY_UP = 0x10,
    GM_CAM_FLY_DOWN = 0x20,
    GM_CAM_FLY_PRINT = 0x40,
    GM_CAM_FLY_TURN_LEFT = 0x80,
    GM_CAM_FLY_TURN_RIGHT = 0x100,
    GM_CAM_FLY_PITCH_UP = 0x200,
    GM_CAM_FLY_PITCH_DOWN = 0x400,
};
constexpr uint32_t GM_CAM_FLY_KEYS = 13;

// A controller decides the rig's goals each frame (the defaults do nothing).
class GmCamController {
public:
    virtual ~GmCamController() = default;
    // True when it produced a view.
    virtual bool Update(GmCamRig* rig, float seconds, AgentId target) = 0;
    virtual void AddAnchor(uint32_t value) { (void)value; }
    virtual void Deactivate(GmCamRig* rig) { (void)rig; }
    virtual void OnDrag(GmCamRig* rig, uint32_t flags, float dx, float dy) {
        (void)rig, (void)flags, (void)dx, (void)dy;
    }
    virtual void OnWheel(GmCamRig* rig, int32_t notches) { (void)rig, (void)notches; }
    virtual void RemoveAnchor(uint32_t value) { (void)value; }
};

// What a controller is built over.
struct GmCamControllerArgs {
    uint32_t kind;
    AgentId target; // a valid agent, or 0 for kinds 0, 7 and 8
    uint32_t marker;
    AgentId lookAgent;
};
// Builds the controller of a kind (null: none); the camera owns and deletes the result.
using GmCamControllerFactory = GmCamController* (*)(const GmCamControllerArgs& args, GmCamRig* rig);
// Installed by the module of the controllers at start-up.
void GmCamSetControllerFactory(GmCamControllerFactory factory);
GmCamControllerFactory GmCamGetControllerFactory();

// Anchors of the controlled character (UI message 0x10000055's record).
struct GmCamAnchorRecord {
    uint32_t value, data, key;
};

// ----- Per frame and the view
void GmCamUpdate(float seconds, Coord3f* eye, Coord3f* look, float* fov);
void GmCamGetView(Coord3f* eye, Coord3f* look, float* fov);
Coord3f GmCamGetViewDir(bool useReverse);
// Whether the trackers hold a view (none until the first step or snap after a reset).
bool GmCamHasView();
bool GmCamHasController();
// The view taken as given: every tracker at once (a view that no controller makes).
void GmCamSnapView(const Coord3f& eye, const Coord3f& look, float fov);
void GmCamComputeDefaultView(const Coord2f& ground, float yaw, Coord3f* eye, Coord3f* look);

// ----- Modes, targets and anchors
void GmCamSetMode(uint32_t mode, uint32_t on);
uint32_t GmCamGetMode(uint32_t mode);
uint32_t GmCamQueryMode(uint32_t mode);
uint32_t GmCamGetKind();
void GmCamReset();
void GmCamSetTargetAgent(AgentId agent);
void GmCamSetTargetMarker(uint32_t marker);
void GmCamOnAgentRemoved(AgentId agent);
void GmCamSetLookAgent(AgentId agent);
AgentId GmCamGetLookAgent();
void GmCamSetReverseView(uintptr_t flag);
void GmCamAddAnchor(const GmCamAnchorRecord& record);
void GmCamRemoveAnchor(uint32_t key);
bool GmCamIsPairAnchor(uint32_t value);

// ----- Shakes
void GmCamShake(float amplitude, float seconds);
void GmCamShakeSmooth(float amplitude, float keyPeriod, float seconds);
// Weights w = -0.25 t^3 + 0.75 t^2 over three keys.
Coord3f GmCamSpline(float t, const Coord3f& previous, const Coord3f& current, const Coord3f& next);

// ----- Input
void GmCamOnDrag(uint32_t flags, const Coord2f& delta);
void GmCamOnWheel(int32_t notches);
void GmCamSetStick(const Coord2f& stick);
void GmCamTouchWalk();
void GmCamTouchClick();
void GmCamTouchSelect();

// ----- Settings
void GmCamSetFov(float degrees);
float GmCamGetDefaultFov(); // radians
float GmCamGetFlyFov();
void GmCamSetSensitivity(float value);
float GmCamGetSensitivity();
float GmCamGetFlySpeedScale();
void GmCamSetInvertY(uint32_t on);
void GmCamSetKeepFacing(uint32_t on);
uint32_t GmCamGetKeepFacing();

// ----- Fly keys
void GmCamRegisterFlyKeys(FrameId frame);
void GmCamFlyKeyDown(uint32_t key, uint32_t* handled);
void GmCamFlyKeyUp(uint32_t key, uint32_t* handled);
uint32_t GmCamGetFlyKeys();
// The view's line for the chat (at most 256 characters) and its printing.
void GmCamFormatView(char16_t* line, uint32_t chars);
void GmCamPrintView();

// The rig, for the controllers and tests.
GmCamRig* GmCamGetRig();
// The follow controllers' first-person view, which outlives them: on, and the zoom-out
// notches pending.
struct GmCamFirstPerson {
    uint32_t on;
    float pendingNotches;
};
GmCamFirstPerson* GmCamGetFirstPerson();
