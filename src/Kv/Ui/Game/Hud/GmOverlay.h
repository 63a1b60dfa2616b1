// A frame covered by one solid colour: the game view tints the screen with it. It takes
// no mouse input. Game thread only.
#pragma once

#include <cstdint>

struct FrameMsgHdr;

// The create parameter points at the ARGB colour.
int GmOverlayFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
constexpr uint32_t GM_OVERLAY_LAYER = 8;
