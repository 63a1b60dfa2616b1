// Host build: no window, no gamepads and no cursor to lock.
#include "Engine/Event/EvtOs.h"

bool IEventOsPumpMessage(int* quit) {
    *quit = 0;
    return false;
}

bool IEventOsGetMsg(OsMsg*) {
    return false;
}

bool IEventOsGetGamepadState(uint32_t, OsGamepadState*) {
    return false;
}

bool IEventOsLockCursorPlatform() {
    return true;
}

void IEventOsUnlockCursorPlatform() {}

bool IEventOsIsKeyToggled(uint32_t) {
    return false;
}

// No keyboard here: nothing is held.
bool IEventOsGetAsyncKey(uint32_t) {
    return false;
}

bool IEventOsIsButtonHeld(uint32_t) {
    return false;
}
