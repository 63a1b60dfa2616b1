// A frame's rectangle part: its position record, the rectangles computed from it, the
// layout queue and the layout pass, measuring, hit testing and the drawing transforms.
// For the frame system's own modules; callers use the operations by id of Frame.h.
#pragma once

#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

class CFrameRect {
public:
    // Queued at once: a new frame is laid out at the next pass.
    CFrameRect();
    ~CFrameRect() = default; // the link leaves the queue
    CFrameRect(const CFrameRect&) = delete;
    CFrameRect& operator=(const CFrameRect&) = delete;

    // Once the frame is created, the parent hears of it by the parent-notification styles
    // (the classes may have given them). Its handlers may destroy the frame.
    void OnCreated(Frame* frame);

    TLink<CFrameRect> m_queueLink;
    FramePosition m_position{FRAME_ANCHOR_FORM, 0, 0, 0, 0};
    Rect2f m_client{};
    Rect2f m_clip{};
    Rect2f m_frame{};
    int16_t m_maxWidth = 0, m_maxHeight = 0;
    int16_t m_minWidth = 0, m_minHeight = 0;
    int16_t m_childOffsetX = 0, m_childOffsetY = 0;
    // The layout pass that last laid the frame out, and how often it did.
    uint32_t m_layoutPass = 0;
    uint32_t m_layoutsInPass = 0;
};

// A frame queued again by its own layout (a resize handler that marks its layout dirty)
// is laid out at most this often in one pass; the rest waits for the next pass.
constexpr uint32_t FRAME_LAYOUTS_PER_PASS_MAX = 16;

// Appends the frame to the layout queue (moving it to the tail when queued already).
void FrameRectQueue(Frame* frame);
bool FrameRectIsQueued(const Frame* frame);
// What a parent hears when a child with the parent-notification styles comes or goes.
void FrameRectNotifyParent(Frame* parent, uint32_t childStyle);

// The operations by id, on the frame object.
void FrameRectSetPosition(Frame* frame, const FramePosition& position);
void FrameRectSetAnchoredRect(Frame* frame, Coord2f offset, Coord2f size, uint32_t flags);
void FrameRectMoveTo(Frame* frame, Coord2f pos);
// y is the distance of the frame's top edge below the parent's client top edge.
void FrameRectMoveToTop(Frame* frame, Coord2f pos);
// (frame x0 - parent client x0, parent client y1 - frame y1).
Coord2f FrameRectGetTopLeftOffset(Frame* frame);
void FrameRectSetWidth(Frame* frame, float width);
void FrameRectSetHeight(Frame* frame, float height);
void FrameRectSetSize(Frame* frame, Coord2f size);
FrameSizeInt FrameRectGetMinSize(Frame* frame);
void FrameRectInvalidateLayout(Frame* frame, uint32_t mark);
void FrameRectInvalidateSize(Frame* frame);
// (0, 0) when the frame dies meanwhile.
Coord2f FrameRectMeasure(Frame* frame, Coord2f available);
FrameInsets FrameRectGetInsets(Frame* frame);
// The frame's rectangle relative to the parent's client origin, from its record alone.
Rect2f FrameRectGetAnchorRect(Frame* frame);
// The hit test of one frame at a point in screen coordinates: 0 = miss.
uint32_t FrameRectHitTest(Frame* frame, Coord2f point);
// The client rectangle moved to the nearest pixel-grid point, size kept.
Rect2f FrameRectGetSnappedClient(Frame* frame);

// Drawing transforms: an orthographic projection over the frame's clip rectangle or
// over its parent's, and a view that moves the origin to the frame's client corner
// (client space) or to its frame rectangle's corner (frame space, the outer layers).
void FrameRectSetClientTransforms(Frame* frame);
void FrameRectSetFrameTransforms(Frame* frame);
void FrameRectSetPerspective(Frame* frame, float fov, float zFar, uint32_t flags);

// Float to integer truncating toward zero, saturated to the 32-bit range (0 for NaN).
int32_t FrameRectFloatToInt(float value);
