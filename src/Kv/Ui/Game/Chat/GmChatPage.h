// The chat window's tab strip ("Tabs"): the game's tab strip whose tab buttons wear the
// chat window's border; the window adds and selects the tabs itself. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Class message: {the chat window's state} (GM_CHAT_STATE_*).
constexpr uint32_t GM_CHAT_PAGE_MSG_STATE = 80;
// The border art of a tab button, drawn in thirds on content layer 0.
constexpr uint32_t GM_CHAT_PAGE_ART = 134756;

int GmChatPageFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The class the strip's skin puts on its tab buttons.
int GmChatPageTabProc(const FrameMsgHdr* hdr, const void* param, void* result);
