// The chat window's state button ("BtnStateSwitch"): a game button that shows, instead of
// the button art, one of two images for the window's state. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Class message: {the chat window's state} (GM_CHAT_STATE_*).
constexpr uint32_t GM_CHAT_BTN_MSG_STATE = 82;
// The image art: image 0 while closed, 1 while open or typing; drawn on content layer 5.
constexpr uint32_t GM_CHAT_BTN_ART = 143014;
constexpr uint32_t GM_CHAT_BTN_IMAGE_LAYER = 5;

int GmChatBtnFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
