// The password confirmation: the logged-in player types the password again before a
// protected step. The account name is fixed; a login with it and the password decides.
// Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : int32_t {
    ACT_DLG_AUTH_CHILD_TITLE = 0,
    ACT_DLG_AUTH_CHILD_LOGIN = 1,
    ACT_DLG_AUTH_CHILD_OK = 2,
    ACT_DLG_AUTH_CHILD_CANCEL = 3,
    ACT_DLG_AUTH_CHILD_WAIT = 4,
    // Message frames by kind of error: 11, the retry error 3039 (shown as 247), others.
    ACT_DLG_AUTH_CHILD_MESSAGE_11 = 5,
    ACT_DLG_AUTH_CHILD_MESSAGE_RETRY = 6,
    ACT_DLG_AUTH_CHILD_MESSAGE = 7,
};
constexpr uint32_t ACT_DLG_AUTH_TEXT_TITLE = 343;
constexpr uint32_t ACT_DLG_AUTH_TEXT_OK = 344;
constexpr uint32_t ACT_DLG_AUTH_TEXT_CANCEL = 345;
// The panel's styles; the remember box's style goes with a character name.
constexpr uint32_t ACT_DLG_AUTH_PANEL_STYLE = 0x1000 | 0x4000;
constexpr uint32_t ACT_DLG_AUTH_PANEL_STYLE_CHARACTER = 0x2000;
// Notifications: 6 confirmed, 7 cancelled.
constexpr uint32_t ACT_DLG_AUTH_NOTIFY_CONFIRMED = 6;
constexpr uint32_t ACT_DLG_AUTH_NOTIFY_CANCELLED = 7;

int ActDlgAuthProc(const FrameMsgHdr* hdr, const void* param, void* result);
