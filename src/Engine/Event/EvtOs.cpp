// The OS step of a turn: window messages and gamepads become queued events. No
// window exists yet, so the step has nothing to pump.
#include "Engine/Event/EvtContext.h"

void IEventOsPump(EventContext*) {}

void IEventOsTrackState(EventContext*, uint32_t, uint32_t, const void*) {}

void IEventOsLockCursor(uint32_t) {}
