// The mercenary roster: the account's mercenary slots as a strip of small dolls and a
// preview doll; the present character becomes the mercenary of an empty slot with a
// chosen chatter, and a mercenary is dismissed once its name was typed. Each slot is a
// fixed hero whose record (sent by the server) holds the copied look. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Children of the window.
constexpr int32_t GM_MERC_APPLY = 0; // dismiss the selected mercenary
constexpr int32_t GM_MERC_CANCEL = 1;
constexpr int32_t GM_MERC_RANDOM = 2; // make the present character the slot's mercenary
constexpr int32_t GM_MERC_PREVIEW = 3;
constexpr int32_t GM_MERC_SPINNER = 4;
constexpr int32_t GM_MERC_COST = 5;
constexpr int32_t GM_MERC_INFO = 6;
constexpr int32_t GM_MERC_PICKER = 7;
constexpr int32_t GM_MERC_DISMISS = 8;

constexpr uint32_t GM_MERC_TEXT_DISMISS = 93651;
constexpr uint32_t GM_MERC_TEXT_RANDOM = 93650; // also the spinner's label
constexpr uint32_t GM_MERC_TEXT_NAMED = 8;
constexpr uint32_t GM_MERC_TEXT_ALREADY = 93733; // the character is a mercenary already
constexpr uint32_t GM_MERC_TEXT_CAN_COPY = 93734;
constexpr uint32_t GM_MERC_TEXT_DISMISS_ASK = 93646;

// The spinner's notifications: one chatter on, one back.
constexpr uint32_t GM_MERC_SPIN_UP = 7, GM_MERC_SPIN_DOWN = 6;
// The picker's and the preview's class messages, and the picker's notification.
constexpr uint32_t GM_MERC_MSG_VALUE = FRAME_MSG_EX + 14;   // 85
constexpr uint32_t GM_MERC_MSG_SELECT = FRAME_MSG_EX + 15;  // 86 {slot}
constexpr uint32_t GM_MERC_MSG_COUNT = FRAME_MSG_EX + 16;   // 87 {count}
constexpr uint32_t GM_MERC_MSG_REFRESH = FRAME_MSG_EX + 17; // 88
constexpr uint32_t GM_MERC_NOTIFY_SLOT = 8;
constexpr uint32_t GM_MERC_ICON_SIDE = 84;
constexpr uint32_t GM_MERC_ICON_COLOR = 0xFF100060, GM_MERC_ICON_COLOR_SELECTED = 0xFFF0D050;
constexpr float GM_MERC_FADE_SECONDS = 1.0f, GM_MERC_FADE_TICK = 0.01666f;

int GmMercenaryRosterFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmMercenaryPickerProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmMercenaryIconProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmMercenaryPreviewProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Create parameter: a pointer to the mercenary's name. Notifies 6 confirmed, 7 cancelled.
int GmMercenaryDismissDlgProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Tests: the window's state and the picker's icons (0 past the count).
struct GmMercenaryState {
    int32_t selected;
    uint32_t chatter;
    uint32_t slotCount;
};
GmMercenaryState GmMercenaryTestGetState(FrameId window);
FrameId GmMercenaryPickerTestGetIcon(FrameId picker, uint32_t slot);
