#include "Kv/Gadget/Cli/GdCliApi.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

struct GdCliAgent {
    uint32_t agent;
    uint32_t gadget;
    char16_t* ownName;
};

struct GdCliStandIn {
    TArray<GadgetCliGadget> gadgets{16};
    TArray<GdCliAgent> agents{16};
};

GdCliStandIn& IGdCliState() {
    static GdCliStandIn state;
    return state;
}

char16_t* IGdCliDupName(const char16_t* name) {
    return name && name[0] ? StrDup(name) : nullptr;
}

} // namespace

const GadgetCliGadget* GadgetCliGetData(uint32_t gadget) {
    ASSERT_MSG(gadget < IGdCliState().gadgets.Count(), "index < m_count");
    return &IGdCliState().gadgets[gadget];
}

uint32_t GadgetCliGetCount() {
    return IGdCliState().gadgets.Count();
}

const char16_t* GadgetCliAgentGetName(uint32_t agent) {
    GdCliStandIn& state = IGdCliState();
    for (const GdCliAgent& rec : state.agents) {
        if (rec.agent != agent)
            continue;
        if (rec.ownName)
            return rec.ownName;
        return rec.gadget < state.gadgets.Count() ? state.gadgets[rec.gadget].name : nullptr;
    }
    return nullptr;
}

void GadgetCliTestReset() {
    GdCliStandIn& state = IGdCliState();
    for (GadgetCliGadget& gadget : state.gadgets)
        MemFree(const_cast<char16_t*>(gadget.name));
    for (GdCliAgent& rec : state.agents)
        MemFree(rec.ownName);
    state.gadgets.Clear();
    state.agents.Clear();
}

void GadgetCliTestDescribe(uint32_t gadget, uint32_t value, uint32_t flags, uint8_t kind,
                           const char16_t* name) {
    TArray<GadgetCliGadget>& gadgets = IGdCliState().gadgets;
    while (gadgets.Count() <= gadget)
        gadgets.Add(GadgetCliGadget{});
    GadgetCliGadget& rec = gadgets[gadget];
    rec.value = value;
    rec.flags = flags;
    rec.kind = kind;
    // An empty name leaves the stored one, as the server's descriptions do.
    if (name && name[0]) {
        MemFree(const_cast<char16_t*>(rec.name));
        rec.name = IGdCliDupName(name);
    }
}

void GadgetCliTestSetAgent(uint32_t agent, uint32_t gadget, const char16_t* ownName) {
    for (GdCliAgent& rec : IGdCliState().agents) {
        if (rec.agent == agent) {
            rec.gadget = gadget;
            MemFree(rec.ownName);
            rec.ownName = IGdCliDupName(ownName);
            return;
        }
    }
    IGdCliState().agents.Add({agent, gadget, IGdCliDupName(ownName)});
}
