// Mouse input: hit testing through the draw list, the mouse and non-client focuses,
// capture by held buttons, the wheel, the ephemeral frame and the hover recompute.
// Every role is a frame pointer that the frame's release clears, so a handler that
// destroys a frame leaves no dangling role behind; ids are re-checked after each send.
#include "Engine/Frame/FrameObject.h"

#include "Base/Rtl/Mem.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameMouseDrag.h"

#include <cmath>
#include <limits>
#include <new>

namespace {

// Nodes of the pressed buttons in press order. Each node is also in the m_dispatchList of the
// frame that got the press, so a release can be found by button here and by frame there.
TList<FrameMouseButtonNode> s_mousePressed(LinkOffset<FrameMouseButtonNode>(&FrameMouseButtonNode::m_pressLink));
// The frame under the mouse when its client area is hit. It carries FRAME_STATE_HOVER and receives
// moves and presses.
Frame* s_mouseFocus;
// The enabled frame that was hit in whatever part, so it may be the same as the mouse focus or be
// set while that is null.
Frame* s_mouseNonClient;
Frame* s_mouseEphemeral;
// Bumped by every focus change, so a change made by a handler of the previous one wins.
uint32_t s_mouseFocusGen;
// Replayed when the hover is recomputed, and the source of the position for releases made up by
// CFrameMouse::Release.
EventMouseMsg s_mouseLastMove;
bool s_mouseLastMoveSet;
// Asks FrameMouseUpdateHover to run the last move again, because frames may have changed under a
// mouse that stands still.
bool s_mouseHoverDirty;
bool s_mouseHoverFrozen;

constexpr uint32_t MOUSE_KEY_BASE = 107;

// Until a first move arrives the mouse counts as infinitely far out. FrameMouseOutside recognises
// that, so a recompute hits no frame.
const EventMouseMsg& IMouseLastMove() {
    if (!s_mouseLastMoveSet) {
        const float outside = std::numeric_limits<float>::infinity();
        s_mouseLastMove = {int32_t(EVENT_MOUSE_NO_BUTTON), 0, outside, outside, 0, 0};
        s_mouseLastMoveSet = true;
    }
    return s_mouseLastMove;
}

// Buttons 0, 1 and 2 give 1, 2 and 4. Any other gives 0, a mask that every frame would satisfy in
// the hit test, so callers filter the button first.
uint32_t IMouseButtonMask(int32_t button) {
    return button >= 0 && button < 3 ? 1u << button : 0;
}

// A frame counts as inside itself; a null frame is inside nothing.
bool IMouseInside(Frame* frame, Frame* ancestor) {
    for (; frame; frame = frame->relation.GetParent()) {
        if (frame == ancestor)
            return true;
    }
    return false;
}

// Nodes are built with placement new in MemAlloc memory, so they are taken down in the same two
// steps. The destructor has to unlink the node from both lists: CFrameMouse::Release loops until
// its list is empty.
void IMouseFreeNode(FrameMouseButtonNode* node) {
    node->~FrameMouseButtonNode();
    MemFree(node);
}

} // namespace

bool FrameMouseIsEnabled(Frame* frame) {
    return FrameIsEnabledWithParents(frame->msg.m_id);
}

bool FrameMouseOutside(const EventMouseMsg& e) {
    // NaN from a damaged record counts as outside too.
    return !(std::fabs(e.x) <= std::numeric_limits<float>::max()) ||
           !(std::fabs(e.y) <= std::numeric_limits<float>::max());
}

Coord2f FrameMouseFramePoint(Frame* frame, float x, float y) {
    Coord2f screen = FrameGetScreenSize();
    const Rect2f& client = frame->rect.m_client;
    // Event coordinates are fractions of the screen. At x 0.25 on a screen 800 wide and a client
    // area from 100 to 300, the point is 100. In normalized style that becomes 0, the middle of
    // the range from -1 to 1; an empty axis yields 0 as well.
    Coord2f p{x * screen.x - client.x0, y * screen.y - client.y0};
    if (frame->style & FRAME_STYLE_NORMALIZED_MOUSE) {
        float w = client.x1 - client.x0, h = client.y1 - client.y0;
        p.x = w > 0 ? p.x / w * 2 - 1 : 0;
        p.y = h > 0 ? p.y / h * 2 - 1 : 0;
    }
    return p;
}

// Asks the frames from the last drawn to the first, so the topmost one answers first. The result
// is the hit code of the returned frame, or 0 when null is returned.
Frame* FrameMouseHitTest(const EventMouseMsg& e, uint32_t mask, uint32_t* result) {
    *result = 0;
    if (FrameMouseOutside(e))
        return nullptr;
    Coord2f screen = FrameGetScreenSize();
    Coord2f point{e.x * screen.x, e.y * screen.y};
    // Hit-test handlers may change the tree, and with it the draw list.
    uint32_t count;
    Frame* const* list = FrameCacheGetDrawList(&count);
    TArray<FrameId> ids(count);
    for (uint32_t i = 0; i < count; ++i)
        ids.Add(list[i]->msg.m_id);
    for (uint32_t i = count; i--;) {
        if (!CFrameMsg::Validate(ids[i]))
            continue;
        Frame* frame = FrameFromId(ids[i]);
        // Read before the hit test, whose handler may destroy the frame. A modal frame blocks what
        // lies below it even if it does not take this kind of input or is not hit itself.
        bool modal = frame->style & FRAME_STYLE_MODAL;
        // A frame on its way out takes no new role.
        if ((frame->mouse.m_mask & mask) == mask && !frame->state.Test(FRAME_STATE_DESTROYING)) {
            uint32_t r = FrameRectHitTest(frame, point);
            // A frame that died in its own hit test is not returned, and the search goes on below
            // it.
            if (r && CFrameMsg::Validate(ids[i])) {
                *result = r;
                return frame;
            }
        }
        // Nothing drawn below a modal frame can be hit.
        if (modal)
            break;
    }
    return nullptr;
}

// Sends one mouse message to a frame and keeps its record of held buttons. False means that a
// handler destroyed the frame, so the caller must not touch the pointer again.
bool FrameMouseDeliver(Frame* frame, uint32_t msgId, const EventMouseMsg& e, bool under) {
    FrameId frameId = frame->msg.m_id;
    CFrameMouse& part = frame->mouse;
    uint32_t bit = e.button >= 0 && e.button < int32_t(FRAME_MOUSE_BUTTONS) ? 1u << e.button : 0;
    if (msgId == FRAME_MSG_MOUSE_DOWN) {
        // The press is recorded before it is sent. If the handler disables the frame, Release
        // already finds the node and can deliver the matching release.
        auto* node = new (MemAlloc(sizeof(FrameMouseButtonNode))) FrameMouseButtonNode{uint32_t(e.button), frame, {}, {}};
        s_mousePressed.LinkTail(node);
        part.m_dispatchList.LinkTail(node);
        part.m_buttonState |= bit;
    } else if (msgId == FRAME_MSG_MOUSE_UP) {
        // A release needs a recorded press, so callers test the bit first. It is cleared before
        // the message is built, which therefore shows the buttons still held.
        ASSERT_MSG(part.m_buttonState & bit, "m_buttonState & (1 << evt.button)");
        part.m_buttonState &= ~bit;
    }
    FrameMouseMsg msg{e.button, e.doubleClick ? 1u : 0u, e.x, e.y, under ? 1u : 0u, part.m_buttonState, e.modifiers};
    // A delta is a distance, not a point, so no client origin is subtracted. FrameOnMouseDelta has
    // already scaled it to screen units.
    if (msgId != FRAME_MSG_MOUSE_DELTA) {
        Coord2f p = FrameMouseFramePoint(frame, e.x, e.y);
        msg.x = p.x;
        msg.y = p.y;
    }
    uint32_t result = 0;
    FrameMsgSendToClasses(frame, msgId, &msg, &result);
    if (!CFrameMsg::Validate(frameId))
        return false;
    if (msgId == FRAME_MSG_MOUSE_DOWN) {
        FrameMsgNotify(frame, FRAME_NOTIFY_MOUSE_DOWN, &msg, &result);
        if (!CFrameMsg::Validate(frameId))
            return false;
    }
    return true;
}

namespace {

// Frames holding a button of `buttons`, once each, in the press order of their first
// such button.
void IMouseSendToHolders(uint32_t msgId, const EventMouseMsg& e, Frame* under) {
    // Ids are collected before anything is sent, because handlers may press, release or destroy
    // and so change the list. With button 0 pressed on A, 1 on B and 2 on A, the order is A, B.
    TArray<FrameId> holders;
    for (FrameMouseButtonNode* node = s_mousePressed.Head(); node; node = s_mousePressed.Next(node)) {
        // The first test keeps the shift below 32 bits. The second leaves out nodes whose button
        // the event no longer reports as held.
        if (node->button >= 32 || !(e.buttons & (1u << node->button)))
            continue;
        FrameId id = node->frame->msg.m_id;
        bool seen = false;
        for (FrameId held : holders)
            seen = seen || held == id;
        if (!seen)
            holders.Add(id);
    }
    // Taken before the first send, since a handler may destroy the frame under the mouse.
    FrameId underId = under ? under->msg.m_id : 0;
    for (FrameId id : holders) {
        if (CFrameMsg::Validate(id))
            FrameMouseDeliver(FrameFromId(id), msgId, e, id == underId);
    }
}

void IMouseSendHover(Frame* frame, uint32_t on) {
    // The flag travels in the payload pointer itself; it does not point to anything.
    FrameMsgSendToClasses(frame, FRAME_MSG_HOVER, reinterpret_cast<const void*>(uintptr_t(on)), nullptr);
}

} // namespace

void FrameMouseSetFocus(Frame* next) {
    if (next && next->tearingDown)
        next = nullptr;
    if (next == s_mouseFocus)
        return;
    Frame* old = s_mouseFocus;
    FrameId oldId = old ? old->msg.m_id : 0;
    FrameId nextId = next ? next->msg.m_id : 0;
    // The new focus is stored before anyone is told, so handlers already see it. A handler that
    // changes the focus again raises the counter, and this outer call then stops and leaves the
    // remaining messages to the inner one.
    uint32_t gen = ++s_mouseFocusGen;
    s_mouseFocus = next;
    if (old) {
        old->state.Set(old, 0, FRAME_STATE_HOVER);
        // The state change just above can run handlers too, so the old frame is checked again
        // before it is sent the hover message.
        if (CFrameMsg::Validate(oldId))
            IMouseSendHover(old, 0);
        if (gen != s_mouseFocusGen || (next && !CFrameMsg::Validate(nextId)))
            return;
    }
    if (next) {
        next->state.Set(next, FRAME_STATE_HOVER, 0);
        if (CFrameMsg::Validate(nextId))
            IMouseSendHover(next, 1);
        if (gen != s_mouseFocusGen)
            return;
    }
    // An old frame that died on the way is reported as 0, so receivers are not given a dead id.
    FrameHoverChangedMsg changed{s_mouseFocus ? s_mouseFocus->msg.m_id : 0,
                                 CFrameMsg::Validate(oldId) ? oldId : 0};
    FrameMsgBroadcast(FRAME_MSG_HOVER_CHANGED, &changed, nullptr);
    // Uses the current focus rather than next, because the broadcast may have moved it.
    FrameCursorActivate(s_mouseFocus);
}

void FrameMouseSetNonClientFocus(Frame* next) {
    if (next && next->tearingDown)
        next = nullptr;
    if (next == s_mouseNonClient)
        return;
    Frame* old = s_mouseNonClient;
    s_mouseNonClient = next;
    // Leaving may run handlers that choose another frame, so the new one is entered only if it
    // still holds the role.
    if (old)
        FrameNonClientOnLeave(old);
    if (next && s_mouseNonClient == next)
        FrameNonClientOnEnter(next);
}

namespace {

void IMouseActivatePopupOf(Frame* frame) {
    // Starts with the frame itself and stops at the nearest one that is a popup; popups further
    // out are not activated.
    for (Frame* f = frame; f; f = f->relation.GetParent()) {
        if (f->relation.m_popup) {
            FrameActivatePopup(f->msg.m_id);
            return;
        }
    }
}

// Every mouse event leaves gamepad mode, but a damaged record (another size) is
// ignored whole. `e` is null for an event that carries no record.
bool IMouseBegin(const EventInfo* info, const void* payload, EventMouseMsg* e) {
    if (e) {
        if (info->bytes != sizeof(*e) || !payload)
            return false;
        MemCopy(e, payload, sizeof(*e));
    }
    FrameSetGamepadMode(false);
    return true;
}

// A press or release that the frames take: buttons 0 to 2. The extra buttons become
// keys at the key focus; buttons outside 0..4 are ignored.
bool IMouseBeginButton(const EventInfo* info, const void* payload, EventMouseMsg* e, bool down) {
    if (!IMouseBegin(info, payload, e) || e->button < 0 ||
        e->button >= int32_t(FRAME_MOUSE_BUTTONS))
        return false;
    if (e->button < 3)
        return true;
    // Button 3 becomes key 110 and button 4 key 111. The event ends there, so the frames do not
    // see these as mouse buttons.
    uint32_t key = MOUSE_KEY_BASE + uint32_t(e->button);
    if (down)
        CFrameKey::RouteKeyDown(key, 0, e->modifiers);
    else
        CFrameKey::RouteKeyUp(key, 0, e->modifiers);
    return false;
}

} // namespace

// Works for real moves and for the replay by FrameMouseUpdateHover. An active drag takes the move
// whole. Otherwise, with no button held, both focuses follow the mouse; with one held, the move
// goes to the frames that got the presses and the focuses stay.
void FrameMouseProcessMove(const EventMouseMsg& e) {
    // Cleared first, so a change made by a handler during this move marks the hover dirty again
    // and is not lost.
    s_mouseHoverDirty = false;
    if (FrameMouseDragIsActive()) {
        FrameMouseDragMove(e);
        return;
    }
    if (s_mouseHoverFrozen)
        return;
    uint32_t r;
    Frame* f = FrameMouseHitTest(e, FRAME_MOUSE_MASK_MOVE, &r);
    FrameId fId = f ? f->msg.m_id : 0;
    // The tip is told about disabled frames too, which is why the enabled test comes afterwards.
    // The id is checked again as well, in case the frame is gone by then.
    FrameTipSetActive(f);
    if (f && (!CFrameMsg::Validate(fId) || !FrameMouseIsEnabled(f)))
        f = nullptr;
    if (!(e.buttons & ((1u << FRAME_MOUSE_BUTTONS) - 1))) {
        FrameMouseSetNonClientFocus(f);
        if (f && !CFrameMsg::Validate(fId))
            f = nullptr;
        // Hit code 1 is the client area, and only there does a frame gain the mouse focus. Other
        // codes leave it with the non-client focus alone.
        FrameMouseSetFocus(r == 1 ? f : nullptr);
        if (s_mouseFocus)
            FrameMouseDeliver(s_mouseFocus, FRAME_MSG_MOUSE_MOVE, e, true);
    } else {
        IMouseSendToHolders(FRAME_MSG_MOUSE_MOVE, e, f);
    }
    if (s_mouseNonClient) {
        // The sends above may have destroyed the frame that was hit, so its id is checked before
        // the pointers are compared. Code 0 tells the holder that the mouse is not over it.
        bool over = f && CFrameMsg::Validate(fId) && s_mouseNonClient == f;
        FrameNonClientOnMove(s_mouseNonClient, &e, over ? r : 0);
    }
}

const EventMouseMsg& FrameMouseGetLastMove() {
    return IMouseLastMove();
}

CFrameMouse::CFrameMouse()
    : m_dispatchList(LinkOffset<FrameMouseButtonNode>(&FrameMouseButtonNode::m_frameLink)) {}

// The roles are raw pointers, so the frame must have given them all up through Release before its
// mouse part is destroyed.
CFrameMouse::~CFrameMouse() {
    ASSERT_MSG(m_dispatchList.IsEmpty(), "!m_dispatchList.Head()");
    ASSERT_MSG(!s_mouseFocus || &s_mouseFocus->mouse != this, "Frame::FromMouse(this) != s_focus");
    ASSERT_MSG(!s_mouseNonClient || &s_mouseNonClient->mouse != this, "Frame::FromMouse(this) != s_nonclientFocus");
    FrameMouseDragAssertNoRole(this);
    // Whatever lay beneath the vanished frame may now be under the mouse.
    s_mouseHoverDirty = true;
}

void CFrameMouse::OnStateChange(Frame* frame, uint32_t newState, uint32_t changed) {
    if (CFrameState::VisibilityFlipped(newState, changed))
        s_mouseHoverDirty = true;
    // Reacts only when the disabled bit is being switched on; switching it off gives no role back.
    if ((changed & newState & FRAME_STATE_DISABLED) && !frame->tearingDown)
        Release(frame);
}

// Takes every mouse role from a frame that is disabled or torn down: held buttons, drag, mouse
// focus, then non-client focus. Each step can run handlers that destroy the frame, and with it
// this object, so the work stops as soon as that has happened.
void CFrameMouse::Release(Frame* frame) {
    FrameId frameId = frame->msg.m_id;
    const EventMouseMsg& last = IMouseLastMove();
    while (FrameMouseButtonNode* node = m_dispatchList.Head()) {
        uint32_t button = node->button;
        // Freed before the send, so a nested Release from the handler does not meet the same node
        // again. If one button left two nodes, the first delivery clears the bit and the second
        // node is only freed.
        IMouseFreeNode(node);
        EventMouseMsg up = last;
        up.button = int32_t(button);
        up.doubleClick = 0;
        // The bit is cleared by the delivery.
        if (!(m_buttonState & (1u << button)))
            continue;
        if (!FrameMouseDeliver(frame, FRAME_MSG_MOUSE_UP, up, false))
            return;
    }
    if (!FrameMouseDragRelease(frame))
        return;
    if (frame == s_mouseFocus) {
        FrameMouseSetFocus(nullptr);
        if (!CFrameMsg::Validate(frameId))
            return;
    }
    if (frame == s_mouseNonClient) {
        // Cleared before the call, so the leave handler no longer finds this frame in the role.
        s_mouseNonClient = nullptr;
        FrameNonClientOnLeave(frame);
        if (!CFrameMsg::Validate(frameId))
            return;
    }
    // A frame that is merely disabled stays the ephemeral one; only teardown passes that role on.
    if (!frame->tearingDown)
        return;
    if (frame == s_mouseEphemeral) {
        s_mouseEphemeral = nullptr;
        // Ephemeral frames can be nested. When the inner one goes, its nearest ephemeral ancestor
        // takes the role, so the next outside press or Escape closes that one.
        for (Frame* f = frame->relation.GetParent(); f; f = f->relation.GetParent()) {
            if (f->style & FRAME_STYLE_EPHEMERAL) {
                s_mouseEphemeral = f;
                break;
            }
        }
    }
    // The root goes last: the next frame system starts afresh.
    if (!frame->relation.GetParent()) {
        s_mouseLastMoveSet = false;
        s_mouseHoverFrozen = false;
    }
}

void FrameMouseOnCreated(Frame* frame) {
    if (!(frame->style & FRAME_STYLE_EPHEMERAL))
        return;
    Frame* old = s_mouseEphemeral;
    // The role moves before the old frame is destroyed, so the old one's Release does not hand it
    // to an ancestor. An old frame that contains the new one stays open.
    s_mouseEphemeral = frame;
    if (old && !IMouseInside(frame, old))
        FrameDestroyObject(old);
}

// Returns 1 when the key was used. One press ends one thing: a running drag first, otherwise the
// current ephemeral frame.
int FrameMouseOnEscape(uint32_t key) {
    if (key != KEY_ESCAPE)
        return 0;
    if (FrameMouseDragIsActive()) {
        FrameDragCancel();
        return 1;
    }
    if (s_mouseEphemeral) {
        FrameDestroyObject(s_mouseEphemeral);
        return 1;
    }
    return 0;
}

void FrameMouseSetHoverFrozen(bool frozen) {
    s_mouseHoverFrozen = frozen;
}

void CFrameMouse::RecheckHover() {
    s_mouseHoverDirty = true;
}

void FrameMouseMarkHoverDirty() {
    s_mouseHoverDirty = true;
}

void FrameMouseUpdateHover() {
    if (s_mouseHoverDirty) {
        // A copy, because handlers reached from here may replace the stored move while it is still
        // being read.
        EventMouseMsg e = IMouseLastMove();
        FrameMouseProcessMove(e);
    }
}

void FrameOnMouseDown(const EventInfo* info, const void* payload) {
    EventMouseMsg e;
    if (!IMouseBeginButton(info, payload, &e, true))
        return;
    // During a drag the press may be taken as a drop, and then no frame receives it.
    if (FrameMouseDragIsActive() && FrameMouseDragCheckDrop(e, true))
        return;
    uint32_t r;
    Frame* f = FrameMouseHitTest(e, IMouseButtonMask(e.button), &r);
    FrameId fId = f ? f->msg.m_id : 0;
    if (f && r)
        IMouseActivatePopupOf(f);
    if (f && !CFrameMsg::Validate(fId)) {
        f = nullptr;
        r = 0;
    }
    if (Frame* ephemeral = s_mouseEphemeral) {
        // A press outside the ephemeral frame closes it. A press that hits its direct parent
        // itself does not, though one on another child of that parent does. Pressing on empty
        // ground closes it too.
        if (!f || (!IMouseInside(f, ephemeral) && f != ephemeral->relation.GetParent())) {
            FrameDestroyObject(ephemeral);
            if (f && !CFrameMsg::Validate(fId)) {
                f = nullptr;
                r = 0;
            }
        }
    }
    // The focuses move only if this is the sole button down: for button 1 the held bits must be
    // exactly 2. A further button goes to the frame that already has the focus, wherever the mouse
    // is.
    if ((e.buttons & ((1u << FRAME_MOUSE_BUTTONS) - 1)) == (1u << e.button)) {
        Frame* n = f && FrameMouseIsEnabled(f) ? f : nullptr;
        FrameMouseSetNonClientFocus(n);
        if (n && !CFrameMsg::Validate(fId))
            n = nullptr;
        FrameMouseSetFocus(r == 1 ? n : nullptr);
    }
    if (s_mouseFocus)
        FrameMouseDeliver(s_mouseFocus, FRAME_MSG_MOUSE_DOWN, e, true);
    if (s_mouseNonClient)
        FrameNonClientOnPress(s_mouseNonClient, &e, r);
}

void FrameOnMouseUp(const EventInfo* info, const void* payload) {
    EventMouseMsg e;
    if (!IMouseBeginButton(info, payload, &e, false))
        return;
    // Unlike a press, a release goes on after the drop check, because the frames that got the
    // press still need their release.
    if (FrameMouseDragIsActive())
        FrameMouseDragCheckDrop(e, false);
    uint32_t r;
    Frame* f = FrameMouseHitTest(e, IMouseButtonMask(e.button), &r);
    FrameId fId = f ? f->msg.m_id : 0;
    if (s_mouseNonClient) {
        bool over = f && s_mouseNonClient == f;
        FrameNonClientOnRelease(s_mouseNonClient, &e, over ? r : 0);
    }
    // Each release goes to the frame that got the press, in press order.
    TArray<FrameMouseButtonNode*> nodes;
    // Nodes are gathered first and freed in a second loop, since freeing one unlinks it from the
    // list being walked. No message is sent until all are freed and only ids remain.
    for (FrameMouseButtonNode* node = s_mousePressed.Head(); node; node = s_mousePressed.Next(node)) {
        if (node->button == uint32_t(e.button))
            nodes.Add(node);
    }
    TArray<FrameId> frames(nodes.Count());
    for (FrameMouseButtonNode* node : nodes) {
        frames.Add(node->frame->msg.m_id);
        IMouseFreeNode(node);
    }
    for (FrameId id : frames) {
        if (!CFrameMsg::Validate(id))
            continue;
        Frame* frame = FrameFromId(id);
        // The bit may already be clear, because an earlier handler caused a Release or the same
        // frame is listed twice; each held button is released once.
        if (frame->mouse.m_buttonState & (1u << e.button))
            FrameMouseDeliver(frame, FRAME_MSG_MOUSE_UP, e, id == fId && CFrameMsg::Validate(fId));
    }
}

void FrameOnMouseMove(const EventInfo* info, const void* payload) {
    EventMouseMsg e;
    if (!IMouseBegin(info, payload, &e))
        return;
    FrameCursorOnMove(&e);
    // Stored before processing, so handlers that ask for the last move get this one.
    s_mouseLastMove = e;
    s_mouseLastMoveSet = true;
    FrameMouseProcessMove(e);
}

void FrameOnMouseDelta(const EventInfo* info, const void* payload) {
    EventMouseMsg e;
    if (!IMouseBegin(info, payload, &e))
        return;
    // Relative motion comes only while a button is held; a damaged record has none.
    if (!e.buttons)
        return;
    Coord2f screen = FrameGetScreenSize();
    e.x *= screen.x;
    e.y *= screen.y;
    IMouseSendToHolders(FRAME_MSG_MOUSE_DELTA, e, nullptr);
}

void FrameOnMouseWheel(const EventInfo* info, const void* payload) {
    EventMouseMsg e;
    if (!IMouseBegin(info, payload, &e))
        return;
    uint32_t r;
    // The wheel goes to the topmost frame that accepts it, not to the focus. If that frame is
    // disabled the event is dropped rather than offered to the frames below.
    Frame* f = FrameMouseHitTest(e, FRAME_MOUSE_MASK_WHEEL, &r);
    if (f && FrameMouseIsEnabled(f))
        FrameMouseDeliver(f, FRAME_MSG_MOUSE_WHEEL, e, true);
}

void FrameOnMouseLeave(const EventInfo* info, const void* payload) {
    IMouseBegin(info, payload, nullptr);
    // Only the mouse focus is given up here; frames with a held button keep it and still get its
    // release.
    FrameMouseSetFocus(nullptr);
}

void FrameSetMouseInputMask(FrameId frameId, uint32_t set, uint32_t clear) {
    ASSERT_MSG(frameId, "frameId");
    ASSERT_MSG(CFrameMsg::Validate(frameId), "Validate(id)");
    CFrameMouse& part = FrameFromId(frameId)->mouse;
    // Bits named in both arguments end up set. Mask 6 with set 1 and clear 3 becomes 5.
    part.m_mask = set | (part.m_mask & ~clear);
}

// In gamepad mode the gamepad's focus takes the place of the mouse focus. The result is 0 when
// there is none.
FrameId FrameGetHoverFrame() {
    Frame* frame = s_mouseFocus;
    if (FrameGamepadIsModeOn())
        frame = FrameGamepadGetFocus();
    return frame ? frame->msg.m_id : 0;
}

bool FrameIsMouseButtonDown(uint32_t button) {
    ASSERT_MSG(button < FRAME_MOUSE_BUTTONS, "button < BUTTONS");
    return EventIsMouseButtonDown(button);
}

void FrameCheckMouseButtonDown(uint32_t button) {
    ASSERT_MSG(button < FRAME_MOUSE_BUTTONS, "button < BUTTONS");
    EventQueryAsyncState(button);
}

Frame* FrameMouseGetFocus() {
    return s_mouseFocus;
}

Frame* FrameMouseGetNonClientFocus() {
    return s_mouseNonClient;
}

Frame* FrameMouseGetEphemeral() {
    return s_mouseEphemeral;
}
