// The input operations of FrameInput.h that no input part of the frame keeps.
#include "Engine/Frame/FrameInput.h"

#include "Engine/Event/EvtOs.h"

void FrameCheckMouseButtonDown(uint32_t button) {
    EventQueryAsyncState(button);
}
