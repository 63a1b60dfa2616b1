// One hint of the head-up display's hint queue: a text with a picture or the skill of a
// skill-bar slot beside it. The queue creates it with the UiMsgHint as create parameter
// and tells it when to show; it fades in, stays for its display time, fades out and
// destroys itself. Game thread only.
#pragma once

#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

struct FrameMsgHdr;

// Create parameter: a UiMsgHint, whose words after the text are read as the picture's
// archive file id (0: none), the display time in milliseconds (0: from the text) and
// the kind.
int GmHintFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

enum : int32_t {
    GM_HINT_CHILD_TEXT = 0,
    GM_HINT_CHILD_PICTURE = 1,
    GM_HINT_CHILD_SKILL = 2,
};
// Kinds 6..13 name the skill-bar slot kind - 6.
constexpr uint32_t GM_HINT_KIND_SLOT_FIRST = 6;
constexpr uint32_t GM_HINT_KIND_SLOT_LAST = 13;
constexpr float GM_HINT_PICTURE_SIDE = 96.0f;
constexpr float GM_HINT_SKILL_SIDE = 64.0f;
constexpr float GM_HINT_GAP = 4.0f;
constexpr float GM_HINT_FADE_SECONDS = 1.0f;
constexpr uint32_t GM_HINT_TIMER = 0;

// Test seam (never armed by the product): the controlled agent and its slot's skill.
struct GmHintCalls {
    AgentId (*controlled)();
    uint32_t (*slotSkill)(AgentId agent, uint32_t slot);
};
void GmHintTestSetCalls(const GmHintCalls* calls);
