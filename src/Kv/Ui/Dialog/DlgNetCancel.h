// Two small game dialogs: the network wait, shown only when a server request takes
// longer than three seconds (its opener destroys it when the wait ends), and the timeout
// question that counts down to an automatic "no". Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr float DLG_NET_CANCEL_SECONDS = 3.0f;
constexpr uint32_t DLG_NET_CANCEL_STYLE = 0x101001;
constexpr uint32_t DLG_NET_CANCEL_TEXT_BUTTON = 24;
constexpr uint32_t DLG_NET_CANCEL_TEXT = 342;

constexpr uint32_t DLG_TIMEOUT_STYLE = 0x14000;
constexpr uint32_t DLG_TIMEOUT_TEXT = 1416;
// To the parent when the count reaches 0 (the dialog then goes).
constexpr uint32_t DLG_TIMEOUT_NOTIFY_EXPIRED = 9;

int DlgNetCancelFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Create parameter: a pointer to the dialog's coded text (copied), as the message dialog
// takes it.
int DlgTimeoutFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
void DlgTimeoutStart(FrameId frame, uint32_t seconds);
