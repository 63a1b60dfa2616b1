/*
 * Turns keys, mouse, stick and ground clicks into movement orders for the controlled character.
 * Command, mouse and stick handlers record their input in s_gmWalk; GmWalkUpdate then tries mouse
 * steering, about face, stick and keys in that order, and the first that claims the step ends the
 * search. Orders pass through a few senders that remember the last one and drop repeats. The hold
 * option keeps the mouse, stick and key steps from sending orders until new input clears it.
 * GmWalkBegin has to name the player first, since without one an update does nothing.
 */
#include "Kv/Ui/Game/GmWalk.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Ui/Game/GmCam.h"
#include "Kv/Ui/Game/GmWalkMath.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Locations/LocData.h"
#include "Engine/Map/Map.h"

#include <cmath>
#include <limits>

namespace {

constexpr uint32_t s_gmWalkHotkeys[] = {145, 146, 162, 163, 172, 177, 173, 183};
constexpr uint32_t GM_WALK_HOTKEY_FLAGS = 4;
constexpr float GM_WALK_POINTER_EPSILON = 0.001f;
constexpr uint32_t GM_WALK_STEER_FIRST_MS = 750;
constexpr uint32_t GM_WALK_STEER_NEXT_MS = 100;
constexpr uint32_t GM_WALK_STICK_MS = 16;
constexpr uint32_t GM_WALK_ABOUT_FACE_CAM_MS = 500;
constexpr uint32_t GM_WALK_LOCAL_MS = 50;
constexpr float GM_WALK_LOCAL_DRIFT = 0.0003f;
constexpr uint32_t GM_WALK_SPAWN_KIND = 1;
// Stands for no target, since no finite point equals it; the ramp uses it too while turning in
// place.
constexpr float GM_WALK_NONE = std::numeric_limits<float>::infinity();

// Key flags, in the order of the snapshot.
enum : uint32_t {
    GM_WALK_KEY_AUTORUN,
    GM_WALK_KEY_FORWARD,
    GM_WALK_KEY_BACKWARD,
    GM_WALK_KEY_STRAFE_LEFT,
    GM_WALK_KEY_STRAFE_RIGHT,
    GM_WALK_KEY_TURN_LEFT,
    GM_WALK_KEY_TURN_RIGHT,
    GM_WALK_KEYS
};

struct GmWalkModule {
    AgentId player;
    uint32_t options;
    uint32_t keys[GM_WALK_KEYS];
    uint32_t tapWindows[KEYSTATES];
    // Bit 0 is the left button, kept by the left-button and ground-click handlers; bits 1 and 2
    // come from GmWalkSetMouseButtons, and bit 2 is the mouse-look button.
    uint32_t buttons;
    Coord2f point;
    uint32_t pressMs; // 0: none
    bool aboutFace;
    uint32_t aboutFaceMs; // 0: none
    Coord2f stick;
    uint32_t stickMs; // 0: none
    Coord2f lastTarget;
    int32_t lastPlane; // -1: the target of a directional move
    int32_t lastForward, lastStrafe;
    float lastTurn;
    uint32_t orderMs;
    float turnRate;
    float ramp;
    // What the camera was last told for each mode, so that GmCamSetMode is called on changes
    // alone.
    bool cam[GM_CAM_MODES];
    uint32_t groundClicks;
    Coord2f groundClick;
    uint32_t agentHandOffs;
    AgentId lastAgent;
    bool lastAgentDouble;
};

GmWalkModule s_gmWalk = {};
void (*s_gmWalkTimerSet)(float, EventHandler, uint32_t) = EventTimerSet;
void (*s_gmWalkTimerKill)(EventHandler, uint32_t) = EventTimerKill;

uint32_t IGmWalkNow() {
    const uint32_t now = TimeGetMs();
    return now ? now : 1; // 0 marks "no time"
}

void IGmWalkCam(uint32_t mode, bool on) {
    if (s_gmWalk.cam[mode] == on)
        return;
    s_gmWalk.cam[mode] = on;
    GmCamSetMode(mode, on ? 1 : 0);
}

bool IGmWalkCommandHeld(uint32_t command) {
    uint32_t index = 0, osKey = 0;
    while (FrameKeyMapEnum(command, &index, &osKey))
        if (FrameIsKeyDown(osKey))
            return true;
    return false;
}

void IGmWalkCloseWindow(uint32_t code) {
    s_gmWalk.tapWindows[code] = 0;
    s_gmWalkTimerKill(GmWalkOnKeyTimer, code);
}

void IGmWalkOpenWindow(uint32_t code) {
    // A window's timer is known by (handler, code), but the loop keeps duplicates: one at a
    // time, or an old one would close the window early.
    s_gmWalkTimerKill(GmWalkOnKeyTimer, code);
    s_gmWalk.tapWindows[code] = 1;
    s_gmWalkTimerSet(GM_WALK_TAP_SECONDS, GmWalkOnKeyTimer, code);
}

// The camera's view direction on the ground; false when it has none.
bool IGmWalkViewDir(Coord2f* out) {
    const Coord3f view = GmCamGetViewDir(false);
    *out = GmWalkUnit({view.x, view.y});
    return out->x != 0 || out->y != 0;
}

void IGmWalkFace(const Coord2f& facing) {
    const float vector[2] = {facing.x, facing.y};
    CharCliSetControlledFacing(vector);
}

// The pointer's ray into the world and its ground hit.
bool IGmWalkCast(const Coord2f& point, Coord3f* hit, uint32_t* plane) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !MapGetData())
        return false;
    Coord3f nearPoint, farPoint;
    GrTransformScreenToWorld(&nearPoint, point.x, point.y, 0);
    GrTransformScreenToWorld(&farPoint, point.x, point.y, 1);
    Coord3f ray = {farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z};
    const float length = std::sqrt(MathVec3LengthSq(ray));
    // Written as a negated test so that a NaN length fails as well.
    if (!(length > 0) || !std::isfinite(length))
        return false;
    ray = {ray.x / length, ray.y / length, ray.z / length};
    return MapQueryIntersectAll(nearPoint, ray, hit, plane);
}

// Orders a walk to a point the given distance along the direction: from (10, 20) along (0, 3) for
// 100 the unit is (0, 1) and the target (10, 120). The same target as the last directional order
// is dropped. With send false the move still goes to the character code but is not remembered, so
// later steps keep comparing with the last sent target.
void GmWalkSendMove(const AgentPoint& position, const Coord2f& direction, float distance,
                    int32_t forward, int32_t strafe, bool send) {
    const Coord2f unit = GmWalkUnit(direction);
    if (unit.x == 0 && unit.y == 0)
        return; // no direction, no order
    const Coord2f target = {position.x + unit.x * distance, position.y + unit.y * distance};
    if (s_gmWalk.lastPlane == -1 && target.x == s_gmWalk.lastTarget.x &&
        target.y == s_gmWalk.lastTarget.y)
        return;
    if (send) {
        s_gmWalk.lastTarget = target;
        s_gmWalk.lastPlane = -1;
    }
    const float vector[2] = {unit.x, unit.y};
    CharCliMoveControlledByKeys(vector, distance, forward, strafe, send);
}

// The plane is part of the comparison, so a click at the end point of a directional move, stored
// with plane -1, still goes out.
void GmWalkMoveToPoint(const AgentPoint& point) {
    if (point.x == s_gmWalk.lastTarget.x && point.y == s_gmWalk.lastTarget.y &&
        int32_t(point.plane) == s_gmWalk.lastPlane)
        return;
    s_gmWalk.lastTarget = {point.x, point.y};
    s_gmWalk.lastPlane = int32_t(point.plane);
    const float at[2] = {point.x, point.y};
    CharCliMoveControlledToPoint(at);
}

void GmWalkSetTurn(float turn) {
    if (turn == s_gmWalk.turnRate)
        return;
    s_gmWalk.turnRate = turn;
    CharCliRotateControlled(turn);
}

void GmWalkStop() {
    // An infinite target matches nothing, so the next order goes out even if it repeats the one
    // before the stop.
    s_gmWalk.lastTarget = {GM_WALK_NONE, GM_WALK_NONE};
    s_gmWalk.lastPlane = 0;
    CharCliSendControlledPosition();
}

void GmWalkAboutFace() {
    // Closed first, so that a third tap starts a new pair and not another about face.
    IGmWalkCloseWindow(GM_WALK_TAP_BACKWARD);
    if (s_gmWalk.buttons)
        return;
    s_gmWalk.aboutFace = true;
    // This start time outlives the flag, which the about-face step consumes, and keeps the camera
    // in its moving mode for a while.
    s_gmWalk.aboutFaceMs = IGmWalkNow();
}

// Mouse steering ends: the character faces along the camera and stops.
void IGmWalkEndSteering() {
    // A short click never switched steering on, so releasing the button leaves its walk order
    // running.
    if (!s_gmWalk.cam[GM_WALK_CAM_MOUSE])
        return;
    Coord2f view;
    if (IGmWalkViewDir(&view))
        IGmWalkFace(view);
    IGmWalkCam(GM_WALK_CAM_MOUSE, false);
    GmWalkStop();
}

// Returns the input and order state to the start and lets go of the camera modes. The player, the
// options and the click counters stay; GmWalkBegin and GmWalkEnd set the player themselves, and
// GmWalkEnd clears the options.
void IGmWalkReset() {
    for (uint32_t code = 0; code < KEYSTATES; ++code)
        if (s_gmWalk.tapWindows[code])
            IGmWalkCloseWindow(code);
    for (uint32_t& key : s_gmWalk.keys)
        key = 0;
    s_gmWalk.aboutFace = false;
    s_gmWalk.aboutFaceMs = 0;
    s_gmWalk.point = {};
    s_gmWalk.buttons = 0;
    s_gmWalk.pressMs = 0;
    s_gmWalk.stick = {};
    s_gmWalk.stickMs = 0;
    s_gmWalk.lastTarget = {GM_WALK_NONE, GM_WALK_NONE};
    s_gmWalk.lastPlane = 0;
    s_gmWalk.lastForward = s_gmWalk.lastStrafe = 0;
    s_gmWalk.lastTurn = s_gmWalk.turnRate = s_gmWalk.ramp = 0;
    s_gmWalk.orderMs = 0;
    IGmWalkCam(GM_WALK_CAM_MOVING, false);
    IGmWalkCam(GM_WALK_CAM_MOUSE, false);
    IGmWalkCam(GM_WALK_CAM_STICK, false);
}

bool IGmWalkHold() {
    return (s_gmWalk.options & GM_WALK_OPTION_HOLD) != 0;
}

// Step 2: holding the left button alone steers toward the cursor.
bool IGmWalkMouseSteer(const AgentPoint& position, uint32_t now) {
    if (s_gmWalk.buttons != 1 || !s_gmWalk.pressMs)
        return false;
    // Unsigned subtraction stays right when the clock wraps. A press at 1000 steers first at 1750,
    // which becomes the new start, so the next order is due at 1850.
    const uint32_t since = now - s_gmWalk.pressMs;
    if (!(since >= GM_WALK_STEER_FIRST_MS ||
          (s_gmWalk.cam[GM_WALK_CAM_MOUSE] && since >= GM_WALK_STEER_NEXT_MS)))
        return false;
    if (!IGmWalkHold()) {
        Coord3f hit;
        uint32_t plane;
        // A ray that misses the ground gives no order, yet steering stays on and the clock
        // restarts.
        if (IGmWalkCast(s_gmWalk.point, &hit, &plane))
            GmWalkSendMove(position, {hit.x - position.x, hit.y - position.y}, GM_WALK_AHEAD, 1, 0,
                           true);
    }
    IGmWalkCam(GM_WALK_CAM_MOUSE, true);
    s_gmWalk.pressMs = now;
    return true;
}

// Step 3: the about face turns the character toward the camera.
bool IGmWalkAboutFaceStep(const AgentPoint& position) {
    if (!s_gmWalk.aboutFace)
        return false;
    s_gmWalk.aboutFace = false;
    Coord2f view;
    if (!IGmWalkViewDir(&view))
        return true;
    const Coord2f back = {-view.x, -view.y};
    GmWalkSetTurn(0);
    GmWalkSendMove(position, back, GM_WALK_ABOUT_FACE_STEP, 1, 0, true);
    IGmWalkFace(back);
    return true;
}

// Step 4: the stick steers relative to the camera.
bool IGmWalkStickStep(const AgentPoint& position, uint32_t now) {
    // A released stick still enters once while its camera mode is on, so the branch below can end
    // the steering.
    const bool released = s_gmWalk.stick.x == 0 && s_gmWalk.stick.y == 0;
    if (!s_gmWalk.cam[GM_WALK_CAM_STICK] && released)
        return false;
    if (!IGmWalkHold() && !released &&
        (!s_gmWalk.stickMs || now - s_gmWalk.stickMs >= GM_WALK_STICK_MS)) {
        const Coord3f view = GmCamGetViewDir(false);
        const float angle = GmWalkStickAngle({view.x, view.y}, s_gmWalk.stick);
        GmWalkSendMove(position, GmWalkFromAngle(angle), GM_WALK_AHEAD, 1, 0, true);
        s_gmWalk.stickMs = now;
    }
    if (!s_gmWalk.cam[GM_WALK_CAM_STICK]) {
        IGmWalkCam(GM_WALK_CAM_STICK, true);
    } else if (released) {
        // On release the character takes the camera's direction and stops; clearing the time lets
        // the next push send its order at once.
        Coord2f view;
        if (IGmWalkViewDir(&view))
            IGmWalkFace(view);
        IGmWalkCam(GM_WALK_CAM_STICK, false);
        GmWalkStop();
        s_gmWalk.stickMs = 0;
    }
    return true;
}

// Step 5: the keys. False when nothing was or is held (no camera step either).
bool IGmWalkKeys(const AgentPoint& position, Coord2f facing, float seconds, uint32_t now,
                 bool* moving) {
    const uint32_t* keys = s_gmWalk.keys;
    const bool freeLook = GmCamGetKeepFacing() != 0;
    const bool mouseLook = (s_gmWalk.buttons & 4) && !freeLook;
    // Bits 0 and 2 of the buttons together walk forward like the key. Backward takes one off, so
    // both buttons plus the backward key give 1 - 1 = 0.
    int32_t forward =
        keys[GM_WALK_KEY_AUTORUN] || keys[GM_WALK_KEY_FORWARD] || (s_gmWalk.buttons & 5) == 5;
    if (keys[GM_WALK_KEY_BACKWARD])
        forward -= 1;
    int32_t strafe =
        int32_t(keys[GM_WALK_KEY_STRAFE_RIGHT] != 0) - int32_t(keys[GM_WALK_KEY_STRAFE_LEFT] != 0);
    const int32_t turnKeys =
        int32_t(keys[GM_WALK_KEY_TURN_LEFT] != 0) - int32_t(keys[GM_WALK_KEY_TURN_RIGHT] != 0);
    float turn = 0;
    if (mouseLook) {
        // With mouse look the turn keys strafe: turn right alone makes turnKeys -1 and strafe 0 -
        // (-1) = 1.
        strafe -= turnKeys; // right minus left
    } else if (forward || strafe) {
        turn = float(turnKeys);
    } else if (turnKeys) {
        // Turning in place only while the view stands still. Its vertical term is not read:
        // a view standing on the ground keeps one (its height sits below the ground's).
        Coord3f motion = {};
        AvGetVelocity(s_gmWalk.player, &motion);
        if (motion.x == 0 && motion.y == 0 && !CharCliControlledGetStateBit0())
            turn = float(turnKeys);
    }
    // Idle: nothing to send. The moving camera of an about face still has to end (step 7).
    if (!forward && !strafe && turn == 0 && !s_gmWalk.lastForward && !s_gmWalk.lastStrafe &&
        s_gmWalk.lastTurn == 0 && !s_gmWalk.cam[GM_WALK_CAM_MOVING])
        return false;
    if (turn != 0 && s_gmWalk.lastTurn == 0)
        GmCamTouchWalk();
    *moving = forward || strafe || turn != 0;
    const bool hold = IGmWalkHold();
    // When walking starts, before the moving camera mode is on, the character snaps to the
    // camera's direction. The local facing has to follow, because it was read before the snap and
    // the move direction is built from it.
    if (!hold && (forward || strafe) && !s_gmWalk.cam[GM_WALK_CAM_MOVING] && !freeLook) {
        Coord2f view;
        if (IGmWalkViewDir(&view)) {
            IGmWalkFace(view);
            facing = view;
        }
    }
    // Turning in place sets the ramp to infinity, so a walk started mid-turn does not begin the
    // ramp from 0. Without a turn it resets; while walking it grows by the step's seconds after
    // the factor was taken.
    if (turn == 0) {
        s_gmWalk.ramp = 0;
    } else if (!forward && !strafe) {
        s_gmWalk.ramp = GM_WALK_NONE;
    } else {
        turn *= GmWalkRampFactor(s_gmWalk.ramp);
        s_gmWalk.ramp += seconds;
    }
    Coord2f d = facing;
    if (!hold && turn != 0) {
        const float angle = GmWalkAtan2(facing.y, facing.x) + seconds * turn * GM_WALK_TURN_SPEED;
        d = GmWalkFromAngle(angle);
        IGmWalkFace(d);
    }
    const Coord2f m = GmWalkMoveDir(d, forward, strafe);
    // On hold nothing is sent, but the keys are noted as seen, so those still down afterwards do
    // not count as changed.
    if (hold) {
        s_gmWalk.lastForward = forward;
        s_gmWalk.lastStrafe = strafe;
        s_gmWalk.lastTurn = turn;
        return true;
    }
    const bool turnChanged = turn != s_gmWalk.turnRate;
    const bool keysChanged = forward != s_gmWalk.lastForward || strafe != s_gmWalk.lastStrafe;
    bool send = keysChanged || (s_gmWalk.lastTurn != 0 && turn == 0);
    const Coord2f toTarget = {s_gmWalk.lastTarget.x - position.x,
                              s_gmWalk.lastTarget.y - position.y};
    const Coord2f t = GmWalkUnit(toTarget);
    const bool going = forward || strafe;
    // Steady walking is ordered again for one of three reasons: the turn rate changed, the target
    // is close, so the character would arrive and halt, or the wanted direction has drifted from
    // the ordered one, judged with the time since the last order.
    if (!keysChanged && (turn != 0) == (s_gmWalk.lastTurn != 0) && going) {
        if (turnChanged)
            send = true;
        else if (toTarget.x * toTarget.x + toTarget.y * toTarget.y < GM_WALK_RESEND_SQ)
            send = true;
        else if (GmWalkDirChanged(GmWalkDrift(m, t), now - s_gmWalk.orderMs))
            send = true;
    }
    if (turnChanged)
        GmWalkSetTurn(turn);
    if (send) {
        if (!going)
            GmWalkStop();
        else
            GmWalkSendMove(position, m, GM_WALK_AHEAD, forward, strafe, true);
    } else if (going && now - s_gmWalk.orderMs >= GM_WALK_LOCAL_MS) {
        // Between sent orders, small drift is corrected with send false. orderMs stays as it was,
        // so once 50 ms have passed the check runs on every such step until an order is sent.
        if (GmWalkDrift(m, t) >= GM_WALK_LOCAL_DRIFT)
            GmWalkSendMove(position, m, GM_WALK_AHEAD, forward, strafe, false);
    }
    if (turnChanged || send) {
        s_gmWalk.orderMs = now;
        s_gmWalk.lastForward = forward;
        s_gmWalk.lastStrafe = strafe;
        s_gmWalk.lastTurn = turn;
    }
    return true;
}

} // namespace

void GmWalkBegin(AgentId player) {
    IGmWalkReset();
    s_gmWalk.player = player;
}

// After this the updates do nothing until the next GmWalkBegin, and the hold and double-tap
// options are off.
void GmWalkEnd() {
    IGmWalkReset();
    s_gmWalk.options = 0;
    s_gmWalk.player = 0;
}

void GmWalkSetDoubleTap(bool on) {
    if (on) {
        s_gmWalk.options |= GM_WALK_OPTION_DOUBLE_TAP;
        return;
    }
    s_gmWalk.options &= ~GM_WALK_OPTION_DOUBLE_TAP;
    // Open windows are closed here, because their timers would find the option off and leave them
    // open.
    for (uint32_t code = 0; code < KEYSTATES; ++code)
        if (s_gmWalk.tapWindows[code])
            IGmWalkCloseWindow(code);
}

void GmWalkAddHotkeys(FrameId frame) {
    for (uint32_t command : s_gmWalkHotkeys)
        FrameAddHotkey(frame, command, GM_WALK_HOTKEY_FLAGS);
}

// Records a pressed command; of two opposite keys the later press wins and clears the other. An
// unknown command is reported as unhandled and leaves the hold option alone, while a known one
// ends it, so keys take over from an order to a point.
void GmWalkOnCommandDown(uint32_t command, uint32_t* handled) {
    uint32_t* keys = s_gmWalk.keys;
    const bool doubleTap = (s_gmWalk.options & GM_WALK_OPTION_DOUBLE_TAP) != 0;
    *handled = 1;
    switch (command) {
    case GM_WALK_CMD_FORWARD:
        keys[GM_WALK_KEY_BACKWARD] = keys[GM_WALK_KEY_AUTORUN] = 0;
        keys[GM_WALK_KEY_FORWARD] = 1;
        // A second tap inside the window turns forward into autorun, which goes on after the key
        // is released. Closing the window makes a third tap start afresh.
        if (doubleTap && s_gmWalk.tapWindows[GM_WALK_TAP_FORWARD]) {
            keys[GM_WALK_KEY_FORWARD] = 0;
            keys[GM_WALK_KEY_AUTORUN] = 1;
            IGmWalkCloseWindow(GM_WALK_TAP_FORWARD);
        } else if (doubleTap) {
            IGmWalkOpenWindow(GM_WALK_TAP_FORWARD);
        }
        break;
    case GM_WALK_CMD_BACKWARD:
        if (doubleTap && s_gmWalk.tapWindows[GM_WALK_TAP_BACKWARD]) {
            GmWalkAboutFace();
            break;
        }
        keys[GM_WALK_KEY_FORWARD] = keys[GM_WALK_KEY_AUTORUN] = 0;
        keys[GM_WALK_KEY_BACKWARD] = 1;
        if (doubleTap)
            IGmWalkOpenWindow(GM_WALK_TAP_BACKWARD);
        break;
    case GM_WALK_CMD_STRAFE_LEFT:
        keys[GM_WALK_KEY_STRAFE_LEFT] = 1;
        keys[GM_WALK_KEY_STRAFE_RIGHT] = 0;
        break;
    case GM_WALK_CMD_STRAFE_RIGHT:
        keys[GM_WALK_KEY_STRAFE_RIGHT] = 1;
        keys[GM_WALK_KEY_STRAFE_LEFT] = 0;
        break;
    case GM_WALK_CMD_TURN_LEFT:
        keys[GM_WALK_KEY_TURN_LEFT] = 1;
        keys[GM_WALK_KEY_TURN_RIGHT] = 0;
        break;
    case GM_WALK_CMD_TURN_RIGHT:
        keys[GM_WALK_KEY_TURN_RIGHT] = 1;
        keys[GM_WALK_KEY_TURN_LEFT] = 0;
        break;
    case GM_WALK_CMD_ABOUT_FACE:
        GmWalkAboutFace();
        break;
    case GM_WALK_CMD_AUTORUN:
        keys[GM_WALK_KEY_AUTORUN] = !keys[GM_WALK_KEY_AUTORUN];
        keys[GM_WALK_KEY_FORWARD] = keys[GM_WALK_KEY_BACKWARD] = 0;
        break;
    default:
        *handled = 0;
        return;
    }
    s_gmWalk.options &= ~GM_WALK_OPTION_HOLD;
}

// Releasing a key hands over to its opposite if that is still down: hold strafe left, press strafe
// right, let go of right, and left runs on. This asks the keyboard, since the flag of the first
// key was cleared by the second press. Autorun and about face have no release and come back
// unhandled.
void GmWalkOnCommandUp(uint32_t command, uint32_t* handled) {
    uint32_t* keys = s_gmWalk.keys;
    *handled = 1;
    switch (command) {
    case GM_WALK_CMD_FORWARD:
        keys[GM_WALK_KEY_FORWARD] = 0;
        keys[GM_WALK_KEY_BACKWARD] = IGmWalkCommandHeld(GM_WALK_CMD_BACKWARD);
        break;
    case GM_WALK_CMD_BACKWARD:
        keys[GM_WALK_KEY_BACKWARD] = 0;
        keys[GM_WALK_KEY_FORWARD] = IGmWalkCommandHeld(GM_WALK_CMD_FORWARD);
        break;
    case GM_WALK_CMD_STRAFE_LEFT:
        keys[GM_WALK_KEY_STRAFE_LEFT] = 0;
        keys[GM_WALK_KEY_STRAFE_RIGHT] = IGmWalkCommandHeld(GM_WALK_CMD_STRAFE_RIGHT);
        break;
    case GM_WALK_CMD_STRAFE_RIGHT:
        keys[GM_WALK_KEY_STRAFE_RIGHT] = 0;
        keys[GM_WALK_KEY_STRAFE_LEFT] = IGmWalkCommandHeld(GM_WALK_CMD_STRAFE_LEFT);
        break;
    case GM_WALK_CMD_TURN_LEFT:
        keys[GM_WALK_KEY_TURN_LEFT] = 0;
        keys[GM_WALK_KEY_TURN_RIGHT] = IGmWalkCommandHeld(GM_WALK_CMD_TURN_RIGHT);
        break;
    case GM_WALK_CMD_TURN_RIGHT:
        keys[GM_WALK_KEY_TURN_RIGHT] = 0;
        keys[GM_WALK_KEY_TURN_LEFT] = IGmWalkCommandHeld(GM_WALK_CMD_TURN_LEFT);
        break;
    default:
        *handled = 0;
        break;
    }
}

void GmWalkUpdate(float seconds) {
    if (!s_gmWalk.player || !AvValidate(s_gmWalk.player))
        return;
    const uint32_t now = IGmWalkNow();
    AgentPoint position = {};
    AgentGetPosition(&position, s_gmWalk.player);
    float facingVector[2];
    CharCliGetControlledFacing(facingVector);
    bool moving = false;
    // The chain stops at the first step that returns true. When all four return false the camera
    // mode is left as it is.
    if (!IGmWalkMouseSteer(position, now) && !IGmWalkAboutFaceStep(position) &&
        !IGmWalkStickStep(position, now) &&
        !IGmWalkKeys(position, {facingVector[0], facingVector[1]}, seconds, now, &moving))
        return;
    // An about face counts as movement for 500 ms: one begun at 2000 holds the camera mode through
    // 2499 and clears its time at 2500.
    if (s_gmWalk.aboutFaceMs) {
        if (now - s_gmWalk.aboutFaceMs < GM_WALK_ABOUT_FACE_CAM_MS)
            moving = true;
        else
            s_gmWalk.aboutFaceMs = 0;
    }
    IGmWalkCam(GM_WALK_CAM_MOVING, moving);
}

void GmWalkSetAnalog(const Coord2f& vector) {
    if (!std::isfinite(vector.x) || !std::isfinite(vector.y)) {
        LogMsg(LOG_ERROR, "GmWalkSetAnalog: stick vector (%f, %f) ignored", double(vector.x),
               double(vector.y));
        return;
    }
    s_gmWalk.stick = vector;
    s_gmWalk.options &= ~GM_WALK_OPTION_HOLD;
}

void GmWalkOnClickGround(const Coord2f& point) {
    if (!s_gmWalk.player)
        return;
    // Hold is on for this one step, so keys still down can be noted without an order that would
    // compete with the click's.
    s_gmWalk.options |= GM_WALK_OPTION_HOLD;
    s_gmWalk.keys[GM_WALK_KEY_AUTORUN] = 0;
    GmWalkUpdate(0);
    s_gmWalk.options &= ~GM_WALK_OPTION_HOLD;
    ++s_gmWalk.groundClicks;
    s_gmWalk.groundClick = point;
    s_gmWalk.buttons |= 1;
    s_gmWalk.point = point;
    // The click also starts the steering clock, so keeping the button down turns it into steering
    // even if the ray below misses.
    s_gmWalk.pressMs = IGmWalkNow();
    s_gmWalk.keys[GM_WALK_KEY_AUTORUN] = 0;
    s_gmWalk.aboutFace = false;
    s_gmWalk.aboutFaceMs = 0;
    Coord3f hit;
    uint32_t plane;
    if (!IGmWalkCast(point, &hit, &plane))
        return;
    GmWalkMoveToPoint({hit.x, hit.y, plane, 0});
}

// Records a press without a place or time. Steering waits until a mouse move sets the time, and no
// walk order is given here.
void GmWalkOnLeftDown() {
    s_gmWalk.buttons |= 1;
    s_gmWalk.point = {};
    s_gmWalk.pressMs = 0;
    s_gmWalk.keys[GM_WALK_KEY_AUTORUN] = 0;
    s_gmWalk.aboutFace = false;
    s_gmWalk.aboutFaceMs = 0;
    s_gmWalk.options &= ~GM_WALK_OPTION_HOLD;
}

void GmWalkOnMouseMove(const Coord2f& point) {
    const float dx = point.x - s_gmWalk.point.x, dy = point.y - s_gmWalk.point.y;
    // The limit is on the squared distance: a move of 0.03 gives 0.0009 and is ignored, one of
    // 0.04 gives 0.0016 and counts. Small moves add up, as the stored point stays put until one is
    // accepted.
    if (dx * dx + dy * dy < GM_WALK_POINTER_EPSILON)
        return;
    s_gmWalk.point = point;
    if (!(s_gmWalk.buttons & 1))
        return;
    if (!s_gmWalk.pressMs)
        s_gmWalk.pressMs = IGmWalkNow();
    s_gmWalk.options &= ~GM_WALK_OPTION_HOLD;
    s_gmWalk.keys[GM_WALK_KEY_AUTORUN] = 0;
}

void GmWalkOnLeftUp() {
    s_gmWalk.buttons &= ~1u;
    s_gmWalk.point = {};
    s_gmWalk.pressMs = 0;
    if (!IGmWalkHold())
        IGmWalkEndSteering();
}

void GmWalkSetMouseButtons(uint32_t bits, bool force) {
    // Bit 0 belongs to the left-button handlers, so the caller's value for it is ignored: held
    // bits 1 with new bits 4 give 5, and 0 with 7 give 6.
    s_gmWalk.buttons = (s_gmWalk.buttons & 1) | (bits & 6);
    if (force)
        s_gmWalk.options &= ~GM_WALK_OPTION_HOLD;
    else if (IGmWalkHold())
        return;
    if (s_gmWalk.buttons & 6)
        IGmWalkEndSteering();
}

void GmWalkCancel() {
    // Unlike after a ground click, hold stays on from here until a key, the stick or the mouse
    // clears it.
    s_gmWalk.options |= GM_WALK_OPTION_HOLD;
    s_gmWalk.keys[GM_WALK_KEY_AUTORUN] = 0;
    GmWalkUpdate(0);
}

void GmWalkStopAutorun() {
    s_gmWalk.keys[GM_WALK_KEY_AUTORUN] = 0;
}

void GmWalkMoveTo(const AgentPoint& point) {
    if (!s_gmWalk.player)
        return;
    // Hold comes first, so keys still down do not send an order over the one for the point.
    GmWalkCancel();
    GmWalkMoveToPoint(point);
}

// Sends the ground hit as a map point and not as a walk order; a ray that misses sends nothing.
void GmWalkGmTeleportToCursor(const Coord2f& point) {
    if (!s_gmWalk.player)
        return;
    Coord3f hit;
    uint32_t plane;
    if (!IGmWalkCast(point, &hit, &plane))
        return;
    const float at[2] = {hit.x, hit.y};
    CharCliSendMapPoint(at);
}

void GmWalkGmTeleportToSpawn(uint32_t index) {
    if (!s_gmWalk.player)
        return;
    LocRecord spawn = {};
    if (!MapGetSpawnPoint(GM_WALK_SPAWN_KIND, index, &spawn))
        return;
    const float at[2] = {spawn.x, spawn.y};
    CharCliSendMapPoint(at);
}

void GmWalkOnAgent(AgentId agent, bool doubleClick) {
    // Kept only for the snapshot: walking gives no order for an agent.
    ++s_gmWalk.agentHandOffs;
    s_gmWalk.lastAgent = agent;
    s_gmWalk.lastAgentDouble = doubleClick;
}

void GmWalkOnKeyTimer(const EventInfo* info, const void* payload) {
    (void)info;
    const uint32_t code = static_cast<const EventTimerInfo*>(payload)->param;
    ASSERT_MSG(code < KEYSTATES, "evt.code < KEYSTATES");
    if (s_gmWalk.options & GM_WALK_OPTION_DOUBLE_TAP)
        s_gmWalk.tapWindows[code] = 0;
}

GmWalkSnapshot GmWalkGetSnapshot() {
    GmWalkSnapshot snapshot = {};
    snapshot.player = s_gmWalk.player;
    snapshot.options = s_gmWalk.options;
    for (uint32_t i = 0; i < GM_WALK_KEYS; ++i)
        snapshot.keys[i] = s_gmWalk.keys[i];
    for (uint32_t i = 0; i < KEYSTATES; ++i)
        snapshot.tapWindows[i] = s_gmWalk.tapWindows[i];
    snapshot.buttons = s_gmWalk.buttons;
    snapshot.pressMs = s_gmWalk.pressMs;
    snapshot.aboutFaceMs = s_gmWalk.aboutFaceMs;
    snapshot.lastTarget = s_gmWalk.lastTarget;
    snapshot.lastPlane = s_gmWalk.lastPlane;
    snapshot.lastForward = s_gmWalk.lastForward;
    snapshot.lastStrafe = s_gmWalk.lastStrafe;
    snapshot.lastTurn = s_gmWalk.lastTurn;
    snapshot.turnRate = s_gmWalk.turnRate;
    snapshot.ramp = s_gmWalk.ramp;
    // One bit for each mode held: modes 0 and 2 give 1 + 4 = 5.
    for (uint32_t mode = 0; mode < GM_CAM_MODES; ++mode)
        if (s_gmWalk.cam[mode])
            snapshot.camHeld |= 1u << mode;
    snapshot.stick = s_gmWalk.stick;
    snapshot.groundClicks = s_gmWalk.groundClicks;
    snapshot.groundClick = s_gmWalk.groundClick;
    snapshot.agentHandOffs = s_gmWalk.agentHandOffs;
    snapshot.lastAgent = s_gmWalk.lastAgent;
    snapshot.lastAgentDouble = s_gmWalk.lastAgentDouble;
    return snapshot;
}

void GmWalkTestSetTimers(void (*set)(float, EventHandler, uint32_t),
                         void (*kill)(EventHandler, uint32_t)) {
    // Null puts the engine's own call back, separately for each of the two.
    s_gmWalkTimerSet = set ? set : EventTimerSet;
    s_gmWalkTimerKill = kill ? kill : EventTimerKill;
}
