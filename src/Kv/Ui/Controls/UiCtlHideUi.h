// The hide-UI check button: while checked and the keyboard and mouse rest, a ten-second
// countdown runs in its caption, then the hideable UI and the cursor go until the next
// input. The fade class brings its panel from 70 % to full opacity under the pointer.
#pragma once

#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t UI_CTL_HIDE_UI_CAPTION_TEXT = 50513;
constexpr uint32_t UI_CTL_HIDE_UI_TIME_TEXT = 1130;
constexpr float UI_CTL_HIDE_UI_DELAY = 1.0f;
constexpr float UI_CTL_HIDE_UI_COUNTDOWN = 10.0f;
// The flag preferences the host screens restore the check from.
constexpr uint32_t UI_CTL_HIDE_UI_PREF_LOGIN = 20;
constexpr uint32_t UI_CTL_HIDE_UI_PREF_OBSERVE = 25;

int UiCtlHideUiFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiCtlFadeFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The caption while counting: 50513, " " and 1130 {"%02i" minutes, "%02i" seconds}.
const char16_t* UiCtlHideUiEncodeCaption(uint32_t seconds);

// Tests only: the event loop's handler registration (null: the event loop's own).
struct UiCtlHideUiTestSeams {
    void (*add)(uint32_t id, EventHandler handler, int32_t priority);
    void (*remove)(uint32_t id, EventHandler handler);
};
void UiCtlHideUiTestSetSeams(const UiCtlHideUiTestSeams* seams);
