// The blurb popup of the head-up display's blurb queue: the character client's short game
// messages as a bulleted list in a tooltip box that fades in, stays 21 seconds (again from
// the start with every new blurb) and fades out. A click hides it. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

int GmBlurbFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// One line of the list: the create parameter points at a CharCliBlurb.
int GmBlurbItemProc(const FrameMsgHdr* hdr, const void* param, void* result);

constexpr int32_t GM_BLURB_CHILD_LIST = 0;
enum : int32_t {
    GM_BLURB_ITEM_CHILD_TEXT = 0,
    GM_BLURB_ITEM_CHILD_BULLET = 1,
};
enum : uint32_t {
    GM_BLURB_TIMER_HOLD = 0,
    GM_BLURB_TIMER_GONE = 1,
};
constexpr float GM_BLURB_HOLD = 21.0f;
constexpr float GM_BLURB_FADE = 1.0f;
constexpr uint32_t GM_BLURB_SOUND = 144773;
constexpr float GM_BLURB_MAX_WIDTH = 500.0f;
constexpr int32_t GM_BLURB_HEADING_FONT = 8;
constexpr int32_t GM_BLURB_LINE_FONT = 7;
constexpr uint32_t GM_BLURB_HEADING_COLOR = 0xFFFFEAB8;
// Class message to an item: its bullet shown (word 1) or hidden (0).
constexpr uint32_t GM_BLURB_ITEM_MSG_BULLET = 71;
