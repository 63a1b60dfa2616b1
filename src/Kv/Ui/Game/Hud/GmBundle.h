// The bundle button of the head-up display: while the player's character carries a bundle
// (a linked agent) it offers to drop it; otherwise it is disabled and invisible. Game
// thread only.
#pragma once

#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr int32_t GM_BUNDLE_CHILD_BUTTON = 0;
constexpr uint32_t GM_BUNDLE_BUTTON_STYLE = 0x20380;
constexpr uint32_t GM_BUNDLE_TEXT = 762;
constexpr float GM_BUNDLE_FADE = 0.15f;

int GmBundleFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// What the button asks of the character client. Null restores the product's.
struct GmBundleCalls {
    AgentId (*controlled)();
    AgentId (*linked)(AgentId agent);
    void (*drop)();
};
void GmBundleTestSetCalls(const GmBundleCalls* calls);
