// Frame queues: placement containers whose children are messages that must not show at
// the same time. Every child is queued with an arrival number; among all queues only one
// child, the active one, is shown, and the highest-priority queue with waiting children
// is served first. Game thread only.
#pragma once

#include "Kv/Ui/UiPlacementContainer.h"

#include <cstdint>

enum : uint32_t {
    UI_FRAME_QUEUE_MSG_CLEAR = 74,
    UI_FRAME_QUEUE_MSG_REMOVE = 75,   // parameter: child code as a word
    UI_FRAME_QUEUE_MSG_ADD = 76,      // parameter: const UiPlacementItem*; result: FrameId
    UI_FRAME_QUEUE_MSG_GET_ITEM = 78, // parameter: child code as a word; result: FrameId
};
// Class messages the queue sends its children.
enum : uint32_t {
    UI_FRAME_QUEUE_ITEM_ACTIVATE = 71,
    UI_FRAME_QUEUE_ITEM_QUERY_HIDE = 72, // result: uint32_t, preset 1; 0 stays visible
    UI_FRAME_QUEUE_ITEM_WAITING = 73,
};
// Notifications a child sends its queue (3, done, is the frame system's own notice
// that the child is being destroyed).
enum : uint32_t {
    UI_FRAME_QUEUE_NOTIFY_DONE = 3,
    UI_FRAME_QUEUE_NOTIFY_DISMISS = 6,
    UI_FRAME_QUEUE_NOTIFY_RELEASE = 7,
    UI_FRAME_QUEUE_NOTIFY_HIDE = 8,
    UI_FRAME_QUEUE_NOTIFY_QUEUE_AGAIN = 9,
    UI_FRAME_QUEUE_NOTIFY_QUERY_ACTIVE = 10,    // result: uint32_t
    UI_FRAME_QUEUE_NOTIFY_QUERY_FOLLOWERS = 11, // result: uint32_t
};
// Data 1 when a queued child is shown, 0 when one is hidden.
constexpr uint32_t UI_MSG_QUEUED_FRAME_VISIBLE = 0x1000009A;
// A queue of this style destroys itself when its last child is done.
constexpr uint32_t UI_FRAME_QUEUE_STYLE_AUTO_DESTROY = 0x1000;
// A child's user data while it is not queued.
constexpr uintptr_t UI_FRAME_QUEUE_NOT_QUEUED = 0xFFFFFFFF;

// The create parameter points to the u32 priority.
int UiFrameQueueFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The one shown queued child of all queues (0: none).
FrameId UiFrameQueueGetActive();
// Test seam: the last arrival number given.
void UiFrameQueueTestSetCounter(uint32_t counter);
