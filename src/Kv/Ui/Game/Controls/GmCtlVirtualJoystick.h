// The virtual joystick: a region of the game view where a press creates a stick centred
// on the press point; dragging moves its knob, the region tells its parent the knob and
// the steering output, and the release removes the stick. The game view makes it its
// child "JoystickRegion" when the mobile HUD is on. Game thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr float JOYSTICK_RADIUS = 30;        // pointer units for a full deflection
constexpr float JOYSTICK_SIZE = 60;          // the stick's square
constexpr float JOYSTICK_KNOB_SIZE = 26;     // the knob's square
constexpr float JOYSTICK_DEAD_ZONE = 0.00001f; // squared knob length that steers nothing
// Accumulated motion is held within this many radii so a runaway pointer record cannot
// overflow the arithmetic; a full deflection needs only one.
constexpr float JOYSTICK_MOTION_LIMIT = JOYSTICK_RADIUS * 1000;

constexpr uint32_t JOYSTICK_MODE_CURVE = 1; // output = knob × length^exponent

// The create parameter of the region, and the stick's response.
struct GmJoystickResponse {
    uint32_t mode;
    float exponent;
};
static_assert(sizeof(GmJoystickResponse) == 8);

// Notifications to the region's parent.
enum : uint32_t {
    JOYSTICK_NOTIFY_MOVE = 6,   // a GmJoystickNotify
    JOYSTICK_NOTIFY_ACTIVE = 7, // a uint32_t: 1 when a stick appears, 0 when it goes
};
struct GmJoystickNotify {
    Coord2f knob;   // each -1..1
    Coord2f output; // the steering vector
};
static_assert(sizeof(GmJoystickNotify) == 16);

// The stick's arithmetic: motion accumulates, the knob is motion over the radius (no
// longer than 1), and the output follows the response.
struct GmJoystickState {
    Coord2f motion;
    Coord2f knob;
    Coord2f output;
    GmJoystickResponse response;
};
void GmJoystickInit(GmJoystickState* state, const GmJoystickResponse& response);
// A delta that is not a finite number is taken as no motion on that axis.
void GmJoystickMove(GmJoystickState* state, float dx, float dy);

int GmCtlVirtualJoystickFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmCtlJoystickStickProc(const FrameMsgHdr* hdr, const void* param, void* result);
