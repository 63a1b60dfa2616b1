/*
 * Owns the gadget client's state: the table of described gadgets and one record for each live
 * gadget agent. Creating the context registers the two agent definitions; from then on the agent
 * system calls the create functions here, which hand back a notify function and its data. The
 * notifications pass creation and removal on to the agent views and free the record at the end.
 * IGdCliGet decides which context the rest of the code works on.
 */
#include "Kv/Gadget/Cli/GdCliContext.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Agent/Agent.h"

#include <new>

namespace {

GadgetCliContext* s_gdCliShared = nullptr;

// The last record fills the gap, so order is not kept: removing A from {A, B, C} leaves {C, B}.
void IGdCliFreeAgent(GadgetCliContext* context, GadgetCliAgentRec* rec) {
    for (uint32_t i = 0; i < context->agents.Count(); ++i) {
        if (context->agents[i] == rec) {
            context->agents[i] = context->agents[context->agents.Count() - 1];
            context->agents.Shrink(context->agents.Count() - 1);
            break;
        }
    }
    MemFree(rec->ownName);
    MemFree(rec);
}

void IGdCliAgentNotify(const AgentNotify& notify) {
    auto* rec = static_cast<GadgetCliAgentRec*>(notify.targetData);
    if (!rec)
        return;
    // Bit 0 suppresses both view calls, so a view that was not created is not removed either.
    const bool hasView = !(rec->flags & 1);
    if (notify.code == NOTIFY_CREATE) {
        if (hasView)
            GadgetCliGetUpperCalls().createGadget(rec->agent, rec->gadget);
    } else if (notify.code == NOTIFY_DESTROY) {
        if (hasView)
            GadgetCliGetUpperCalls().removeGadget(rec->agent);
        // Comes last because the view call above still reads the record.
        IGdCliFreeAgent(IGdCliGet(), rec);
    }
}

void IGdCliAgentCreate(AgentId agent, uint32_t gadget, uint32_t, AgentNotifyFunc* notifyFunc,
                       void** notifyData, float*, uint32_t*) {
    GadgetCliContext* context = IGdCliGet();
    auto* rec = new (MemAlloc(sizeof(GadgetCliAgentRec))) GadgetCliAgentRec{agent, 0, gadget, 0,
                                                                              nullptr};
    if (gadget < context->gadgets.Count()) {
        // This is a copy: a later IGdCliDescribe changes the gadget's flags but not those of
        // agents already created.
        rec->flags = context->gadgets[gadget].flags;
    } else {
        // Without a record the agent view could not build the gadget: the agent has none.
        LogMsg(LOG_ERROR, "GadgetCliAgentCreate (agent %u, gadget %u): index < m_count", agent,
               gadget);
        rec->flags = 1;
    }
    context->agents.Add(rec);
    *notifyFunc = IGdCliAgentNotify;
    *notifyData = rec;
}

void IGdCliPassiveNotify(const AgentNotify&) {
}

// Passive agents get no record, so IGdCliFindAgent does not find them.
void IGdCliPassiveCreate(AgentId, uint32_t, uint32_t, AgentNotifyFunc* notifyFunc,
                         void** notifyData, float*, uint32_t*) {
    *notifyFunc = IGdCliPassiveNotify;
    *notifyData = nullptr;
}

} // namespace

void* GadgetCliContextCreate() {
    AgentRegisterDef(KV_AGENTDEF_GADGET, IGdCliAgentCreate);
    AgentRegisterDef(KV_AGENTDEF_GADGET_PASSIVE, IGdCliPassiveCreate);
    return new (MemAlloc(sizeof(GadgetCliContext))) GadgetCliContext{};
}

// Works on the context it is given rather than on IGdCliGet, whose property slot may no longer
// hold it.
void GadgetCliContextDestroy(void* value) {
    auto* context = static_cast<GadgetCliContext*>(value);
    for (GadgetCliGadget& gadget : context->gadgets)
        MemFree(const_cast<char16_t*>(gadget.name));
    // The agents are gone before their module's context; what is left is freed here.
    for (GadgetCliAgentRec* rec : context->agents) {
        MemFree(rec->ownName);
        MemFree(rec);
    }
    context->~GadgetCliContext();
    MemFree(context);
}

// The context in the property slot wins. Without one, a shared context is made on first use and
// returned on later calls, so callers never get null.
GadgetCliContext* IGdCliGet() {
    if (auto* context = static_cast<GadgetCliContext*>(PropGet(PROP_SLOT_GADGET_CLI)))
        return context;
    if (!s_gdCliShared)
        s_gdCliShared = new (MemAlloc(sizeof(GadgetCliContext))) GadgetCliContext{};
    return s_gdCliShared;
}

GadgetCliAgentRec* IGdCliFindAgent(uint32_t agent) {
    for (GadgetCliAgentRec* rec : IGdCliGet()->agents)
        if (rec->agent == agent)
            return rec;
    return nullptr;
}

// Index 5 in a table of 3 adds three zeroed records, making the count 6. Index 0x10000 is refused
// with null, which bounds the table at 0x10000 records.
GadgetCliGadget* IGdCliGrow(uint32_t gadget) {
    if (gadget >= GADGET_CLI_INDEX_LIMIT)
        return nullptr;
    TArray<GadgetCliGadget>& gadgets = IGdCliGet()->gadgets;
    while (gadgets.Count() <= gadget)
        gadgets.Add(GadgetCliGadget{});
    return &gadgets[gadget];
}

void IGdCliDescribe(uint32_t gadget, uint32_t value, uint32_t flags, uint8_t kind,
                    const char16_t* name) {
    GadgetCliGadget* rec = IGdCliGrow(gadget);
    if (!rec)
        return;
    rec->value = value;
    rec->flags = flags;
    rec->kind = kind;
    // A missing or empty name leaves the earlier one in place, while the other fields are
    // overwritten. The record owns its copy, so the old text is freed first.
    if (name && name[0]) {
        MemFree(const_cast<char16_t*>(rec->name));
        rec->name = StrDup(name);
    }
}
