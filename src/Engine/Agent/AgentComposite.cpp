/*
 * Keeps start and shutdown counts and an up flag in one static record, which callers read by
 * reference and a reset zeroes in place, counts included.
 */
#include "Engine/Agent/AgentComposite.h"

#include "Base/Rtl/Log.h"

namespace {

AgentStandInState s_agentStandIn;

} // namespace

void CompositeInitialize() {
    ++s_agentStandIn.compositeInits;
    s_agentStandIn.compositeUp = true;
    LogMsg(LOG_DEBUG, "Composite: initialised (file %u)", COMPOSITE_FILE_ID);
}

void CompositeShutdown() {
    ++s_agentStandIn.compositeShutdowns;
    s_agentStandIn.compositeUp = false;
    LogMsg(LOG_DEBUG, "Composite: shut down");
}

const AgentStandInState& AgentStandInGet() {
    return s_agentStandIn;
}

void AgentStandInReset() {
    s_agentStandIn = {};
}
