/*
 * Runs the single game camera. Mode requests are ranked by priority to pick a controller kind, and
 * the controller is rebuilt when that kind, the target, the marker or the look agent changes. Each
 * update advances the shake, feeds the stick to the controller, lets it move the rig, then reads
 * the view from the rig and fades the focus agent when the eye is close. Controllers come from a
 * factory that must be set first; without it there is no controller and no view update. User
 * settings are kept apart from the camera and survive a reset.
 */
#include "Kv/Ui/Game/GmCam.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"

#include <cmath>
#include <new>

namespace {

constexpr float GM_CAM_DEG = GM_CAM_PI / 180.0f;
constexpr float GM_CAM_MIN_SENSITIVITY = 0.001f;
constexpr float GM_CAM_STICK_SCALE = 1600.0f;
constexpr uint32_t GM_CAM_DRAG_STICK = 4; // the stick drags as flag 4 does
constexpr float GM_CAM_FADE_NEAR2 = 3025.0f; // 55 squared: fully transparent
constexpr float GM_CAM_FADE_FAR2 = 4225.0f;  // 65 squared: fully opaque
constexpr float GM_CAM_FADE_NEAR = 55.0f;
constexpr float GM_CAM_FADE_SPAN = 10.0f;
constexpr uint32_t GM_CAM_OPAQUE = 255;
constexpr float GM_CAM_DEFAULT_VIEW_LIFT = 80.0f;
constexpr uint32_t GM_CAM_ANCHOR_SLOTS = 16;
constexpr uint32_t GM_CAM_ANCHOR_NONE = 3434; // checked when a removed key is unknown
constexpr float GM_CAM_FLY_SPEED_STEP = 0.75f;
constexpr uint32_t GM_CAM_FLY_HOTKEY_FLAGS = 4;
constexpr uint32_t GM_CAM_TEXT_LITERAL = 8;
constexpr uint32_t GM_CAM_CHAT_CHANNEL = 10;
constexpr uint32_t GM_CAM_VIEW_LINE_CHARS = 256;

// A hash node found by its key; the value is what controllers are given. Nodes are built by
// placement new in MemAlloc memory, so removal takes three steps: unlink, destructor, MemFree.
struct GmCamAnchor : THashKeyVal<uint32_t> {
    uint32_t value;
    uint32_t data;
    uint32_t key;
    THashLink<GmCamAnchor> link;
};
using GmCamAnchorTable = THash<GmCamAnchor, THashKeyVal<uint32_t>>;

// Both shakes share the time, and the period tells them apart. The controller kind lives here too
// and is not part of the shake, so clearing the whole structure to stop a shake would also lose
// the kind.
struct GmCamShakeState {
    float time;      // seconds left
    float jitter;    // amplitude of a jitter shake
    float period;    // of a smooth shake; 0: jitter
    uint32_t kind;   // the current controller kind
    float amplitude; // of a smooth shake
    float keyPeriod;
    float phase; // 0..1 between the current and the next key
    Coord3f keys[3]; // previous, current, next
};

struct GmCamera {
    AgentId target = 0;
    GmCamRig rig;
    GmCamController* m_controller = nullptr;
    Coord2f stick = {};
    // The agent whose opacity was last set, and below it the value set; IGmCamFade uses both to
    // skip unchanged frames and to restore the agent it leaves.
    AgentId fadedAgent = 0;
    uint8_t fadedOpacity = GM_CAM_OPAQUE;
    AgentId lookAgent = 0;
    // Eye and look start with different x and y, so the fallback view has a horizontal direction
    // before any real view was read.
    Coord3f lastEye = {1, 1, 1};
    Coord3f lastLook = {};
    uint32_t marker = 0;
    uint32_t reverseView = 0;
    GmCamShakeState shake = {};
    GmCamAnchorTable anchors{LinkOffset<GmCamAnchor>(&GmCamAnchor::link), GM_CAM_ANCHOR_SLOTS};
    // One request per mode, nonzero for on. Several may be on at once; the priority table picks
    // one.
    uint32_t s_mode[GM_CAM_MODES] = {};
    GmCamFirstPerson firstPerson = {};

    GmCamera();
    ~GmCamera();
};

struct GmCamSettings {
    // In radians, like each field of view in here except the argument of GmCamSetFov.
    float defaultFov = GM_CAM_DEFAULT_FOV;
    float flyFov = GM_CAM_DEFAULT_FOV;
    float sensitivity = 1.0f;
    float flySpeedScale = 1.0f;
    uint32_t flyKeys = 0;
    GmCamControllerFactory factory = nullptr;
};
GmCamSettings s_gmCamSettings;

// The camera's kinds by priority: the first mode that is on wins.
struct GmCamModeKind {
    uint32_t mode, kind;
};
// With fly and cinematic both on, fly wins; when fly is switched off, the cinematic request is
// still there and takes over.
constexpr GmCamModeKind s_gmCamPriority[] = {
    {GM_CAM_MODE_FLY, GM_CAM_KIND_FLY},
    {GM_CAM_MODE_OBSERVE_AUTO, GM_CAM_KIND_OBSERVE_AUTO},
    {GM_CAM_MODE_OBSERVE, GM_CAM_KIND_OBSERVE},
    {GM_CAM_MODE_CINEMATIC, GM_CAM_KIND_CINEMATIC},
    {GM_CAM_MODE_FACE_AGENT, GM_CAM_KIND_FACE_AGENT},
    {GM_CAM_MODE_PAIR, GM_CAM_KIND_PAIR},
    {GM_CAM_MODE_FOLLOW_SWIPE, GM_CAM_KIND_FOLLOW_SWIPE},
    {GM_CAM_MODE_FOLLOW_MANUAL, GM_CAM_KIND_FOLLOW_MANUAL},
    {GM_CAM_MODE_FOLLOW_WALK, GM_CAM_KIND_FOLLOW_WALK},
};

// The fly keys: key code, the bit held, the opposite bit it clears.
struct GmCamFlyKey {
    uint32_t key, bit, opposite;
};
constexpr GmCamFlyKey s_gmCamFlyKeys[GM_CAM_FLY_KEYS] = {
    {87, GM_CAM_FLY_FORWARD, GM_CAM_FLY_BACK},
    {65, GM_CAM_FLY_LEFT, GM_CAM_FLY_RIGHT},
    {83, GM_CAM_FLY_BACK, GM_CAM_FLY_FORWARD},
    {68, GM_CAM_FLY_RIGHT, GM_CAM_FLY_LEFT},
    {81, GM_CAM_FLY_TURN_LEFT, GM_CAM_FLY_TURN_RIGHT},
    {69, GM_CAM_FLY_TURN_RIGHT, GM_CAM_FLY_TURN_LEFT},
    {50, GM_CAM_FLY_PITCH_UP, GM_CAM_FLY_PITCH_DOWN},
    {90, GM_CAM_FLY_PITCH_DOWN, GM_CAM_FLY_PITCH_UP},
    {27, GM_CAM_FLY_UP, GM_CAM_FLY_DOWN},
    {26, GM_CAM_FLY_DOWN, GM_CAM_FLY_UP},
    {0, GM_CAM_FLY_PRINT, 0},
    {7, 0, 0}, // slower
    {8, 0, 0}, // faster
};

// Built on first use, so the rig starts with the default field of view in force at that moment.
GmCamera& IGmCam() {
    static GmCamera s_camera;
    return s_camera;
}

Coord3f IGmCamSub(const Coord3f& a, const Coord3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The controller gets the rig once more in Deactivate, so this must run while the rig is still
// intact.
void IGmCamDestroyController(GmCamera& cam) {
    if (cam.m_controller) {
        cam.m_controller->Deactivate(&cam.rig);
        delete cam.m_controller;
        cam.m_controller = nullptr;
    }
}

void IGmCamFreeAnchors(GmCamera& cam) {
    while (GmCamAnchor* anchor = cam.anchors.Head()) {
        cam.anchors.Remove(anchor);
        anchor->~GmCamAnchor();
        MemFree(anchor);
    }
}

// Returns null while no factory is set, which is why each use of the controller tests the pointer.
GmCamController* IGmCamBuild(GmCamera& cam, uint32_t kind, AgentId target) {
    if (!s_gmCamSettings.factory)
        return nullptr;
    return s_gmCamSettings.factory({kind, target, cam.marker, cam.lookAgent}, &cam.rig);
}

// Replaces the controller according to the current kind, target, marker and look agent, so these
// must be up to date before the call. The old one goes first, and some paths leave none in its
// place.
void GmCamCreateController(GmCamera& cam) {
    IGmCamDestroyController(cam);
    const uint32_t kind = cam.shake.kind;
    if (kind == GM_CAM_KIND_FLY) {
        cam.m_controller = IGmCamBuild(cam, kind, cam.target);
        return;
    }
    // Without an agent or marker there is nothing to observe: no controller is built, and
    // GmCamUpdate leaves the caller's view alone.
    if (kind == GM_CAM_KIND_OBSERVE || kind == GM_CAM_KIND_OBSERVE_AUTO) {
        if (cam.target || cam.marker)
            cam.m_controller = IGmCamBuild(cam, kind, cam.target);
        return;
    }
    // An agent that is not valid gets the plain follow controller. The stored kind keeps the
    // wanted one, so a later rebuild with a valid target returns to it.
    if (!AvValidate(cam.target)) {
        cam.m_controller = IGmCamBuild(cam, GM_CAM_KIND_FOLLOW, cam.target);
        return;
    }
    cam.m_controller = IGmCamBuild(cam, kind, cam.target);
    const bool follow = kind == GM_CAM_KIND_FOLLOW || kind == GM_CAM_KIND_FOLLOW_MANUAL ||
                        kind == GM_CAM_KIND_FOLLOW_WALK || kind == GM_CAM_KIND_FOLLOW_SWIPE;
    // A new controller knows nothing of anchors added earlier, so the table is replayed into it.
    if (follow && cam.m_controller)
        for (GmCamAnchor* a = cam.anchors.Head(); a; a = cam.anchors.Next(a))
            cam.m_controller->AddAnchor(a->value);
}

uint32_t IGmCamWinningKind(const GmCamera& cam) {
    for (const GmCamModeKind& entry : s_gmCamPriority)
        if (cam.s_mode[entry.mode])
            return entry.kind;
    return GM_CAM_KIND_FOLLOW;
}

// Each axis is centred on zero: for draws between 0 and 1, an amplitude of 10 moves it by at most
// 5 either way.
Coord3f IGmCamRandomKey(float amplitude) {
    const float x = (RandomFloat() - 0.5f) * amplitude;
    const float y = (RandomFloat() - 0.5f) * amplitude;
    return {x, y, (RandomFloat() - 0.5f) * amplitude};
}

// The controller is destroyed before the rig is reset, because Deactivate still works on it. The
// mode requests are left alone, so GmCamReset clears them itself. No controller is built here;
// that waits for the next target or change of kind.
void IGmCamResetState(GmCamera& cam) {
    IGmCamDestroyController(cam);
    cam.target = 0;
    IGmCamFreeAnchors(cam);
    GmCamRigReset(&cam.rig, s_gmCamSettings.defaultFov);
    cam.stick = {};
    cam.fadedAgent = 0;
    cam.fadedOpacity = GM_CAM_OPAQUE;
    cam.lookAgent = 0;
    cam.lastEye = {1, 1, 1};
    cam.lastLook = {};
    cam.marker = 0;
    cam.reverseView = 0;
    cam.shake.time = cam.shake.jitter = cam.shake.period = 0;
    cam.shake.kind = GM_CAM_KIND_FOLLOW;
}

// The view from the trackers, shaken; a view straight down gives the last good one.
void IGmCamReadView(GmCamera& cam, bool useReverse, Coord3f* eye, Coord3f* look, float* fov) {
    const GmCamRig& rig = cam.rig;
    *eye = useReverse && cam.reverseView ? rig.reverseEye.current : rig.eye.current;
    *look = rig.look.current;
    *fov = rig.fov;
    ASSERT_MSG(*fov != 0.0f, "*fov != 0.0f");
    const GmCamShakeState& shake = cam.shake;
    if (shake.time != 0) {
        // The same offset is added to eye and look, so a shake shifts the view without turning it.
        // Jitter draws a new offset on each read, so two reads in one frame differ; the smooth
        // shake depends only on its phase.
        const Coord3f offset = shake.period == 0
                                   ? IGmCamRandomKey(shake.jitter)
                                   : GmCamSpline(shake.phase, shake.keys[0], shake.keys[1], shake.keys[2]);
        *eye = {eye->x + offset.x, eye->y + offset.y, eye->z + offset.z};
        *look = {look->x + offset.x, look->y + offset.y, look->z + offset.z};
    }
    // With equal x and y there is no horizontal direction to derive an angle from.
    if (eye->x == look->x && eye->y == look->y) {
        *eye = cam.lastEye;
        *look = cam.lastLook;
    } else {
        cam.lastEye = *eye;
        cam.lastLook = *look;
    }
}

void IGmCamShakeTick(GmCamShakeState& shake, float dt) {
    if (shake.time == 0) {
        // The first tick after a smooth shake has run out clears its state.
        if (shake.period != 0) {
            shake.period = shake.amplitude = shake.keyPeriod = shake.phase = 0;
            shake.keys[0] = shake.keys[1] = shake.keys[2] = {};
        }
        return;
    }
    // Clamped to exactly 0, because the tests for a running shake compare with 0.
    shake.time = shake.time - dt > 0 ? shake.time - dt : 0;
    if (shake.period == 0)
        return;
    shake.phase += dt / shake.keyPeriod;
    // Only the last three keys drawn matter: a long frame skips whole periods first.
    if (shake.phase >= 4)
        shake.phase -= std::floor(shake.phase) - 3;
    // A phase of 1.2 moves the keys on once and leaves 0.2. A phase of 7.3 was first cut to 3.3,
    // so three moves replace all keys and leave 0.3.
    while (shake.phase >= 1) {
        shake.keys[0] = shake.keys[1];
        shake.keys[1] = shake.keys[2];
        shake.keys[2] = IGmCamRandomKey(shake.amplitude);
        shake.phase -= 1;
    }
}

// The focus agent fades while the eye is within 65 of the look point.
void IGmCamFade(GmCamera& cam, const Coord3f& eye, const Coord3f& look) {
    const Coord3f d = IGmCamSub(eye, look);
    const float d2 = d.x * d.x + d.y * d.y + d.z * d.z;
    // Written as a negation so that a distance that is not a number counts as distant and never
    // reaches the rounding below.
    const bool distant = !(d2 < GM_CAM_FADE_FAR2);
    const AgentId faded = distant ? 0 : AvGetFocusAgent();
    uint32_t opacity = GM_CAM_OPAQUE;
    if (!distant) {
        opacity = 0;
        if (d2 > GM_CAM_FADE_NEAR2) {
            // At distance 60 this is (60 - 55) / 10 * 255 = 127.5, rounded to 128. At 55 or less
            // the opacity stays 0.
            const long fade =
                std::lround((std::sqrt(d2) - GM_CAM_FADE_NEAR) / GM_CAM_FADE_SPAN * GM_CAM_OPAQUE);
            opacity = fade > long(GM_CAM_OPAQUE) ? GM_CAM_OPAQUE : uint32_t(fade);
        }
    }
    if (faded == cam.fadedAgent && opacity == cam.fadedOpacity)
        return;
    // The agent faded before is made opaque again before the new one is touched, otherwise it
    // would stay transparent once the focus moves on. An agent that is gone is skipped.
    if (cam.fadedAgent && cam.fadedAgent != faded && AvValidate(cam.fadedAgent)) {
        AvSetBaseOpacity(cam.fadedAgent, GM_CAM_OPAQUE);
        CharCliSetCameraInside(false);
    }
    if (faded && AvValidate(faded)) {
        AvSetBaseOpacity(faded, opacity);
        // The camera counts as inside only at full transparency, not while the agent is partly
        // faded.
        CharCliSetCameraInside(opacity == 0);
    }
    cam.fadedAgent = faded;
    cam.fadedOpacity = uint8_t(opacity);
}

GmCamera::GmCamera() {
    GmCamRigInit(&rig, s_gmCamSettings.defaultFov);
    IGmCamResetState(*this);
}

GmCamera::~GmCamera() {
    IGmCamDestroyController(*this);
    IGmCamFreeAnchors(*this);
}

} // namespace

// Takes effect with the next controller built; a running one is kept.
void GmCamSetControllerFactory(GmCamControllerFactory factory) {
    s_gmCamSettings.factory = factory;
}

GmCamControllerFactory GmCamGetControllerFactory() {
    return s_gmCamSettings.factory;
}

// The outputs are written only when a controller exists and its update succeeds, so the caller
// must pass in values that may stand.
void GmCamUpdate(float seconds, Coord3f* eye, Coord3f* look, float* fov) {
    GmCamera& cam = IGmCam();
    // Ticks before the controller test, so a shake also runs out while there is no controller.
    IGmCamShakeTick(cam.shake, seconds);
    if (!cam.m_controller)
        return;
    if (cam.stick.x != 0 || cam.stick.y != 0) {
        // The stick is a rate, so it is scaled by the frame time: full deflection for 0.05 seconds
        // equals a drag of 80.
        cam.m_controller->OnDrag(&cam.rig, GM_CAM_DRAG_STICK,
                                 cam.stick.x * seconds * GM_CAM_STICK_SCALE,
                                 cam.stick.y * seconds * GM_CAM_STICK_SCALE);
        cam.rig.dragTimer = 0;
    }
    if (!cam.m_controller->Update(&cam.rig, seconds, cam.target))
        return;
    IGmCamReadView(cam, true, eye, look, fov);
    // The ahead view keeps the followed agent opaque.
    for (GmCamAnchor* a = cam.anchors.Head(); a; a = cam.anchors.Next(a))
        if (a->value == GM_CAM_ANCHOR_AHEAD)
            return;
    IGmCamFade(cam, *eye, *look);
}

void GmCamGetView(Coord3f* eye, Coord3f* look, float* fov) {
    ASSERT_MSG(eye, "position");
    ASSERT_MSG(look, "target");
    ASSERT_MSG(fov, "fov");
    *eye = *look = {};
    *fov = 0;
    IGmCamReadView(IGmCam(), true, eye, look, fov);
}

// The difference is not normalized: its length is the distance from eye to look point.
Coord3f GmCamGetViewDir(bool useReverse) {
    Coord3f eye, look;
    float fov;
    IGmCamReadView(IGmCam(), useReverse, &eye, &look, &fov);
    return IGmCamSub(look, eye);
}

bool GmCamHasView() {
    const GmCamRig& rig = IGmCam().rig;
    return rig.eye.IsSet() && rig.look.IsSet();
}

bool GmCamHasController() {
    return IGmCam().m_controller != nullptr;
}

void GmCamSnapView(const Coord3f& eye, const Coord3f& look, float fov) {
    // In radians; the negated test also catches a value that is not a number.
    if (!(fov > 0 && fov < GM_CAM_PI))
        fov = s_gmCamSettings.defaultFov;
    GmCamRigSnap(&IGmCam().rig, eye, look, fov);
}

void GmCamComputeDefaultView(const Coord2f& ground, float yaw, Coord3f* eye, Coord3f* look) {
    *look = {ground.x, ground.y, MapGetTerrainAltitude(ground, 0) - GM_CAM_DEFAULT_VIEW_LIFT};
    // The horizontal part of the default distance. At yaw 0 the eye sits this far back along x
    // with the same y, so it looks along positive x, and with the vertical part the full distance
    // is the default one.
    const float level = std::cos(GM_CAM_DEFAULT_PITCH) * GM_CAM_DEFAULT_DISTANCE;
    *eye = {look->x - level * std::cos(yaw), look->y - level * std::sin(yaw),
            look->z - GM_CAM_DEFAULT_DISTANCE * std::sin(GM_CAM_DEFAULT_PITCH)};
}

void GmCamSetMode(uint32_t mode, uint32_t on) {
    ASSERT_MSG(mode < GM_CAM_MODES, "mode < arrsize(s_mode)");
    if (mode >= GM_CAM_MODES)
        return;
    GmCamera& cam = IGmCam();
    cam.s_mode[mode] = on;
    const uint32_t kind = IGmCamWinningKind(cam);
    // The controller is rebuilt only when the winner changes: switching cinematic on while fly is
    // on just records the request.
    if (kind != cam.shake.kind) {
        cam.shake.kind = kind;
        GmCamCreateController(cam);
    }
}

uint32_t GmCamGetMode(uint32_t mode) {
    ASSERT_MSG(mode < GM_CAM_MODES, "mode < arrsize(s_mode)");
    return mode < GM_CAM_MODES ? IGmCam().s_mode[mode] : 0;
}

uint32_t GmCamQueryMode(uint32_t mode) {
    return GmCamGetMode(mode);
}

uint32_t GmCamGetKind() {
    return IGmCam().shake.kind;
}

void GmCamReset() {
    GmCamera& cam = IGmCam();
    // Cleared together with the state, so that the follow kind set there is also what the priority
    // table gives.
    for (uint32_t& request : cam.s_mode)
        request = 0;
    IGmCamResetState(cam);
}

// Target agent and marker exclude each other, so setting one clears the other. The controller is
// rebuilt even when the agent is the same as before.
void GmCamSetTargetAgent(AgentId agent) {
    GmCamera& cam = IGmCam();
    cam.target = agent;
    cam.marker = 0;
    GmCamCreateController(cam);
}

void GmCamSetTargetMarker(uint32_t marker) {
    GmCamera& cam = IGmCam();
    cam.target = 0;
    cam.marker = marker;
    GmCamCreateController(cam);
}

void GmCamOnAgentRemoved(AgentId agent) {
    GmCamera& cam = IGmCam();
    if (!agent || agent != cam.target)
        return;
    cam.target = 0;
    // A cinematic keeps its running controller and goes on without a target; other kinds are
    // rebuilt at once.
    if (cam.shake.kind != GM_CAM_KIND_CINEMATIC)
        GmCamCreateController(cam);
}

// Works as a toggle: agent 7 sets it and agent 7 again clears it, as do 0 and the target itself.
// With nothing to clear there is no rebuild.
void GmCamSetLookAgent(AgentId agent) {
    GmCamera& cam = IGmCam();
    if (agent && agent != cam.target && agent != cam.lookAgent) {
        cam.lookAgent = agent;
    } else if (cam.lookAgent) {
        cam.lookAgent = 0;
    } else {
        return;
    }
    GmCamCreateController(cam);
}

AgentId GmCamGetLookAgent() {
    return IGmCam().lookAgent;
}

void GmCamSetReverseView(uintptr_t flag) {
    GmCamera& cam = IGmCam();
    // Switching on is ignored while the fly mode is requested; switching off always works.
    if (!flag || !cam.s_mode[GM_CAM_MODE_FLY])
        cam.reverseView = flag ? 1 : 0;
}

bool GmCamIsPairAnchor(uint32_t value) {
    const uint32_t mission = MissionCliGetMission();
    if (mission < 686 || mission > 688)
        return false;
    return (value >= 2310 && value <= 2327) || (value >= 2401 && value <= 2408) || value == 2410;
}

void GmCamAddAnchor(const GmCamAnchorRecord& record) {
    GmCamera& cam = IGmCam();
    // The mode goes first, so the controller that receives the anchor below is the one in force
    // after the switch.
    if (GmCamIsPairAnchor(record.value))
        GmCamSetMode(GM_CAM_MODE_PAIR, 1);
    auto* anchor = new (MemAlloc(sizeof(GmCamAnchor), MEM_FLAG_ZERO)) GmCamAnchor();
    // The hash key has to be set before Add, since GmCamRemoveAnchor finds the node by it.
    anchor->SetValue(record.key);
    anchor->value = record.value;
    anchor->data = record.data;
    anchor->key = record.key;
    cam.anchors.Add(anchor);
    if (cam.m_controller)
        cam.m_controller->AddAnchor(record.value);
}

void GmCamRemoveAnchor(uint32_t key) {
    GmCamera& cam = IGmCam();
    GmCamAnchor* anchor = cam.anchors.Find(THashKeyVal<uint32_t>(key));
    // 3434 lies outside the pair ranges, so an unknown key leaves the pair mode alone.
    uint32_t value = GM_CAM_ANCHOR_NONE;
    if (anchor) {
        value = anchor->value;
        if (cam.m_controller)
            cam.m_controller->RemoveAnchor(value);
        cam.anchors.Remove(anchor);
        anchor->~GmCamAnchor();
        MemFree(anchor);
    }
    // Must follow the removal: leaving the pair mode may build a follow controller, which is given
    // each anchor still in the table.
    if (GmCamIsPairAnchor(value))
        GmCamSetMode(GM_CAM_MODE_PAIR, 0);
}

void GmCamShake(float amplitude, float seconds) {
    // An infinite time would never count down, and an amplitude that is not a number would spoil
    // the view and the last good one stored from it.
    if (!std::isfinite(amplitude) || !std::isfinite(seconds)) {
        LogMsg(LOG_ERROR, "GmCamShake: amplitude %f for %f seconds", double(amplitude),
               double(seconds));
        return;
    }
    GmCamShakeState& shake = IGmCam().shake;
    shake.jitter = amplitude;
    shake.time = seconds;
}

void GmCamShakeSmooth(float amplitude, float keyPeriod, float seconds) {
    // The negated test refuses zero, negative and not-a-number periods, so the phase step in the
    // tick never divides by zero.
    if (!std::isfinite(amplitude) || !std::isfinite(seconds) || !(keyPeriod > 0) ||
        !std::isfinite(keyPeriod)) {
        LogMsg(LOG_ERROR, "GmCamShakeSmooth: amplitude %f, period %f, %f seconds",
               double(amplitude), double(keyPeriod), double(seconds));
        return;
    }
    GmCamShakeState& shake = IGmCam().shake;
    shake.phase = 0;
    shake.amplitude = amplitude;
    shake.keyPeriod = keyPeriod;
    for (Coord3f& key : shake.keys)
        key = {};
    for (Coord3f& key : shake.keys)
        key = IGmCamRandomKey(amplitude);
    shake.jitter = 0;
    shake.time = seconds;
    // A nonzero period is what makes the tick and the view read treat the shake as smooth.
    shake.period = keyPeriod;
}

Coord3f GmCamSpline(float t, const Coord3f& previous, const Coord3f& current, const Coord3f& next) {
    const float w = -0.25f * t * t * t + 0.75f * t * t;
    const float kn = 0.5f * t + w, kc = 1 - 2 * w, kp = w - 0.5f * t;
    return {next.x * kn + current.x * kc + previous.x * kp,
            next.y * kn + current.y * kc + previous.y * kp,
            next.z * kn + current.z * kc + previous.z * kp};
}

void GmCamOnDrag(uint32_t flags, const Coord2f& delta) {
    GmCamera& cam = IGmCam();
    // Inverted here, so controllers receive the final direction and must not apply the flag again.
    const float dy = cam.rig.flags & GM_CAM_RIG_INVERT_Y ? -delta.y : delta.y;
    if (cam.m_controller)
        cam.m_controller->OnDrag(&cam.rig, flags, delta.x, dy);
    cam.rig.dragTimer = 0;
}

void GmCamOnWheel(int32_t notches) {
    GmCamera& cam = IGmCam();
    if (cam.m_controller)
        cam.m_controller->OnWheel(&cam.rig, notches);
    cam.rig.dragTimer = 0;
}

void GmCamSetStick(const Coord2f& stick) {
    GmCamera& cam = IGmCam();
    // The inversion is applied when the stick is stored, so a change of the flag shows with the
    // next stick value.
    cam.stick = {stick.x, cam.rig.flags & GM_CAM_RIG_INVERT_Y ? -stick.y : stick.y};
}

void GmCamTouchWalk() {
    IGmCam().rig.walkTimer = 0;
}

void GmCamTouchClick() {
    IGmCam().rig.clickTimer = 0;
}

void GmCamTouchSelect() {
    IGmCam().rig.selectTimer = 0;
}

void GmCamSetFov(float degrees) {
    // From the preferences: a field of view the view cannot use keeps the last one.
    if (!(degrees > 0 && degrees < 180)) {
        LogMsg(LOG_ERROR, "GmCamSetFov: %f degrees", double(degrees));
        return;
    }
    // 90 degrees become about 1.571. The running view is not changed: the default is read on a
    // reset and when a snapped view has an unusable angle.
    s_gmCamSettings.defaultFov = degrees * GM_CAM_DEG;
}

float GmCamGetDefaultFov() {
    return s_gmCamSettings.defaultFov;
}

float GmCamGetFlyFov() {
    return s_gmCamSettings.flyFov;
}

void GmCamSetSensitivity(float value) {
    // A value that is not a number fails the comparison and gives the minimum too.
    s_gmCamSettings.sensitivity = value > GM_CAM_MIN_SENSITIVITY ? value : GM_CAM_MIN_SENSITIVITY;
}

float GmCamGetSensitivity() {
    return s_gmCamSettings.sensitivity;
}

float GmCamGetFlySpeedScale() {
    return s_gmCamSettings.flySpeedScale;
}

void GmCamSetInvertY(uint32_t on) {
    GmCamRig& rig = IGmCam().rig;
    rig.flags = on ? rig.flags | GM_CAM_RIG_INVERT_Y : rig.flags & ~GM_CAM_RIG_INVERT_Y;
}

void GmCamSetKeepFacing(uint32_t on) {
    GmCamRig& rig = IGmCam().rig;
    rig.flags = on ? rig.flags | GM_CAM_RIG_KEEP_FACING : rig.flags & ~GM_CAM_RIG_KEEP_FACING;
}

uint32_t GmCamGetKeepFacing() {
    // Returns the flag bit itself, so test it for nonzero rather than for 1.
    return IGmCam().rig.flags & GM_CAM_RIG_KEEP_FACING;
}

void GmCamRegisterFlyKeys(FrameId frame) {
    for (const GmCamFlyKey& entry : s_gmCamFlyKeys)
        FrameAddHotkey(frame, entry.key, GM_CAM_FLY_HOTKEY_FLAGS);
}

// The handled flag is written only for a key in the table, so other keys keep what the caller had
// set.
void GmCamFlyKeyDown(uint32_t key, uint32_t* handled) {
    for (const GmCamFlyKey& entry : s_gmCamFlyKeys) {
        if (entry.key != key)
            continue;
        // Slower and faster undo each other: a scale of 1 becomes 0.75 and then 1 again.
        if (key == 7)
            s_gmCamSettings.flySpeedScale *= GM_CAM_FLY_SPEED_STEP;
        else if (key == 8)
            s_gmCamSettings.flySpeedScale /= GM_CAM_FLY_SPEED_STEP;
        // The later key wins: back pressed while forward is held clears forward, and releasing
        // back does not bring forward back.
        s_gmCamSettings.flyKeys = (s_gmCamSettings.flyKeys & ~entry.opposite) | entry.bit;
        *handled = 1;
        return;
    }
}

void GmCamFlyKeyUp(uint32_t key, uint32_t* handled) {
    for (const GmCamFlyKey& entry : s_gmCamFlyKeys) {
        if (entry.key != key)
            continue;
        s_gmCamSettings.flyKeys &= ~entry.bit;
        *handled = 1;
        return;
    }
}

uint32_t GmCamGetFlyKeys() {
    return s_gmCamSettings.flyKeys;
}

void GmCamFormatView(char16_t* line, uint32_t chars) {
    Coord3f eye, look;
    float fov;
    IGmCamReadView(IGmCam(), true, &eye, &look, &fov);
    const Coord3f dir = IGmCamSub(look, eye);
    constexpr float degrees = 57.295776f;
    // This is the direction from the look point to the eye, brought into 0 to 360. A view along
    // positive x gives 0 - 180 = -180, hence 180.
    float yaw = (std::atan2(dir.y, dir.x) - GM_CAM_PI) * degrees;
    if (yaw < 0)
        yaw += 360;
    const float flat = std::sqrt(dir.x * dir.x + dir.y * dir.y);
    const float pitch = std::atan2(dir.z, flat) * degrees;
    const float distance = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    // The length is capped at 256 characters even when the caller's buffer is larger.
    StrPrintf(line, chars < GM_CAM_VIEW_LINE_CHARS ? chars : GM_CAM_VIEW_LINE_CHARS,
              u"TargetPos: (%.0f, %.0f, %.0f)    CameraPos: (%.0f, %0.f, %0.f)    Angle: (%.0f, "
              u"%.0f)    ViewDistance: (%.0f)    Fov: (%.0f)",
              double(look.x), double(look.y), double(look.z), double(eye.x), double(eye.y),
              double(eye.z), double(yaw), double(pitch), double(distance), double(fov * degrees));
}

void GmCamPrintView() {
    char16_t line[GM_CAM_VIEW_LINE_CHARS];
    GmCamFormatView(line, GM_CAM_VIEW_LINE_CHARS);
    // The finished line goes in as a literal parameter, since the chat call takes a coded text.
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, line), TEXT_PARAM_END};
    CommCliShowText(GM_CAM_CHAT_CHANNEL, TextEncodeIdParams(GM_CAM_TEXT_LITERAL, params));
}

// Points into the camera itself; GmCamReset does not clear this state.
GmCamFirstPerson* GmCamGetFirstPerson() {
    return &IGmCam().firstPerson;
}

GmCamRig* GmCamGetRig() {
    return &IGmCam().rig;
}
