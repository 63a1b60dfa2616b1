// The gadget client's module context (per-thread context slot 14): the gadget kinds the
// server describes and the records of the gadget agents alive.
#pragma once

#include "Kv/Gadget/Cli/GdCliApi.h"

#include "Base/Rtl/Array.h"

#include <cstdint>

// One per agent of definition 2, owned by the agent.
struct GadgetCliAgentRec {
    uint32_t agent;
    uint32_t flags; // the gadget record's flags at creation
    uint32_t gadget;
    uint32_t stateFlags;
    char16_t* ownName; // null until the server names the agent
};

struct GadgetCliContext {
    TArray<GadgetCliGadget> gadgets{16};
    TArray<GadgetCliAgentRec*> agents{16};
    uint32_t counters[GADGET_CLI_COUNTERS] = {};
};

// The slot's procedures, registered by start-up. Creation registers the agent
// definitions 2 and 3.
void* GadgetCliContextCreate();
void GadgetCliContextDestroy(void* value);

// The context of this thread; one process-wide context where the slot is not registered
// (other modules' tests).
GadgetCliContext* IGdCliGet();
// The record of a live gadget agent, null for any other agent.
GadgetCliAgentRec* IGdCliFindAgent(uint32_t agent);
// The gadget's record, the table grown to it (new records zero); null (logged by the
// caller) at or past GADGET_CLI_INDEX_LIMIT.
GadgetCliGadget* IGdCliGrow(uint32_t gadget);
// A server description: an empty name leaves the stored one.
void IGdCliDescribe(uint32_t gadget, uint32_t value, uint32_t flags, uint8_t kind,
                    const char16_t* name);
