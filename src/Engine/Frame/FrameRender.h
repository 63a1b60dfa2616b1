// The frame system's turn: the update on each tick, the render on each draw, the
// viewport and the relays of input-mode and application events. For the frame system's
// own modules and tests; the event loop calls the handlers.
#pragma once

#include "Engine/Event/EvtApi.h"

#include <cstdint>

void FrameOnUpdate(const EventInfo* info, const void* payload);
void FrameOnRender(const EventInfo* info, const void* payload);
void FrameOnViewport(const EventInfo* info, const void* payload);
void FrameOnInputMode(const EventInfo* info, const void* payload);
void FrameOnAppEvent(const EventInfo* info, const void* payload);
void FrameOnInputEvent2(const EventInfo* info, const void* payload);

struct FrameTurnState {
    float raw;
    float smoothed;
    float average;
    float carry;
    float pendingRender;
    bool viewportValid;
    bool screenChanged;
    uint32_t captureCount;
    uint32_t inputMode;
};
const FrameTurnState& FrameRenderGetState();
// The turn as a new frame system starts it; the handlers also run without a device
// binding (tests drive them directly).
void FrameRenderReset();
// FrameShutdown's share: the capture images go and the turn state starts over.
void FrameRenderShutdown();
