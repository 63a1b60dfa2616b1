// The gadget client: the gadget kinds the server describes, a record per gadget agent and
// the server's gadget messages (GdCliMsg.h).
#pragma once

#include "Base/Rtl/Handle.h"

#include <cstdint>

struct ConstColorShift;
struct GuildCliTabard;

struct GadgetCliGadget {
    uint32_t value; // the model file id
    uint32_t flags; // bit 0: agents of this gadget have no agent view
    uint8_t kind;
    const char16_t* name; // null when none
};

// Server-described gadget indexes stop below this: every index grows the table to it.
constexpr uint32_t GADGET_CLI_INDEX_LIMIT = 0x10000;

enum : uint32_t {
    UI_MSG_GADGET_TEXT = 0x100000A2, // GadgetCliTextMsg
};
struct GadgetCliTextMsg {
    uint32_t value;
    const char16_t* text;
};

// Asserts the gadget index is in the table.
const GadgetCliGadget* GadgetCliGetData(uint32_t gadget);
uint32_t GadgetCliGetCount();
// The map's gadget counters the game view reports on an outpost; no server message of
// this client sets them yet, so they read 0 outside tests. Asserts the counter exists.
constexpr uint32_t GADGET_CLI_COUNTERS = 3;
uint32_t GadgetCliGetCounter(uint32_t counter);
// The agent's own name, else its gadget's name; null when neither is known.
const char16_t* GadgetCliAgentGetName(uint32_t agent);
// The flags of the agent's gadget record; 0 for an agent that is no gadget.
uint32_t GadgetCliAgentGetFlags(uint32_t agent);

// The agent views sit above the gadget client: start-up installs their calls. Until then
// (and after null) nothing is called and no agent has a view.
struct GadgetCliUpperCalls {
    bool (*hasView)(uint32_t agent);
    void (*createGadget)(uint32_t agent, uint32_t gadget);
    void (*removeGadget)(uint32_t agent);
    void (*setActive)(uint32_t agent, uint32_t flags);
    void (*setInactive)(uint32_t agent, uint32_t flags);
    void (*setTexture)(uint32_t agent, uint32_t value);
    void (*setTeamColor)(uint32_t agent, uint32_t teamToken);
    void (*setExcluded)(uint32_t agent, bool excluded);
    // The team colouring of props: the guild's tabard painted in the team's colour onto
    // the texture, or the texture tinted with the colour's shift.
    void (*buildTabard)(HHandle texture, const GuildCliTabard* tabard, uint32_t teamColorId);
    void (*adjustTexture)(HHandle texture, const ConstColorShift& shift);
};
void GadgetCliInstallUpperCalls(const GadgetCliUpperCalls* calls);
const GadgetCliUpperCalls& GadgetCliGetUpperCalls();

// Test settings. A gadget description grows the table (new records zero); a named agent
// is answered by GadgetCliAgentGetName when no gadget agent of that id lives.
void GadgetCliTestReset();
void GadgetCliTestSetCounter(uint32_t counter, uint32_t value);
void GadgetCliTestDescribe(uint32_t gadget, uint32_t value, uint32_t flags, uint8_t kind,
                           const char16_t* name);
void GadgetCliTestSetAgent(uint32_t agent, uint32_t gadget, const char16_t* ownName);
