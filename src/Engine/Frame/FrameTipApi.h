// Tooltips: a frame procedure and create parameter from which a tip frame is made
// while the pointer rests on the frame. Included from Frame.h.
#pragma once

#include <cstdint>

using FrameId = uint32_t;
struct FrameMsgHdr;
using FrameProc = int (*)(const FrameMsgHdr* hdr, const void* param, void* result);

// Anchor flags: of the owner's rectangle (default TOP | RIGHT) and of the tip frame
// (default BOTTOM | LEFT), so the tip's bottom-left sits on the owner's top-right.
constexpr uint32_t FRAME_TIP_BOTTOM = 0x1;
constexpr uint32_t FRAME_TIP_LEFT = 0x2;
constexpr uint32_t FRAME_TIP_RIGHT = 0x4;
constexpr uint32_t FRAME_TIP_TOP = 0x8;

// With createBytes > 0 the bytes are copied and the tip frame gets the copy.
void FrameSetTip(FrameId frameId, uint32_t style, FrameProc frameProc, const void* createParam,
                 uint32_t createBytes);
void FrameSetTipPlacement(FrameId frameId, uint32_t ownerFlags, uint32_t tipFlags, const float offset[2]);
void FrameClearTip(FrameId frameId);
bool FrameHasTip(FrameId frameId);
