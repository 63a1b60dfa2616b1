// Walking: turns the walk keys, the mouse over the game view and the analog stick into
// movement orders for the controlled character, frame by frame, re-sending an order only
// when it really changed, and holds the camera modes that belong to walking. One set of
// module state for the one controlled player; the game view drives it. Game thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

// Walk key commands.
enum : uint32_t {
    GM_WALK_CMD_STRAFE_LEFT = 145,
    GM_WALK_CMD_STRAFE_RIGHT = 146,
    GM_WALK_CMD_TURN_LEFT = 162,
    GM_WALK_CMD_TURN_RIGHT = 163,
    GM_WALK_CMD_BACKWARD = 172,
    GM_WALK_CMD_FORWARD = 173,
    GM_WALK_CMD_ABOUT_FACE = 177,
    GM_WALK_CMD_AUTORUN = 183,
};

// Option bits.
enum : uint32_t {
    GM_WALK_OPTION_DOUBLE_TAP = 0x1,
    GM_WALK_OPTION_HOLD = 0x2, // an order came from elsewhere: held keys send nothing
};

// Double-tap windows by key-state code.
constexpr uint32_t KEYSTATES = 7;
enum : uint32_t {
    GM_WALK_TAP_FORWARD = 1,
    GM_WALK_TAP_BACKWARD = 2,
};

// Camera mode requests of walking.
enum : uint32_t {
    GM_WALK_CAM_STICK = 3,
    GM_WALK_CAM_MOVING = 4,
    GM_WALK_CAM_MOUSE = 6,
};

constexpr float GM_WALK_AHEAD = 768;       // directional targets lie this far ahead
constexpr float GM_WALK_RESEND_SQ = 65536; // re-sent within 256 units of the target
constexpr float GM_WALK_ABOUT_FACE_STEP = 2;
constexpr float GM_WALK_TAP_SECONDS = 0.2f;

// Start and end with the player's character (its agent); the option bits survive a
// begin, an end clears them.
void GmWalkBegin(AgentId player);
void GmWalkEnd();
void GmWalkSetDoubleTap(bool on);
// The eight walk commands as hotkeys of the frame (flags 4).
void GmWalkAddHotkeys(FrameId frame);
// *handled: 1 for a walk command the table takes, else 0.
void GmWalkOnCommandDown(uint32_t command, uint32_t* handled);
void GmWalkOnCommandUp(uint32_t command, uint32_t* handled);
void GmWalkUpdate(float seconds);
// The analog stick; (0, 0) released. A vector with a NaN or infinite part is ignored.
void GmWalkSetAnalog(const Coord2f& vector);
// Mouse over the game view; points are the view's normalised pointer (-1..1).
void GmWalkOnClickGround(const Coord2f& point);
void GmWalkOnLeftDown();
void GmWalkOnMouseMove(const Coord2f& point);
void GmWalkOnLeftUp();
// bits: 0x1 left (ignored), 0x2 middle, 0x4 right.
void GmWalkSetMouseButtons(uint32_t bits, bool force);
void GmWalkCancel();
void GmWalkStopAutorun();
// A move to a point {x, y, plane, word}, ordered from elsewhere (as a cancel first).
void GmWalkMoveTo(const AgentPoint& point);
// Game-master teleports: the ground under the pointer, or spawn point `index`.
void GmWalkGmTeleportToCursor(const Coord2f& point);
void GmWalkGmTeleportToSpawn(uint32_t index);
// An agent the game view has no action for: walking has none either.
void GmWalkOnAgent(AgentId agent, bool doubleClick);
// The double-tap windows' event timer handler (param = key-state code).
void GmWalkOnKeyTimer(const EventInfo* info, const void* payload);

// Tests: what the module holds.
struct GmWalkSnapshot {
    AgentId player;
    uint32_t options;
    uint32_t keys[7]; // autorun, forward, backward, strafe left, strafe right, turn left, right
    uint32_t tapWindows[KEYSTATES];
    uint32_t buttons;
    uint32_t pressMs;
    uint32_t aboutFaceMs;
    Coord2f lastTarget;
    int32_t lastPlane;
    int32_t lastForward, lastStrafe;
    float lastTurn, turnRate, ramp;
    uint32_t camHeld; // bit n: camera mode n requested
    Coord2f stick;
    uint32_t groundClicks; // clicks on the ground taken, and the last one's point
    Coord2f groundClick;
    uint32_t agentHandOffs; // agents the game view handed over, and the last one
    AgentId lastAgent;
    bool lastAgentDouble;
};
GmWalkSnapshot GmWalkGetSnapshot();
// Tests: the event timer calls (null restores the event loop's).
void GmWalkTestSetTimers(void (*set)(float, EventHandler, uint32_t),
                         void (*kill)(EventHandler, uint32_t));
