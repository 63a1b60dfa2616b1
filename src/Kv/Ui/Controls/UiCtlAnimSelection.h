// The animated selection outline (a band of moving texture around a frame), the URL
// button whose label and web page come from a fixed table, and the button that fills a
// tooltip-skinned frame. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// ---- Animated selection ----

// The slow, thin variant: 0.2 texture lengths per second and a band of 4/77 of the frame
// (otherwise 0.5 and 10/77).
constexpr uint32_t UI_CTL_ANIM_SELECTION_STYLE_THIN = 0x1000;
constexpr uint32_t UI_CTL_ANIM_SELECTION_LAYER = 9;
constexpr uint32_t UI_CTL_ANIM_SELECTION_TIMER = 0;

int UiCtlAnimSelectionProc(const FrameMsgHdr* hdr, const void* param, void* result);

// ---- URL button ----

// The create parameter is the row of the URL table as a word.
constexpr uint32_t UI_CTL_URL_ROWS = 26;
// Parameter: a row as a word; the label and the page become that row's.
constexpr uint32_t UI_CTL_URL_MSG_SET_ROW = 82;

int UiCtlUrlProc(const FrameMsgHdr* hdr, const void* param, void* result);

// ---- Tooltip-framed button ----

// Child 0 is the button; the create parameter is the button's (its coded label). Class
// messages go on to the button.
constexpr int32_t UI_CTL_TIP_BUTTON_CHILD = 0;

int UiCtlTipButtonProc(const FrameMsgHdr* hdr, const void* param, void* result);
