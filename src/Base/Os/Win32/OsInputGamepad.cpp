// Gamepads through XInput, loaded on first use from the first library that loads.
#include "Base/Os/OsInput.h"

#include "Base/Os/Win32/OsInputWin.h"
#include "Base/Rtl/Err.h"

#include <windows.h>

#include <cmath>

namespace {

// Stick positions inside this radius read as centred.
constexpr float OS_GAMEPAD_DEAD_ZONE = 0.48f;

HMODULE s_gamepadLibrary;
OsInputXInputGetStateProc s_gamepadGetState;
// When set, takes the place of the library's function, and the library is not loaded.
OsInputXInputGetStateProc s_gamepadTestGetState;
bool s_gamepadLoaded;

// Tries the names in order and stops at the first that loads. The flag is set first, so a machine
// without any of them is not searched again at each poll. If the library or its function is
// absent, s_gamepadGetState stays null.
void IGamepadLoad() {
    s_gamepadLoaded = true;
    static const char* const names[] = {"xinput1_4", "xinput9_1_0", "xinput1_3", "xinput1_1"};
    for (const char* name : names) {
        s_gamepadLibrary = LoadLibraryA(name);
        if (s_gamepadLibrary)
            break;
    }
    if (s_gamepadLibrary) {
        s_gamepadGetState = reinterpret_cast<OsInputXInputGetStateProc>(
            reinterpret_cast<void*>(GetProcAddress(s_gamepadLibrary, "XInputGetState")));
    }
    // Kept until the process ends: freed by an exit routine, it left the library's own
    // thread (and any of ours still reading a pad) running in unmapped code.
}

float IGamepadClamp(float value) {
    return value < -1.0f ? -1.0f : value > 1.0f ? 1.0f : value;
}

// The half offset makes the uneven range symmetric: -32768 becomes exactly -1 and 32767 exactly 1.
void IGamepadStick(int16_t sx, int16_t sy, float* outX, float* outY) {
    float x = (float(sx) + 0.5f) / 32767.5f;
    float y = (float(sy) + 0.5f) / 32767.5f;
    float squared = x * x + y * y;
    if (squared < OS_GAMEPAD_DEAD_ZONE * OS_GAMEPAD_DEAD_ZONE) {
        *outX = *outY = 0.0f;
        return;
    }
    // Scaled so that the dead zone's edge reads 0 and full deflection reads 1.
    float length = std::sqrt(squared);
    // A stick at 0.74 along one axis gives (0.74 - 0.48) / 0.52 = 0.5. The length is capped at 1,
    // so a full corner (1, 1) gives about 0.71 on each axis. Division by the length cannot hit
    // zero, as short vectors returned above.
    float scale =
        ((length < 1.0f ? length : 1.0f) - OS_GAMEPAD_DEAD_ZONE) / (1.0f - OS_GAMEPAD_DEAD_ZONE);
    *outX = IGamepadClamp(scale * x / length);
    *outY = IGamepadClamp(scale * y / length);
}

// The first field is a mask of XInput's button word, the second a bit number in
// OsGamepadState::buttons.
struct GamepadButtonRow {
    uint16_t xinput;
    uint8_t bit;
};
constexpr GamepadButtonRow s_gamepadButtons[] = {
    {XINPUT_GAMEPAD_A, GAMEPAD_BUTTON_A},
    {XINPUT_GAMEPAD_B, GAMEPAD_BUTTON_B},
    {XINPUT_GAMEPAD_X, GAMEPAD_BUTTON_X},
    {XINPUT_GAMEPAD_Y, GAMEPAD_BUTTON_Y},
    {XINPUT_GAMEPAD_START, GAMEPAD_BUTTON_START},
    {XINPUT_GAMEPAD_BACK, GAMEPAD_BUTTON_BACK},
    {XINPUT_GAMEPAD_LEFT_SHOULDER, GAMEPAD_BUTTON_LEFT_SHOULDER},
    {XINPUT_GAMEPAD_RIGHT_SHOULDER, GAMEPAD_BUTTON_RIGHT_SHOULDER},
    {XINPUT_GAMEPAD_LEFT_THUMB, GAMEPAD_BUTTON_LEFT_THUMB},
    {XINPUT_GAMEPAD_RIGHT_THUMB, GAMEPAD_BUTTON_RIGHT_THUMB},
    {XINPUT_GAMEPAD_DPAD_DOWN, GAMEPAD_BUTTON_PAD_DOWN},
    {XINPUT_GAMEPAD_DPAD_LEFT, GAMEPAD_BUTTON_PAD_LEFT},
    {XINPUT_GAMEPAD_DPAD_UP, GAMEPAD_BUTTON_PAD_UP},
    {XINPUT_GAMEPAD_DPAD_RIGHT, GAMEPAD_BUTTON_PAD_RIGHT},
};

} // namespace

// Polls one pad. Returns false and leaves the state unwritten when XInput is unavailable or the
// pad is not connected. The index must be below OS_INPUT_MAX_GAMEPADS.
bool OsInputGetGamepadState(uint32_t index, OsGamepadState* state) {
    ASSERT_MSG(index < OS_INPUT_MAX_GAMEPADS, "index < OS_INPUT_MAX_GAMEPADS");
    OsInputXInputGetStateProc getState = s_gamepadTestGetState;
    if (!getState) {
        if (!s_gamepadLoaded)
            IGamepadLoad();
        getState = s_gamepadGetState;
    }
    XINPUT_STATE xinput = {};
    if (!getState || getState(index, &xinput) != ERROR_SUCCESS)
        return false;
    const XINPUT_GAMEPAD& pad = xinput.Gamepad;
    IGamepadStick(pad.sThumbLX, pad.sThumbLY, &state->leftX, &state->leftY);
    IGamepadStick(pad.sThumbRX, pad.sThumbRY, &state->rightX, &state->rightY);
    state->leftTrigger = float(pad.bLeftTrigger) / 255.0f;
    state->rightTrigger = float(pad.bRightTrigger) / 255.0f;
    uint32_t buttons = 0;
    for (const GamepadButtonRow& row : s_gamepadButtons) {
        if (pad.wButtons & row.xinput)
            buttons |= 1u << row.bit;
    }
    // The triggers are analog and have no bit in XInput's button word. Any pull, from 1 of 255 on,
    // counts as pressed.
    if (pad.bLeftTrigger)
        buttons |= 1u << GAMEPAD_BUTTON_LEFT_TRIGGER;
    if (pad.bRightTrigger)
        buttons |= 1u << GAMEPAD_BUTTON_RIGHT_TRIGGER;
    state->buttons = buttons;
    return true;
}

// Null switches back to the library.
void OsInputTestSetXInputGetState(OsInputXInputGetStateProc proc) {
    s_gamepadTestGetState = proc;
}
