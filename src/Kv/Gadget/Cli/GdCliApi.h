// The gadget client's records that the agent views read. A stand-in until the gadget
// client exists: tests describe the gadget kinds and name the gadget agents.
#pragma once

#include <cstdint>

struct GadgetCliGadget {
    uint32_t value; // the model file id
    uint32_t flags; // bit 0: agents of this gadget have no agent view
    uint8_t kind;
    const char16_t* name; // null when none
};

// Asserts the gadget index is in the table.
const GadgetCliGadget* GadgetCliGetData(uint32_t gadget);
uint32_t GadgetCliGetCount();
// The agent's own name, else its gadget's name; null when neither is known.
const char16_t* GadgetCliAgentGetName(uint32_t agent);

// Test settings. A gadget description grows the table (new records zero).
void GadgetCliTestReset();
void GadgetCliTestDescribe(uint32_t gadget, uint32_t value, uint32_t flags, uint8_t kind,
                           const char16_t* name);
void GadgetCliTestSetAgent(uint32_t agent, uint32_t gadget, const char16_t* ownName);
