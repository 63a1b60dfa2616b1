// Host build: no structured exceptions; a turn runs as a plain call.
#include "Engine/Event/EvtContext.h"

bool IEventRunTurnGuarded(EventContext* context, uint32_t nowMs, uint32_t* result) {
    *result = EventContextRunTurn(context, nowMs);
    return true;
}
