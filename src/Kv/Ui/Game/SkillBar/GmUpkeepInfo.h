// The tooltip of an effect that a character maintains: the skill's name, the name of the
// character that maintains it, and a fixed hint, one line under another. The effects bar
// gives it to FrameSetTip with the create record below. Game thread only.
#pragma once

#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

struct GmUpkeepInfoCreate {
    uint32_t unused;
    uint32_t skill;
    AgentId maintainer;
};
static_assert(sizeof(GmUpkeepInfoCreate) == 12);

enum : int32_t {
    GM_UPKEEP_INFO_CHILD_SKILL = 0,
    GM_UPKEEP_INFO_CHILD_MAINTAINER = 1,
    GM_UPKEEP_INFO_CHILD_HINT = 2,
};
constexpr uint32_t GM_UPKEEP_INFO_TEXT_NOT_CHARACTER = 704;
constexpr uint32_t GM_UPKEEP_INFO_TEXT_HINT = 1114;

int GmUpkeepInfoProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Who the maintainer is, as the agent view and the character client tell it.
struct GmUpkeepInfoCalls {
    uint32_t (*agentType)(AgentId agent);
    const char16_t* (*agentName)(AgentId agent); // coded text, null when unknown
};
// Null restores the product's.
void GmUpkeepInfoTestSetCalls(const GmUpkeepInfoCalls* calls);
