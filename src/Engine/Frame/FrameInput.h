// Gamepad input of the frame system: gamepad mode, navigation between focusable
// frames, raw gamepad messages and the button-to-key maps. Game thread only.
#pragma once

#include "Base/Os/OsInput.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

// Gamepad flags of a frame.
constexpr uint32_t FRAME_GAMEPAD_ENABLE_ACTIONS = 0x1; // FRAME_MSG_GAMEPAD_ACTION while focused
constexpr uint32_t FRAME_GAMEPAD_ENABLE_STATE = 0x2;   // FRAME_MSG_GAMEPAD_STATE
constexpr uint32_t FRAME_GAMEPAD_ENABLE_BUTTONS = 0x4; // FRAME_MSG_GAMEPAD_BUTTON_DOWN and _UP
constexpr uint32_t FRAME_GAMEPAD_ENABLE_FOCUS = 0x8;   // may take the gamepad focus

// Buttons are the Base library's GAMEPAD_BUTTON_*: BACK toggles navigation, the
// triggers are the modifiers that select the second and third key maps.

// Navigation actions of FRAME_MSG_GAMEPAD_ACTION; the UI's y axis points up.
enum : uint32_t {
    FRAME_GAMEPAD_ACTION_NONE = 0,
    FRAME_GAMEPAD_ACTION_ENTER = 1,
    FRAME_GAMEPAD_ACTION_BACK = 2,
    FRAME_GAMEPAD_ACTION_LEFT = 3,
    FRAME_GAMEPAD_ACTION_RIGHT = 4,
    FRAME_GAMEPAD_ACTION_UP = 5,
    FRAME_GAMEPAD_ACTION_DOWN = 6,
};

// Parameters of the gamepad messages; their result is a uint32_t the receiver sets
// non-zero when it handled the message.
struct FrameGamepadActionMsg {
    uint32_t pad;
    uint32_t action;
};
static_assert(sizeof(FrameGamepadActionMsg) == 8);
struct FrameGamepadButtonMsg {
    uint32_t pad;
    uint32_t button;
};
static_assert(sizeof(FrameGamepadButtonMsg) == 8);
// The axes event as it came: the pad, then left x and y, right x and y, left and
// right trigger.
struct FrameGamepadStateMsg {
    uint32_t pad;
    float axes[6];
};
static_assert(sizeof(FrameGamepadStateMsg) == 28);
// FRAME_MSG_GAMEPAD_CONNECTED and _DISCONNECTED.
struct FrameGamepadPadMsg {
    uint32_t pad;
};

// Gamepad mode hides the cursor, freezes the mouse hover and closes a showing tip;
// leaving it also ends navigation. Only a change does anything.
void FrameSetGamepadMode(bool on);
// flags = (flags | set) & ~clear.
void FrameSetGamepadFlags(FrameId frameId, uint32_t set, uint32_t clear);
// In gamepad mode only: navigation within the frame (0 = the root), focused on it
// or on its focusable frame nearest to the top-left corner. False when nothing
// could take the focus (navigation is then off) or outside gamepad mode.
bool FrameSetGamepadFocus(FrameId frameId);
// The frame gets the raw gamepad messages ahead of the others of its layer.
void FrameGamepadMoveToFront(FrameId frameId);
// modifier 0, GAMEPAD_BUTTON_LEFT_TRIGGER or GAMEPAD_BUTTON_RIGHT_TRIGGER; count must
// be GAMEPAD_BUTTON_COUNT; entry b is the key a press of button b sends (0 = none).
void FrameSetGamepadButtonMap(uint32_t modifier, uint32_t count, const uint32_t* keys);
// The focus point relative to the frame's bottom-left corner; a negative component
// puts it back in the frame's centre.
void FrameSetGamepadParams(FrameId frameId, Coord2f focusOffset);
// The focus indicator: the image's hot spot (from its top-left corner, pixels) lies
// on the focus point. A null file removes it.
void FrameSetGamepadFocusImage(const char16_t* fileName, Coord2u size, Coord2u hotSpot);

