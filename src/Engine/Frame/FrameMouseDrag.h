// Between the mouse module's two halves: pointer handling and drag and drop.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Event/EvtOs.h"

#include <cstdint>

struct Frame;
class CFrameMouse;

// Pointer handling (FrameMouse.cpp).
bool FrameMouseIsEnabled(Frame* frame);
bool FrameMouseOutside(const EventMouseMsg& e);
Coord2f FrameMouseFramePoint(Frame* frame, float x, float y);
// The frame under the pointer whose mask has all of `mask`, and its hit result.
Frame* FrameMouseHitTest(const EventMouseMsg& e, uint32_t mask, uint32_t* result);
// False when the frame died.
bool FrameMouseDeliver(Frame* frame, uint32_t msgId, const EventMouseMsg& e, bool under);
void FrameMouseSetFocus(Frame* next);
void FrameMouseProcessMove(const EventMouseMsg& e);
const EventMouseMsg& FrameMouseGetLastMove();

// Drag and drop (FrameDrag.cpp).
bool FrameMouseDragIsActive();
void FrameMouseDragMove(const EventMouseMsg& e);
// On a press or release while dragging: true when it ended the drag.
bool FrameMouseDragCheckDrop(const EventMouseMsg& e, bool press);
// The frame leaves the source and target roles; false when it died.
bool FrameMouseDragRelease(Frame* frame);
void FrameMouseDragAssertNoRole(const CFrameMouse* part);
