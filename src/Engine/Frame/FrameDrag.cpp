// Drag and drop between a source and the target under the pointer.
#include "Engine/Frame/FrameObject.h"

#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameMouseDrag.h"

#include <cstring>

namespace {

// Runs one drag at a time from a single static record. FrameDragBegin fills it, each mouse move
// picks the target under the pointer and asks whether it accepts, and a button event may drop on
// that target and then end the drag. The messages run handlers that may cancel the drag, begin
// another or destroy frames. Code after a send therefore re-reads the record, validates an id
// taken before the send, or compares a generation counter.
struct DragState {
    Frame* source;
    Frame* target;
    uint32_t button;
    uint32_t flags;
    uint32_t kind;
    const void* data;
    void* block; // owned copy of the data, when a size was given
    // The target's last answer, written through acceptOut; zero means refused.
    uint32_t accepted;
};
DragState s_drag;
// Bumped by each begin and each target change, so a change a handler makes wins.
uint32_t s_dragGen;
// Counts target changes alone, while s_dragGen counts begins.
uint32_t s_dragTargetGen;

// The position is converted into the receiver's own coordinates, so source and target each need a
// message built for them, even for the same event.
FrameDragMsg IDragMsg(Frame* receiver, const EventMouseMsg& e) {
    Coord2f p = FrameMouseFramePoint(receiver, e.x, e.y);
    FrameDragMsg msg{};
    msg.x = p.x;
    msg.y = p.y;
    msg.kind = s_drag.kind;
    msg.data = s_drag.data;
    msg.modifiers = e.modifiers;
    msg.doubleClick = e.doubleClick ? 1 : 0;
    return msg;
}

void IDragSendTarget(Frame* frame, uint32_t on) {
    FrameMsgSendToClasses(frame, FRAME_MSG_DRAG_TARGET, reinterpret_cast<const void*>(uintptr_t(on)), nullptr);
}

// The record names the new target before the old one is told, so a handler that looks sees the new
// state. A frame being torn down counts as no target.
void IDragSetTarget(Frame* next) {
    if (next && next->tearingDown)
        next = nullptr;
    Frame* old = s_drag.target;
    FrameId nextId = next ? next->msg.m_id : 0;
    uint32_t gen = ++s_dragTargetGen;
    s_drag.target = next;
    if (old) {
        FrameId oldId = old->msg.m_id;
        old->state.Set(old, 0, FRAME_STATE_DRAG_TARGET);
        if (CFrameMsg::Validate(oldId))
            IDragSendTarget(old, 0);
        // A nested change made by the old target's handler raises the counter: if this call took 5
        // and the counter is now 6, the nested choice stands and this call stops.
        if (gen != s_dragTargetGen || (next && !CFrameMsg::Validate(nextId)))
            return;
    }
    if (next) {
        next->state.Set(next, FRAME_STATE_DRAG_TARGET, 0);
        if (CFrameMsg::Validate(nextId))
            IDragSendTarget(next, 1);
    }
}

// The target's answer to DRAG_OVER (or DROP); false when it died.
bool IDragAsk(Frame* target, uint32_t msgId, const EventMouseMsg& e) {
    FrameId id = target->msg.m_id;
    FrameDragMsg msg = IDragMsg(target, e);
    // The answer lands straight in the record. Callers zero it before DRAG_OVER, so a target that
    // stays silent has refused.
    msg.acceptOut = &s_drag.accepted;
    FrameMsgSendToClasses(target, msgId, &msg, nullptr);
    return CFrameMsg::Validate(id);
}

// The source is cleared before the message goes out, so an end requested from inside the handler
// returns at once and a new drag can begin there.
void IDragEnd() {
    Frame* source = s_drag.source;
    if (!source)
        return;
    uint32_t gen = s_dragGen;
    // The message may point into this block, so it is freed after the handler returns. The local
    // copy keeps a new drag's block from being freed instead.
    void* block = s_drag.block;
    FrameDragMsg msg = IDragMsg(source, FrameMouseGetLastMove());
    msg.accepted = int32_t(s_drag.accepted);
    s_drag.source = nullptr;
    s_drag.block = nullptr;
    FrameMsgSendToClasses(source, FRAME_MSG_DRAG_END, &msg, nullptr);
    MemFree(block);
    // A handler of the end began a new drag, which owns the target now.
    if (gen != s_dragGen)
        return;
    s_drag.data = nullptr;
    FrameCursorCloseDragFrame();
    // The counter is compared again after the close, so a drag begun meanwhile keeps its target.
    if (gen == s_dragGen && s_drag.target)
        IDragSetTarget(nullptr);
    FrameMouseMarkHoverDirty();
}

} // namespace

bool FrameMouseDragIsActive() {
    return s_drag.source != nullptr;
}

void FrameMouseDragMove(const EventMouseMsg& e) {
    uint32_t r;
    Frame* t = FrameMouseHitTest(e, FRAME_MOUSE_MASK_DROP, &r);
    FrameId tId = t ? t->msg.m_id : 0;
    FrameTipSetActive(t);
    if (t && (!CFrameMsg::Validate(tId) || !FrameMouseIsEnabled(t)))
        t = nullptr;
    // Checked after the hit test and the tip change, so a drag that ended during them sends
    // nothing.
    if (!s_drag.source)
        return;
    if (t != s_drag.target)
        IDragSetTarget(t);
    // With no target, the source is told 0 rather than the previous target's answer.
    s_drag.accepted = 0;
    if (s_drag.target)
        IDragAsk(s_drag.target, FRAME_MSG_DRAG_OVER, e);
    if (Frame* source = s_drag.source) {
        FrameDragMsg msg = IDragMsg(source, e);
        msg.accepted = int32_t(s_drag.accepted);
        FrameMsgSendToClasses(source, FRAME_MSG_DRAG_MOVE, &msg, nullptr);
    }
}

bool FrameMouseDragCheckDrop(const EventMouseMsg& e, bool press) {
    uint32_t bit = 1u << s_drag.button;
    // Without the flag, a non-press event ends the drag once the button is no longer held; button
    // 1 is tested with mask 2. With the flag, a press of that same button ends it.
    bool ends = s_drag.flags & FRAME_DRAG_DROP_ON_PRESS ? press && uint32_t(e.button) == s_drag.button
                                                        : !press && !(e.buttons & bit);
    if (!ends)
        return false;
    uint32_t gen = s_dragGen;
    s_drag.accepted = 0;
    if (Frame* target = s_drag.target) {
        // The target is asked once more at the final position. The drop follows only if it lives,
        // accepts, and is still the target of the same drag.
        if (IDragAsk(target, FRAME_MSG_DRAG_OVER, e) && s_drag.accepted && gen == s_dragGen &&
            s_drag.target == target)
            IDragAsk(target, FRAME_MSG_DRAG_DROP, e);
    }
    if (gen == s_dragGen)
        IDragEnd();
    return true;
}

// Takes both roles away from a frame. False means that a handler destroyed the frame, so the
// caller must not touch it again.
bool FrameMouseDragRelease(Frame* frame) {
    FrameId id = frame->msg.m_id;
    if (frame == s_drag.source) {
        s_drag.accepted = 0;
        IDragEnd();
        if (!CFrameMsg::Validate(id))
            return false;
    }
    if (frame == s_drag.target) {
        IDragSetTarget(nullptr);
        if (!CFrameMsg::Validate(id))
            return false;
    }
    return true;
}

void FrameMouseDragAssertNoRole(const CFrameMouse* part) {
    ASSERT_MSG(!s_drag.source || &s_drag.source->mouse != part, "Frame::FromMouse(this) != s_dragSource");
    ASSERT_MSG(!s_drag.target || &s_drag.target->mouse != part, "Frame::FromMouse(this) != s_dragTarget");
}

// With bytes set, the data is copied and owned here. With bytes 0 the pointer is only borrowed and
// must stay valid until the drag ends.
void FrameDragBegin(FrameId sourceFrameId, uint32_t button, uint32_t flags, uint32_t kind,
                    const void* data, uint32_t bytes) {
    ASSERT_MSG(sourceFrameId, "sourceFrameId");
    ASSERT_MSG(button < FRAME_MOUSE_BUTTONS, "button < BUTTONS");
    ASSERT_MSG(!bytes || data, "!bytes || data");
    Frame* source = CFrameMsg::Validate(sourceFrameId) ? FrameFromId(sourceFrameId) : nullptr;
    ASSERT_MSG(source, "sourceFrame");
    // Its mouse part is released already: it could never end the drag.
    if (source->tearingDown)
        return;
    // A handler of the end may begin a drag of its own: this one still wins.
    while (s_drag.source) {
        s_drag.accepted = 0;
        IDragEnd();
        if (!CFrameMsg::Validate(sourceFrameId))
            return;
    }
    ++s_dragGen;
    s_drag.button = button;
    s_drag.flags = flags;
    s_drag.kind = kind;
    s_drag.accepted = uint32_t(-1);
    if (bytes) {
        s_drag.block = MemAlloc(bytes);
        std::memcpy(s_drag.block, data, bytes);
        s_drag.data = s_drag.block;
    } else {
        s_drag.data = data;
    }
    // Set after the other fields, because a non-null source is what marks the drag as running.
    s_drag.source = source;
    if (FrameMouseGetFocus() != source) {
        FrameMouseSetFocus(source);
        // The focus change may have ended or replaced this drag.
        if (s_drag.source != source)
            return;
    }
    // Replays the last move, so the new drag need not wait for the pointer to move.
    EventMouseMsg last = FrameMouseGetLastMove();
    FrameMouseProcessMove(last);
}

// The source sees a refused end and no drop is sent. With no drag running, IDragEnd returns at
// once.
void FrameDragCancel() {
    s_drag.accepted = 0;
    IDragEnd();
}

Frame* FrameMouseGetDragTarget() {
    return s_drag.target;
}
