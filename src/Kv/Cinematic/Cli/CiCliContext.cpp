/*
 * Owns the cinematic client's state and tracks the agent of the cinematic definition. Creation
 * registers that definition, whose callbacks then store or clear the agent id in the context.
 */
#include "Kv/Cinematic/Cli/CiCliContext.h"

#include "Kv/Cinematic/Cli/CiCliScript.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Agent/Agent.h"

#include <new>

namespace {

CinematicCliContext* s_ciCliShared = nullptr;

void CiCliContextAgentNotify(const AgentNotify& notify) {
    CinematicCliContext* context = ICiCliGet();
    // A destroy notice for another agent leaves the stored id alone.
    if (notify.code == NOTIFY_CREATE)
        context->agent = notify.targetAgent;
    else if (notify.code == NOTIFY_DESTROY && context->agent == notify.targetAgent)
        context->agent = 0;
}

void CiCliContextAgentCreate(AgentId agent, uint32_t serverData, uint32_t,
                             AgentNotifyFunc* notifyFunc, void** notifyData, float*, uint32_t*) {
    if (serverData)
        LogMsg(LOG_ERROR,
               "CinematicCliAgentCreate (agent %u, data %u): server data for the cinematic agent",
               agent, serverData);
    ICiCliGet()->agent = agent;
    *notifyFunc = CiCliContextAgentNotify;
    *notifyData = nullptr;
}

} // namespace

void* CinematicCliContextCreate() {
    auto* context = new (MemAlloc(sizeof(CinematicCliContext))) CinematicCliContext{};
    AgentRegisterDef(KV_AGENTDEF_CINEMATIC, CiCliContextAgentCreate);
    return context;
}

void CinematicCliContextDestroy(void* value) {
    auto* context = static_cast<CinematicCliContext*>(value);
    // The script is deleted directly, without the map, UI and download steps of ICiCliEnd.
    delete context->script;
    // The context was built by placement new in MemAlloc memory, so it needs an explicit
    // destructor call and MemFree.
    context->~CinematicCliContext();
    MemFree(context);
}

CinematicCliContext* ICiCliGet() {
    if (auto* context = static_cast<CinematicCliContext*>(PropGet(PROP_SLOT_CINEMATIC_CLI)))
        return context;
    // The fallback is created on first use.
    if (!s_ciCliShared)
        s_ciCliShared = new (MemAlloc(sizeof(CinematicCliContext))) CinematicCliContext{};
    return s_ciCliShared;
}
