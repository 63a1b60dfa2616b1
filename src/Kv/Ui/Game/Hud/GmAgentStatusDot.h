// The agent status dots: a row of small icons for one character agent, up to four state
// dots (one per watched bit of its state flags) and a combo dot (its combo state 1..3),
// shown right to left. The agent status widget creates it as its child and names the agent
// with class message 71; the row then follows the agent view's broadcasts. Game thread only.
#pragma once

#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvChar.h"

#include <cstdint>

enum : uint32_t {
    GM_AGENT_STATUS_DOT_MSG_SET_AGENT = 71, // the agent id as a word
};
// The agent view's broadcasts: {agent id, flags, changed mask} and {agent id, combo state}.
constexpr uint32_t UI_MSG_AGENT_COMBO_STATE = AV_UI_MSG_CHAR_STATUS_VALUE;
constexpr uint32_t GM_AGENT_STATUS_DOT_FLAG_MASK = 0x8882;
constexpr uint32_t CHAR_COMBO_STATES = 4;

constexpr int32_t GM_AGENT_STATUS_DOT_CHILD_COMBO = 0; // then the state dots 1..4
constexpr int32_t GM_AGENT_STATUS_DOT_CHILDREN = 5;
constexpr uint32_t GM_AGENT_STATUS_DOT_ART = 143004;
constexpr uint32_t GM_AGENT_STATUS_DOT_COMBO_ART = 164481;
constexpr float GM_AGENT_STATUS_DOT_SIZE = 16.0f;

int GmAgentStatusDotProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The agent view's answers the row reads; the product's are the agent view's own.
struct GmAgentStatusDotCalls {
    bool (*validate)(AgentId agent);
    uint32_t (*agentType)(AgentId agent);
    uint32_t (*charFlags)(AgentId agent);
    uint32_t (*comboState)(AgentId agent);
};
// Null restores the agent view's.
void GmAgentStatusDotTestSetCalls(const GmAgentStatusDotCalls* calls);
