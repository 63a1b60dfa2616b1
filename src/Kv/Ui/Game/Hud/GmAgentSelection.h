// The target frame of the head-up display: the manual target's status widget over the
// tooltip art, tinted with the target's colour, and a small button that clears the
// manual target. Shown only while a manual target exists. Game thread only.
#pragma once

#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : int32_t {
    GM_AGENT_SELECTION_CHILD_STATUS = 0,
    GM_AGENT_SELECTION_CHILD_SKIN = 1,
    GM_AGENT_SELECTION_CHILD_CLEAR = 2,
};
constexpr uint32_t GM_AGENT_SELECTION_STATUS_STYLE = 0x20100;
constexpr uint32_t GM_AGENT_SELECTION_CLEAR_ART = 293019;
constexpr float GM_AGENT_SELECTION_FLASH_OPACITY = 0.65f;
constexpr float GM_AGENT_SELECTION_FLASH_SECONDS = 0.25f;
constexpr uint32_t GM_AGENT_SELECTION_TEAM_NONE_A = 0x6E6F6E63;
constexpr uint32_t GM_AGENT_SELECTION_TEAM_NONE_B = 0x6E6F6E6E;

int GmAgentSelectionFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmAgentSelectionClearProc(const FrameMsgHdr* hdr, const void* param, void* result);

// What the frame asks of the rest of the client; the product's come from the agent views,
// the agent layer and the mission client. Null restores them.
struct GmAgentSelectionCalls {
    AgentId (*target)();
    AgentId (*manualTarget)();
    void (*setTarget)(AgentId agent);
    uint32_t (*mapKind)();
    uint32_t (*missionFlags)();
    bool (*validate)(AgentId agent);
    uint32_t (*agentType)(AgentId agent);
    uint32_t (*teamToken)(AgentId agent);
    uint32_t (*charColor)(AgentId agent);
    uint32_t (*allegiance)(AgentId agent);
};
// The hook hears the tint given to the art (the colour word).
using GmAgentSelectionTestHook = void (*)(FrameId child, uint32_t msg, uintptr_t word);
void GmAgentSelectionTestSetCalls(const GmAgentSelectionCalls* calls,
                                  GmAgentSelectionTestHook hook);
// The tint the target frame gives its art for a target (0: none).
uint32_t GmAgentSelectionTint(AgentId target);
