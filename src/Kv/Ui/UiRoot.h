// The top frame "Root" under the screen's root. A stand-in until the root's screens and
// messages exist: it passes every message on.
#pragma once

#include "Engine/Frame/Frame.h"

int UiRootFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
