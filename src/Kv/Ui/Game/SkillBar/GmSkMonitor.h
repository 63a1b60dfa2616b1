// The skill monitor of the head-up display: which skills the selected agent is using. One
// agent monitor per agent that used a skill, only the selected one visible; each use shows
// a short-lived skill-progress image that fades a few seconds after the use ends. A click
// on an image with the call key held calls the skill out to the allies. Game thread only.
#pragma once

#include "Kv/Ui/Game/SkillBar/GmSkWarmup.h"

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t UI_MSG_SKILL_MONITOR_AGENT_GONE = 0x10000008;     // {agent}
constexpr uint32_t UI_MSG_SKILL_MONITOR_TARGET_CHANGED = 0x10000020; // AvTargetChangedMsg

// Child codes: an agent's monitor is agent + CHILD_MONITOR_FIRST; its images take instant
// or warm-up codes, each counter wrapping from its TERM back to its FIRST.
constexpr int32_t CHILD_MONITOR_FIRST = 0x1000000;
constexpr int32_t CHILD_MONITOR_TERM = 0x2000000;
constexpr int32_t CHILD_FAST_BOOST_FIRST = 0x1000000;
constexpr int32_t CHILD_FAST_BOOST_TERM = 0x1FFFFFF;
constexpr int32_t CHILD_WARMUP_FIRST = 0x2000000;
constexpr int32_t CHILD_WARMUP_TERM = 0x2FFFFFF;
// The image stays this long past the use's own seconds before it fades.
constexpr float GM_SK_MONITOR_LINGER_SECONDS = 5.0f;

int GmSkMonitorFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmSkMonitorAgentProc(const FrameMsgHdr* hdr, const void* param, void* result);

// What the monitor asks of the agent views, the chat window and the character client;
// the product's by default, null restores them.
struct GmSkMonitorCalls {
    AgentId (*manualTarget)();
    AgentId (*target)();
    bool (*isCallKeyDown)();
    void (*sendCallSkill)(AgentId agent, uint32_t skill);
};
void GmSkMonitorTestSetCalls(const GmSkMonitorCalls* calls);
