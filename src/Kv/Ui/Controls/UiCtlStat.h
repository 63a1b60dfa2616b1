// The small building blocks of the attribute, stat, bag and guild windows: a name and value
// row, its value text on a panel, a titled panel, a small text and a "+" button.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Class messages of the stat row.
enum : uint32_t {
    UI_CTL_STAT_MSG_SET_NAME = FRAME_MSG_EX, // parameter: coded text
    UI_CTL_STAT_MSG_SET_TEXT,                // parameter: coded text
    UI_CTL_STAT_MSG_SET_NUMBER,              // parameter: a signed number as a word
};
enum : int32_t {
    UI_CTL_STAT_CHILD_NAME = 0,
    UI_CTL_STAT_CHILD_VALUE = 1,
};
// Texts of a number: the number, or for a negative one its absolute value.
constexpr uint32_t UI_CTL_STAT_NUMBER_TEXT = 4;
constexpr uint32_t UI_CTL_STAT_NEGATIVE_TEXT = 5;
constexpr float UI_CTL_STAT_VALUE_MIN_WIDTH = 23.0f;

int UiCtlStatProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiCtlStatValueProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The value's panel: the panel skin with a lower bottom inset.
int UiCtlStatValuePanelProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiCtlSmallTextProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiCtlTitledPanelProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiCtlPlusButtonProc(const FrameMsgHdr* hdr, const void* param, void* result);
