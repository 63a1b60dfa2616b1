// The cinematic client's module context (per-thread context slot 12).
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

class CinematicScript;

struct CinematicCliContext {
    uint32_t agent;             // the agent of the cinematic definition, 0 when none
    CinematicScript* script;    // the running cut-scene, null when none
    TArray<uint8_t> bytes{256}; // the script being downloaded
};

// The slot's procedures, registered by start-up. Creation registers the cinematic
// agent definition with the agent layer.
void* CinematicCliContextCreate();
void CinematicCliContextDestroy(void* value);

// The thread's context; one process-wide context where the slot is not registered.
CinematicCliContext* ICiCliGet();
