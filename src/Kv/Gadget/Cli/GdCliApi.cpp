/*
 * Answers questions about gadgets and their agents from the context that IGdCliGet returns, and
 * holds the table of calls through which the gadget client reaches the agent views. Agent lookups
 * try the context's live records first and then a separate list of test agents. The test functions
 * fill and empty that list, the gadget table and the counters.
 */
#include "Kv/Gadget/Cli/GdCliApi.h"

#include "Kv/Gadget/Cli/GdCliContext.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

struct GdCliTestAgent {
    uint32_t agent;
    uint32_t gadget;
    char16_t* ownName;
};

TArray<GdCliTestAgent>& IGdCliTestAgents() {
    static TArray<GdCliTestAgent> agents{16};
    return agents;
}

// An empty name is stored as null, so the lookup falls through to the gadget's name.
char16_t* IGdCliDupName(const char16_t* name) {
    return name && name[0] ? StrDup(name) : nullptr;
}

// Does nothing for each call, so callers can use the table without testing it for null.
const GadgetCliUpperCalls s_gdCliNoUpper = {
    [](uint32_t) { return false; },          [](uint32_t, uint32_t) {},
    [](uint32_t) {},                         [](uint32_t, uint32_t) {},
    [](uint32_t, uint32_t) {},               [](uint32_t, uint32_t) {},
    [](uint32_t, uint32_t) {},               [](uint32_t, bool) {},
    [](HHandle, const GuildCliTabard*, uint32_t) {},
    [](HHandle, const ConstColorShift&) {},
};
const GadgetCliUpperCalls* s_gdCliUpper = &s_gdCliNoUpper;

// Gives null for an index outside the table, where GadgetCliGetData asserts: with 2 records,
// gadget 2 has no name.
const char16_t* IGdCliGadgetName(uint32_t gadget) {
    const TArray<GadgetCliGadget>& gadgets = IGdCliGet()->gadgets;
    return gadget < gadgets.Count() ? gadgets[gadget].name : nullptr;
}

} // namespace

// The pointer leads into the table itself, so do not keep it across a description that grows the
// table or a reset.
const GadgetCliGadget* GadgetCliGetData(uint32_t gadget) {
    ASSERT_MSG(gadget < IGdCliGet()->gadgets.Count(), "index < m_count");
    return &IGdCliGet()->gadgets[gadget];
}

uint32_t GadgetCliGetCount() {
    return IGdCliGet()->gadgets.Count();
}

uint32_t GadgetCliGetCounter(uint32_t counter) {
    ASSERT_MSG(counter < GADGET_CLI_COUNTERS, "counter < GADGET_CLI_COUNTERS");
    return counter < GADGET_CLI_COUNTERS ? IGdCliGet()->counters[counter] : 0;
}

const char16_t* GadgetCliAgentGetName(uint32_t agent) {
    // A live record settles the answer even when it yields null; the test agents are then not
    // asked.
    if (const GadgetCliAgentRec* rec = IGdCliFindAgent(agent))
        return rec->ownName ? rec->ownName : IGdCliGadgetName(rec->gadget);
    for (const GdCliTestAgent& rec : IGdCliTestAgents())
        if (rec.agent == agent)
            return rec.ownName ? rec.ownName : IGdCliGadgetName(rec.gadget);
    return nullptr;
}

uint32_t GadgetCliAgentGetFlags(uint32_t agent) {
    if (const GadgetCliAgentRec* rec = IGdCliFindAgent(agent))
        return rec->flags;
    // The count is tested first because GadgetCliGetData asserts on an index outside the table.
    for (const GdCliTestAgent& rec : IGdCliTestAgents())
        if (rec.agent == agent && rec.gadget < GadgetCliGetCount())
            return GadgetCliGetData(rec.gadget)->flags;
    return 0;
}

// Only the pointer is kept, so the table must outlive its use, and its members must be set because
// they are called unchecked.
void GadgetCliInstallUpperCalls(const GadgetCliUpperCalls* calls) {
    s_gdCliUpper = calls ? calls : &s_gdCliNoUpper;
}

const GadgetCliUpperCalls& GadgetCliGetUpperCalls() {
    return *s_gdCliUpper;
}

// The names are owned copies and are freed before the arrays holding them are cleared. Live agent
// records and the installed upper calls stay as they are.
void GadgetCliTestReset() {
    GadgetCliContext* context = IGdCliGet();
    for (GadgetCliGadget& gadget : context->gadgets)
        MemFree(const_cast<char16_t*>(gadget.name));
    context->gadgets.Clear();
    for (GdCliTestAgent& rec : IGdCliTestAgents())
        MemFree(rec.ownName);
    IGdCliTestAgents().Clear();
    for (uint32_t& counter : context->counters)
        counter = 0;
}

void GadgetCliTestSetCounter(uint32_t counter, uint32_t value) {
    ASSERT_MSG(counter < GADGET_CLI_COUNTERS, "counter < GADGET_CLI_COUNTERS");
    if (counter < GADGET_CLI_COUNTERS)
        IGdCliGet()->counters[counter] = value;
}

void GadgetCliTestDescribe(uint32_t gadget, uint32_t value, uint32_t flags, uint8_t kind,
                           const char16_t* name) {
    IGdCliDescribe(gadget, value, flags, kind, name);
}

// Setting an agent again replaces its gadget and name in place, so an id appears once in the list.
void GadgetCliTestSetAgent(uint32_t agent, uint32_t gadget, const char16_t* ownName) {
    for (GdCliTestAgent& rec : IGdCliTestAgents()) {
        if (rec.agent == agent) {
            rec.gadget = gadget;
            MemFree(rec.ownName);
            rec.ownName = IGdCliDupName(ownName);
            return;
        }
    }
    IGdCliTestAgents().Add({agent, gadget, IGdCliDupName(ownName)});
}
