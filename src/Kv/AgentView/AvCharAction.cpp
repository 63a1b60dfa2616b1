// The character view's queued actions and effects.
#include "Kv/AgentView/AvChar.h"

#include <limits>

using IAgentView::ActionChar;
using IAgentView::CChar;
using IAgentView::CTrigger;

void CChar::ProcessActions() {}

void CChar::CheckActionQueue() {}

void CChar::FlushActions() {}

void CChar::ReleaseAction(ActionChar* action) {
    (void)action;
}

void CChar::ApplyActionEffects(ActionChar* action) {
    (void)action;
}

void CChar::OnActionTrigger(CTrigger* trigger) {
    (void)trigger;
}

void CChar::ReleaseQueuedActions() {}

float AvCharTakeActivationOverride() {
    return std::numeric_limits<float>::infinity();
}
