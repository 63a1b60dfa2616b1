// The camera swipe zone: an invisible control over the empty part of the game view that
// turns mouse presses into clicks and drags, per button. A press released before it moves
// 3 pixels or lasts 0.2 seconds is a click; otherwise it becomes a drag: a start, relative
// motion while it lasts, and an end. The game view makes it its HUD child
// "CameraSwipeZone" and steers the camera with the drags. Game thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t SWIPE_TRACKERS = 5;      // one per mouse button
constexpr float SWIPE_DRAG_DISTANCE_SQ = 9; // 3 pixels
constexpr float SWIPE_DRAG_SECONDS = 0.2f;

// Notifications to the parent, each with a SwipeZoneNotify.
enum : uint32_t {
    SWIPE_NOTIFY_DOWN = 6,  // the press point
    SWIPE_NOTIFY_CLICK = 7, // released while pressed: the press point
    SWIPE_NOTIFY_DRAG = 8,  // became a drag: the current point (moved) or the press point (held)
    SWIPE_NOTIFY_DELTA = 9, // motion while dragging: (dx, dy)
    SWIPE_NOTIFY_END = 10,  // released while dragging: the press point
};
struct SwipeZoneNotify {
    uint32_t button;
    Coord2f point;
};
static_assert(sizeof(SwipeZoneNotify) == 12);

enum : uint32_t {
    SWIPE_IDLE = 0,
    SWIPE_PRESSED = 1,
    SWIPE_DRAGGING = 2,
};
struct SwipeTracker {
    uint32_t button;
    Coord2f start, current;
    float seconds;
    uint32_t state;
};
void SwipeTrackerBegin(SwipeTracker* tracker, uint32_t button, const Coord2f& point);
// Whether the press just became a drag.
bool SwipeTrackerMove(SwipeTracker* tracker, const Coord2f& point);
bool SwipeTrackerTick(SwipeTracker* tracker, float seconds);
void SwipeTrackerReset(SwipeTracker* tracker);

int CameraSwipeZoneFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
