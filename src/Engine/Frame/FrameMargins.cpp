// Placing frames in margins, and the client geometry of a frame.
#include "Engine/Frame/FrameObject.h"

#include <cmath>

namespace {

// The extent on one axis, from the fill flag, the input bits and the measured extent.
float IMarginsExtent(bool fill, float span, uint32_t input, uint32_t fixedBit, float given,
                     float measured) {
    // The three input bits of an axis must sit next to each other: fixedBit for an exact extent,
    // the next for an upper limit, the one after for a lower limit. Filling beats them all, then
    // the first bit found in that order wins. With given 100 and measured 140, fixed and upper
    // limit yield 100, while the lower limit yields 140.
    if (fill)
        return span;
    if (input & fixedBit)
        return given;
    if (input & (fixedBit << 1))
        return std::fmin(given, measured);
    if (input & (fixedBit << 2))
        return std::fmax(given, measured);
    // Without fill or input bits the given value is ignored and the measured extent stands.
    return measured;
}

} // namespace

// Several edges may be named at once, and each then moves by the full amount. With x from 0 to 10,
// an amount of 4 on left and right leaves 4 to 6.
void FrameMarginsShrink(float amount, uint32_t flags, Rect2f* margins) {
    ASSERT_MSG(margins, "margins");
    ASSERT_MSG(flags & FRAME_MARGINS_EDGE_FLAGS, "marginsFlags & EDGE_FLAGS");
    // fmin/fmax keep an edge at the opposite one even for a NaN amount.
    if (flags & FRAME_MARGINS_BOTTOM)
        margins->y0 = std::fmin(margins->y0 + amount, margins->y1);
    if (flags & FRAME_MARGINS_LEFT)
        margins->x0 = std::fmin(margins->x0 + amount, margins->x1);
    if (flags & FRAME_MARGINS_RIGHT)
        margins->x1 = std::fmax(margins->x1 - amount, margins->x0);
    if (flags & FRAME_MARGINS_TOP)
        margins->y1 = std::fmax(margins->y1 - amount, margins->y0);
}

// Adds the space really taken, not the amount asked for. With x from 0 to 10 and 15 taken from the
// left, x0 stops at 10 and only 10 is added to the occupied width.
void FrameMarginsConsume(float amount, uint32_t flags, Rect2f* margins, Coord2f* occupiedDims) {
    ASSERT_MSG(margins, "margins");
    ASSERT_MSG(occupiedDims, "occupiedDims");
    Rect2f old = *margins;
    FrameMarginsShrink(amount, flags, margins);
    occupiedDims->x += (margins->x0 - old.x0) + (old.x1 - margins->x1);
    occupiedDims->y += (margins->y0 - old.y0) + (old.y1 - margins->y1);
}

void FramePlaceInMargins(FrameId frameId, uint32_t flags, Rect2f* margins, FrameMarginsParams* params,
                         uint32_t apply) {
    uint32_t input = params ? params->inputMask : 0;
    bool fillWidth = flags & FRAME_MARGINS_FILL_WIDTH;
    bool fillHeight = flags & FRAME_MARGINS_FILL_HEIGHT;
    bool fixedWidth = fillWidth || (input & FRAME_MARGINS_WIDTH_FIXED);
    bool fixedHeight = fillHeight || (input & FRAME_MARGINS_HEIGHT_FIXED);
    // An axis is settled in advance when it is filled or given exactly. Measuring is skipped only
    // when both are settled, since one open axis still needs the frame's answer.
    bool measure = !(fixedWidth && fixedHeight);
    // Without measuring or applying the frame is not needed.
    if (measure || apply)
        ASSERT_MSG(frameId, "frameId");
    ASSERT_MSG(margins, "margins");
    ASSERT_MSG(MathRectIsValid(*margins), "MathRectIsValid(*margins)");
    ASSERT_MSG(input < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST,
               "params->inputMask < FrameMarginsParams::INPUT_ILLEGAL_BIT_FIRST");
    Rect2f& m = *margins;
    float givenWidth = params ? params->givenWidth : 0;
    float givenHeight = params ? params->givenHeight : 0;
    // Only an exact given extent replaces the free span here. An upper or lower limit does not
    // narrow what the frame is offered; it is applied afterwards to the measured result.
    Coord2f avail{input & FRAME_MARGINS_WIDTH_FIXED ? givenWidth : m.x1 - m.x0,
                  input & FRAME_MARGINS_HEIGHT_FIXED ? givenHeight : m.y1 - m.y0};
    Coord2f measured{0, 0};
    if (measure)
        measured = FrameMeasure(frameId, avail);
    float width = IMarginsExtent(fillWidth, m.x1 - m.x0, input, FRAME_MARGINS_WIDTH_FIXED, givenWidth,
                                 measured.x);
    float height = IMarginsExtent(fillHeight, m.y1 - m.y0, input, FRAME_MARGINS_HEIGHT_FIXED,
                                  givenHeight, measured.y);

    // When several flags are set, fill or left wins over right, and right over centre. Centring
    // splits the rest evenly: 40 wide in 0 to 100 starts at 30, and 140 wide starts at -20,
    // overhanging both sides alike.
    float x;
    if (flags & (FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_LEFT))
        x = m.x0;
    else if (flags & FRAME_MARGINS_RIGHT)
        x = m.x1 - width;
    else if (flags & FRAME_MARGINS_CENTER)
        x = m.x0 + ((m.x1 - m.x0) - width) * 0.5f;
    else
        ErrAssert("No horizontal placement flags were specified.", __FILE__, __LINE__);
    // With y pointing up, the bottom edge is y0, so a frame at the top starts its own height below
    // y1.
    float y;
    if (flags & (FRAME_MARGINS_FILL_HEIGHT | FRAME_MARGINS_BOTTOM))
        y = m.y0;
    else if (flags & FRAME_MARGINS_TOP)
        y = m.y1 - height;
    else if (flags & FRAME_MARGINS_CENTER)
        y = m.y0 + ((m.y1 - m.y0) - height) * 0.5f;
    else
        ErrAssert("No vertical placement flags were specified.", __FILE__, __LINE__);

    if (apply)
        FrameSetAnchoredRect(frameId, {x, y}, {width, height}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);

    // Consuming comes after the position is known, because the position is computed from the
    // margins changed here. A filled axis has nothing left, so both edges meet in the middle.
    // Otherwise the width leaves the left or right edge, and one of these flags is required by the
    // assert in FrameMarginsShrink.
    if (flags & FRAME_MARGINS_CONSUME_X) {
        if (fillWidth)
            m.x0 = m.x1 = (m.x0 + m.x1) * 0.5f;
        else
            FrameMarginsShrink(width, flags & (FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT), margins);
    }
    if (flags & FRAME_MARGINS_CONSUME_Y) {
        if (fillHeight)
            m.y0 = m.y1 = (m.y0 + m.y1) * 0.5f;
        else
            FrameMarginsShrink(height, flags & (FRAME_MARGINS_BOTTOM | FRAME_MARGINS_TOP), margins);
    }

    // The results are returned next to the inputs; the input mask and the given sizes stay as the
    // caller set them.
    if (params) {
        params->x = x;
        params->y = y;
        params->width = width;
        params->height = height;
    }
}

void FrameMarginsPlace(FrameId frameId, uint32_t flags, Rect2f* margins, FrameMarginsParams* params) {
    ASSERT_MSG(margins, "margins");
    FramePlaceInMargins(frameId, flags, margins, params, 1);
}

// A dry run of FrameMarginsPlace: the margins are consumed as usual but the frame is not moved.
void FrameMarginsMeasure(FrameId frameId, uint32_t flags, Rect2f* margins, Coord2f* occupiedDims,
                         FrameMarginsParams* params) {
    ASSERT_MSG(margins, "margins");
    ASSERT_MSG(occupiedDims, "occupiedDims");
    // The local copy provides somewhere to read the resulting size from when the caller passes no
    // params.
    FrameMarginsParams local = params ? *params : FrameMarginsParams{};
    FramePlaceInMargins(frameId, flags, margins, &local, 0);
    if (params)
        *params = local;
    // Frames that consume an axis stand one after another, so their extents add up; others
    // overlap, so the largest counts. Widths 30 and 50 occupy 80 when consuming and 50 when not.
    occupiedDims->x = flags & FRAME_MARGINS_CONSUME_X ? occupiedDims->x + local.width
                                                      : std::fmax(occupiedDims->x, local.width);
    occupiedDims->y = flags & FRAME_MARGINS_CONSUME_Y ? occupiedDims->y + local.height
                                                      : std::fmax(occupiedDims->y, local.height);
}

// Id 0 stands for the root, and each output pointer may be null. The position is measured from the
// lower left corner of the parent's client area. Without a parent it is (0, 0), and the screen
// size serves as the parent size.
void FrameGetClientGeometry(FrameId frameId, Coord2f* position, Coord2f* size, Coord2f* parentSize,
                            uint32_t* flags) {
    Frame* frame = frameId ? FrameFromId(frameId) : FrameGetRoot();
    Frame* parent = frame->relation.GetParent();
    const Rect2f& fr = frame->rect.m_frame;
    if (position) {
        if (parent)
            *position = {fr.x0 - parent->rect.m_client.x0, fr.y0 - parent->rect.m_client.y0};
        else
            *position = {0, 0};
    }
    if (size)
        *size = MathRectGetSize(fr);
    if (parentSize)
        *parentSize = parent ? MathRectGetSize(parent->rect.m_client) : FrameGetScreenSize();
    if (flags)
        *flags = frame->rect.m_position.flags;
}
