// The warm-up bar of the head-up display: while the own character warms up a skill for
// 1.5 seconds or longer it shows the skill's icon with the warm-up's progress, and fades
// it out when the warm-up completes or is interrupted. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

using AgentId = uint32_t;

// The skill-use messages of the agent views and the character client.
constexpr uint32_t UI_MSG_SKILL_WARMUP_DONE = 0x10000024;        // GmSkUseMsg
constexpr uint32_t UI_MSG_SKILL_INSTANT = 0x10000025;            // GmSkUseMsg
constexpr uint32_t UI_MSG_SKILL_WARMUP_INTERRUPTED = 0x10000026; // GmSkUseMsg
constexpr uint32_t UI_MSG_SKILL_WARMUP_START = 0x10000027;       // GmSkUseMsg
struct GmSkUseMsg {
    AgentId agent;
    uint32_t skill;
    float seconds; // warm-up start only
};
static_assert(sizeof(GmSkUseMsg) == 12);

// Messages of the skill-progress control that the warm-up bar and the skill monitor drive.
enum : uint32_t {
    GM_SK_PROGRESS_MSG_COMPLETED = 71,
    GM_SK_PROGRESS_MSG_FINISHED = 72,
    GM_SK_PROGRESS_MSG_INTERRUPTED = 73,
    GM_SK_PROGRESS_MSG_GET_SKILL = 74,
    GM_SK_PROGRESS_MSG_SET_SKILL = 75,
    GM_SK_PROGRESS_MSG_START = 76, // a pointer to the seconds
};

constexpr int32_t GM_SK_WARMUP_CODE_FIRST = 0x1000000;
constexpr int32_t GM_SK_WARMUP_CODE_TERM = 0x1FFFFFF;
// Shorter warm-ups pass too quickly to be worth a bar.
constexpr float GM_SK_WARMUP_MIN_SECONDS = 1.5f;

int GmSkWarmupFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The bar's height for an available size: a fraction of the width within 20 and H.
float GmSkWarmupMeasureHeight(float availWidth, float availHeight);

// The controlled agent; the product asks the character client. Null restores it.
struct GmSkWarmupCalls {
    AgentId (*controlled)();
};
void GmSkWarmupTestSetCalls(const GmSkWarmupCalls* calls);
