// The re-authentication panel: stands in for a window's content while the client holds
// no login session, with a message and a button that opens the re-login form. Game
// thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Children.
constexpr int32_t UI_REAUTH_CHILD_BUTTON = 0;
constexpr int32_t UI_REAUTH_CHILD_MESSAGE = 1;
constexpr int32_t UI_REAUTH_CHILD_RELOGIN = 2; // only while the re-login form is open

constexpr uint32_t UI_REAUTH_BUTTON_STYLE = 0x324000;
constexpr uint32_t UI_REAUTH_MESSAGE_STYLE = 0x24000;
constexpr uint32_t UI_REAUTH_TEXT_MESSAGE = 484;
constexpr uint32_t UI_REAUTH_TEXT_BUTTON = 485;

int UiReauthFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
