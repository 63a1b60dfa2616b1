/*
 * Decides which one of many competing message frames is on screen. The create message files each
 * queue in a shared list sorted by priority, and the add message makes a child, hides it and
 * writes an arrival number into its user data. If no child holds the turn, the new one takes it at
 * once; otherwise it waits until a notification or a remove message gives the turn up and the next
 * child is chosen. The list, the turn and the counter are shared by all queues, so a child leaving
 * one queue can bring up a child of another.
 */
#include "Kv/Ui/UiFrameQueue.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"

namespace {

struct UiFrameQueueEntry {
    FrameId queue;
    uint32_t key; // ~priority: higher priorities first
};

// Sorted by ascending key, with equal keys side by side; IUiFrameQueueActivateNext relies on both
// to stop at the end of a priority group.
TArray<UiFrameQueueEntry> s_frameQueues;
// The child that holds the turn, or 0. After a hide notification it can be invisible and still
// hold the turn.
FrameId s_activeFrame;
uint32_t s_queueCounter;

uint32_t IUiFrameQueueArrival(FrameId child) {
    return uint32_t(FrameGetUserData(child));
}

// Any value but the marker counts as queued, 0 included, so a new child stays out of the queue
// only if its user data is the marker once it has been created.
bool IUiFrameQueueIsQueued(FrameId child) {
    return FrameGetUserData(child) != UI_FRAME_QUEUE_NOT_QUEUED;
}

// The marker is skipped when the counter wraps: after 0xFFFFFFFE the next number is 0, since
// 0xFFFFFFFF would read as not queued.
uint32_t IUiFrameQueueNextArrival() {
    if (++s_queueCounter == UI_FRAME_QUEUE_NOT_QUEUED)
        ++s_queueCounter;
    return s_queueCounter;
}

void IUiFrameQueueBroadcastVisible(uintptr_t visible) {
    FrameBroadcast(UI_MSG_QUEUED_FRAME_VISIBLE, reinterpret_cast<const void*>(visible), nullptr);
}

void IUiFrameQueueActivate(FrameId queue, FrameId child) {
    // Stored before any message goes out, so a child that asks during its activation whether it is
    // active is told yes.
    s_activeFrame = child;
    FrameShow(child, 1);
    FrameSendMessage(child, UI_FRAME_QUEUE_ITEM_ACTIVATE, nullptr, nullptr);
    IUiFrameQueueBroadcastVisible(1);
    FrameInvalidateSize(queue);
    FrameInvalidateLayout(queue, 1);
}

// Only the highest priority with waiting children competes, by arrival number.
void IUiFrameQueueActivateNext() {
    FrameId winner = 0, winnerQueue = 0;
    uint32_t best = 0;
    for (uint32_t i = 0; i < s_frameQueues.Count(); ++i) {
        const UiFrameQueueEntry& entry = s_frameQueues[i];
        // A change of key after a winner was found means that the rest have lower priority. Queues
        // of the same key are still compared.
        if (winner && i && entry.key != s_frameQueues[i - 1].key)
            break;
        for (FrameId child = FrameGetRelative(entry.queue, FRAME_RELATION_FIRST, 0); child;
             child = FrameGetRelative(entry.queue, FRAME_RELATION_NEXT, child)) {
            if (!IUiFrameQueueIsQueued(child))
                continue;
            if (!winner || IUiFrameQueueArrival(child) < best) {
                winner = child;
                winnerQueue = entry.queue;
                best = IUiFrameQueueArrival(child);
            }
            // The child order within a queue is taken as its arrival order, so the first queued
            // child stands for the whole queue.
            break;
        }
    }
    if (winner)
        IUiFrameQueueActivate(winnerQueue, winner);
}

// Out of the queue, to the end of the child order.
void IUiFrameQueueDequeue(FrameId child) {
    FrameSetUserData(child, UI_FRAME_QUEUE_NOT_QUEUED);
    FrameReorder(child, FRAME_REORDER_BEFORE, 0);
}

void IUiFrameQueueHide(FrameId child) {
    FrameShow(child, 0);
    IUiFrameQueueBroadcastVisible(0);
}

void IUiFrameQueueLeft(FrameId child) {
    if (child != s_activeFrame)
        return;
    // Cleared before the choice, so that 0 remains when no child is waiting.
    s_activeFrame = 0;
    IUiFrameQueueActivateNext();
}

void IUiFrameQueueAdd(FrameId queue, const UiPlacementItem* item, void* result) {
    FrameId child = 0;
    FrameSendMessage(queue, UI_PLACEMENT_MSG_CREATE_ITEM, item, &child);
    if (result)
        *static_cast<FrameId*>(result) = child;
    if (!child || !FrameIsValid(child))
        return;
    FrameShow(child, 0);
    if (!IUiFrameQueueIsQueued(child))
        return;
    FrameSetUserData(child, IUiFrameQueueNextArrival());
    // With the turn free the child shows at once. Otherwise the holder hears that another is
    // waiting, but only if it belongs to this same queue.
    if (!s_activeFrame)
        IUiFrameQueueActivate(queue, child);
    else if (FrameGetParent(s_activeFrame) == queue)
        FrameSendMessage(s_activeFrame, UI_FRAME_QUEUE_ITEM_WAITING, nullptr, nullptr);
}

void IUiFrameQueueRemove(FrameId queue, int32_t code) {
    FrameId child = FrameGetChild(queue, code);
    if (!child)
        return;
    // A child that is not visible is destroyed outright. A visible one keeps its frame and only
    // loses its place, and one that has already left the queue is not touched.
    if (!FrameIsShown(child)) {
        FrameDestroy(child);
        return;
    }
    if (!IUiFrameQueueIsQueued(child))
        return;
    uint32_t hide = 1;
    FrameSendMessage(child, UI_FRAME_QUEUE_ITEM_QUERY_HIDE, nullptr, &hide);
    IUiFrameQueueDequeue(child);
    if (hide)
        IUiFrameQueueHide(child);
    IUiFrameQueueLeft(child);
}

bool IUiFrameQueueHasFollowers(FrameId queue, FrameId child) {
    for (FrameId next = FrameGetRelative(queue, FRAME_RELATION_NEXT, child); next;
         next = FrameGetRelative(queue, FRAME_RELATION_NEXT, next)) {
        if (IUiFrameQueueIsQueued(next))
            return true;
    }
    return false;
}

bool IUiFrameQueueOnlyChild(FrameId queue, FrameId child) {
    return FrameGetRelative(queue, FRAME_RELATION_FIRST, 0) == child &&
           FrameGetRelative(queue, FRAME_RELATION_LAST, 0) == child;
}

void IUiFrameQueueNotify(const FrameMsgHdr* hdr, const FrameNotifyMsg& msg) {
    FrameId queue = hdr->frameId;
    FrameId child = msg.frameId;
    switch (msg.notifyId) {
    case UI_FRAME_QUEUE_NOTIFY_DONE:
    case UI_FRAME_QUEUE_NOTIFY_DISMISS:
        IUiFrameQueueDequeue(child);
        IUiFrameQueueHide(child);
        IUiFrameQueueLeft(child);
        // Passing the turn on runs other frames' code, so the queue is tested for validity before
        // it is used again. The ending child is still in the child list, so it must be both first
        // and last for the queue to go.
        if (msg.notifyId == UI_FRAME_QUEUE_NOTIFY_DONE &&
            (hdr->style & UI_FRAME_QUEUE_STYLE_AUTO_DESTROY) && FrameIsValid(queue) &&
            IUiFrameQueueOnlyChild(queue, child))
            FrameDestroy(queue);
        break;
    // A released child stays on screen while the next one gets the turn.
    case UI_FRAME_QUEUE_NOTIFY_RELEASE:
        IUiFrameQueueDequeue(child);
        IUiFrameQueueLeft(child);
        break;
    // Hiding alone gives up neither the place nor the turn, so no other child comes up.
    case UI_FRAME_QUEUE_NOTIFY_HIDE:
        IUiFrameQueueHide(child);
        break;
    case UI_FRAME_QUEUE_NOTIFY_QUEUE_AGAIN:
        if (child == s_activeFrame || IUiFrameQueueIsQueued(child))
            break;
        FrameSetUserData(child, IUiFrameQueueNextArrival());
        FrameReorder(child, FRAME_REORDER_BEFORE, 0);
        if (!s_activeFrame)
            IUiFrameQueueActivateNext();
        break;
    case UI_FRAME_QUEUE_NOTIFY_QUERY_ACTIVE:
        ASSERT_MSG(msg.result, "isActive");
        *static_cast<uint32_t*>(msg.result) = child == s_activeFrame;
        break;
    case UI_FRAME_QUEUE_NOTIFY_QUERY_FOLLOWERS:
        ASSERT_MSG(msg.result, "isSiblingEnqueued");
        *static_cast<uint32_t*>(msg.result) = IUiFrameQueueHasFollowers(queue, child);
        break;
    default:
        break;
    }
}

} // namespace

int UiFrameQueueFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = UiPlacementContainerFrameProc;
        break;
    case FRAME_MSG_CREATE: {
        const void* createParam = *static_cast<const void* const*>(param);
        ASSERT_MSG(createParam, "msg.createParam");
        // With no queue left no arrival number is in use, so counting can start again.
        if (!s_frameQueues.Count())
            s_queueCounter = 0;
        // Inverting makes an ascending sort put the highest priority first: 5 gives 0xFFFFFFFA and
        // 1 gives 0xFFFFFFFE.
        uint32_t key = ~*static_cast<const uint32_t*>(createParam);
        uint32_t at = 0;
        while (at < s_frameQueues.Count() && s_frameQueues[at].key < key)
            ++at;
        // This entry only makes room at the end; the shift below then frees the slot before any
        // queue of equal key.
        s_frameQueues.Add({id, key});
        for (uint32_t i = s_frameQueues.Count() - 1; i > at; --i)
            s_frameQueues[i] = s_frameQueues[i - 1];
        s_frameQueues[at] = {id, key};
        FrameSetMouseInputMask(id, 0, ~0u);
        break;
    }
    case FRAME_MSG_DESTROY: {
        uint32_t at = 0;
        while (at < s_frameQueues.Count() && s_frameQueues[at].queue != id)
            ++at;
        ASSERT_MSG(at < s_frameQueues.Count(), "ptr != term");
        // Closing the gap by shifting keeps the sort order, which moving the last entry into it
        // would break.
        for (uint32_t i = at + 1; i < s_frameQueues.Count(); ++i)
            s_frameQueues[i - 1] = s_frameQueues[i];
        s_frameQueues.SetCount(s_frameQueues.Count() - 1);
        break;
    }
    case FRAME_MSG_NOTIFY:
        IUiFrameQueueNotify(hdr, *static_cast<const FrameNotifyMsg*>(param));
        // A done notice may have destroyed this queue, and a dead id must not go on to
        // FrameDefProc.
        if (!FrameIsValid(id))
            return 0;
        break;
    case UI_FRAME_QUEUE_MSG_CLEAR:
        FrameDestroyChildren(id);
        return 0;
    case UI_FRAME_QUEUE_MSG_REMOVE:
        IUiFrameQueueRemove(id, int32_t(reinterpret_cast<intptr_t>(param)));
        return 0;
    case UI_FRAME_QUEUE_MSG_ADD:
        IUiFrameQueueAdd(id, static_cast<const UiPlacementItem*>(param), result);
        return 0;
    case UI_FRAME_QUEUE_MSG_GET_ITEM:
        ASSERT_MSG(result, "childFrame");
        *static_cast<FrameId*>(result) =
            FrameGetChild(id, int32_t(reinterpret_cast<intptr_t>(param)));
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

FrameId UiFrameQueueGetActive() {
    return s_activeFrame;
}

void UiFrameQueueTestSetCounter(uint32_t counter) {
    s_queueCounter = counter;
}
