// The OS bridge's Windows side: the window input layer of the game thread.
#include "Engine/Event/EvtOs.h"

// Forwards the event loop's OS calls unchanged to the matching window input functions and hands
// back their answers where there are any; no state is kept here, so the functions need no
// particular order among themselves.
bool IEventOsPumpMessage(int* quit) {
    return OsInputPumpMessage(quit);
}

bool IEventOsGetMsg(OsMsg* osMsg) {
    return OsInputGetMsg(osMsg);
}

bool IEventOsGetGamepadState(uint32_t pad, OsGamepadState* state) {
    return OsInputGetGamepadState(pad, state);
}

bool IEventOsLockCursorPlatform() {
    return OsInputLockCursor();
}

void IEventOsUnlockCursorPlatform() {
    OsInputUnlockCursor();
}

bool IEventOsIsKeyToggled(uint32_t key) {
    return OsInputIsKeyToggled(key);
}

bool IEventOsGetAsyncKey(uint32_t key) {
    return OsInputGetAsyncKeyState(key);
}

bool IEventOsIsButtonHeld(uint32_t button) {
    return OsInputIsButtonHeld(button);
}
