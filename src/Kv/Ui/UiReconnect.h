// The reconnect question of the Game frame: a modal pop-up with an icon, a message and
// yes / no buttons that only reports the answer to its parent. Optionally "yes" stays
// disabled for a three-second countdown shown beside it, so that a player who is still
// clicking through the game does not reconnect by accident. Game thread only.
#pragma once

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

// The create parameter (required; points at this record).
struct ReconnectParam {
    uint32_t countdown; // non-zero: "yes" waits for the countdown
    CodedString message;
};
static_assert(sizeof(ReconnectParam) == (sizeof(void*) == 8 ? 16 : 8));

// Children by code.
enum : int32_t {
    UI_RECONNECT_CHILD_ICON = 0,
    UI_RECONNECT_CHILD_MESSAGE = 1,
    UI_RECONNECT_CHILD_TIMER = 2,
    UI_RECONNECT_CHILD_YES = 3,
    UI_RECONNECT_CHILD_NO = 4,
};

// Notifications to the parent (no data).
enum : uint32_t {
    UI_RECONNECT_NOTIFY_YES = FRAME_NOTIFY_EX,
    UI_RECONNECT_NOTIFY_NO,
};

constexpr float UI_RECONNECT_COUNTDOWN = 3.0f; // seconds

int UiReconnectFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
