// A one-line notice of the head-up display's notify-text queue: it fades in once its
// text is decoded, stays for a time that grows with the text's length and fades out.
// Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr int32_t GM_NOTIFY_TEXT_CHILD_TEXT = 0;
constexpr uint32_t GM_NOTIFY_TEXT_STYLE = 0x24300;
constexpr int32_t GM_NOTIFY_TEXT_FONT = 8;
constexpr uint32_t GM_NOTIFY_TEXT_FORMAT = 8;
constexpr uint32_t GM_NOTIFY_TEXT_COLOR = 0xFFF0F0F0;
constexpr float GM_NOTIFY_TEXT_FADE = 1.0f;
// The shortest hold, and what each start adds to the hold.
constexpr float GM_NOTIFY_TEXT_MIN_HOLD = 4.0f;
constexpr float GM_NOTIFY_TEXT_EXTRA_HOLD = 1.0f;
constexpr uint32_t GM_NOTIFY_TEXT_TIMER_HOLD = 0;
// Class messages of the queue: show again, and dismiss.
constexpr uint32_t GM_NOTIFY_TEXT_MSG_AGAIN = 71;
constexpr uint32_t GM_NOTIFY_TEXT_MSG_DISMISS = 72;
// Result: the hold in seconds (float).
constexpr uint32_t GM_NOTIFY_TEXT_MSG_GET_HOLD = 90;

// The create parameter points to a record whose first word is the coded text.
struct GmNotifyTextParam {
    const char16_t* codedText;
};
int GmNotifyTextFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The hold in seconds (0 until the text is decoded).
float GmNotifyTextGetHold(FrameId notice);
