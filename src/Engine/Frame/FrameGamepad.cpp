// Gamepad input: the gamepad focus that the directional pad moves between focusable
// frames, raw gamepad messages to the frames that asked for them, and per-button key
// maps so that key bindings also work from the pad.
#include "Engine/Frame/FrameGamepad.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Gr/GrTexture.h"

#include <cmath>

namespace {

// Button -> navigation action.
constexpr uint32_t GAMEPAD_ACTION_MAPPING[GAMEPAD_BUTTON_COUNT] = {
    0, FRAME_GAMEPAD_ACTION_ENTER, FRAME_GAMEPAD_ACTION_BACK, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    FRAME_GAMEPAD_ACTION_DOWN, FRAME_GAMEPAD_ACTION_LEFT, FRAME_GAMEPAD_ACTION_UP,
    FRAME_GAMEPAD_ACTION_RIGHT};
// The largest int32_t, so no other frame's layer can exceed the indicator's.
constexpr int32_t GAMEPAD_INDICATOR_LAYER = 0x7FFFFFFF;
constexpr uint32_t GAMEPAD_INDICATOR_TEXTURE_FLAGS = 0x30;
constexpr uint32_t GAMEPAD_INDICATOR_TEX_OP = 7;
constexpr uint32_t GAMEPAD_INDICATOR_LAYER_FLAGS = 0x12;
constexpr uint32_t GAMEPAD_INDICATOR_MATERIAL_FLAGS = 0x3E0;

// The default target of s_gamepadKeyFeed. A mapped button enters the ordinary key routing here,
// down and up separately, so a down without its up would leave the key held.
void IGamepadFeedKey(bool down, uint32_t key) {
    if (down)
        CFrameKey::RouteKeyDown(key, 0, 0);
    else
        CFrameKey::RouteKeyUp(key, 0, 0);
}

// All state of the pad between events, reset as a whole at shut-down. While navigating is set and
// no focus change is under way, focus holds a nonzero id; IGamepadStop zeroes focus and scope
// together.
struct GamepadState {
    // Turned on by a well-formed axes or button record, before any frame hears of it.
    bool mode = false;
    bool navigating = false;
    // Ids, so that a frame dying in a handler never leaves a dangling focus.
    FrameId focus = 0;
    // The frame that navigation was started on; searching and going back do not climb past it
    // while it lives.
    FrameId scope = 0;
    // Without modifier, with the left trigger held, with the right one held.
    uint32_t maps[3][GAMEPAD_BUTTON_COUNT] = {};
    // The key each press sent, so that its release sends that key's up whatever the
    // modifiers do meanwhile; consumed presses send nothing at their release.
    uint32_t pressKey[GAMEPAD_BUTTON_COUNT] = {};
    // Set when a press served navigation or was a modifier, so that its release is swallowed too.
    bool pressConsumed[GAMEPAD_BUTTON_COUNT] = {};
    // Index 0 is the left trigger and index 1 the right one.
    bool modifierHeld[2] = {};
    FrameId indicator = 0;
    // From the focus point to the indicator frame's bottom-left corner.
    Coord2f indicatorOffset{0.0f, 0.0f};
};
GamepadState s_gamepad;
// Outlive a shut-down: the controls library registers once.
FrameProc s_gamepadImageProc;
FrameImageSetProc s_gamepadImageSet;
// Holds a callable at all times: passing null to FrameGamepadTestSetKeyFeed puts the default back,
// so callers need no check.
void (*s_gamepadKeyFeed)(bool down, uint32_t key) = IGamepadFeedKey;

// The list is built on first use, so it does not depend on the order in which static objects are
// constructed.
TList<CFrameGamepad>& IGamepadList() {
    static TList<CFrameGamepad> s_gamepadList(LinkOffset<CFrameGamepad>(&CFrameGamepad::m_link));
    return s_gamepadList;
}

// Steps back from the embedded member to the frame around it; valid only for a part that is
// Frame::gamepad of a real frame.
Frame* IGamepadOwner(CFrameGamepad* part) {
    return reinterpret_cast<Frame*>(reinterpret_cast<char*>(part) -
                                    LinkOffset<Frame>(&Frame::gamepad));
}

// Null for a zero id and for one that no longer validates. Code here calls it again after sending
// messages, because a handler may have destroyed the frame.
Frame* IGamepadLive(FrameId frameId) {
    return frameId && CFrameMsg::Validate(frameId) ? FrameFromId(frameId) : nullptr;
}

// For ids given by callers, which must name an existing frame: unlike IGamepadLive, this does not
// validate the id.
Frame* IGamepadById(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    return FrameFromId(frameId);
}

bool IGamepadFocusable(const Frame* frame) {
    return frame->gamepad.m_flags & FRAME_GAMEPAD_ENABLE_FOCUS;
}

// The screen in whole UI units; at least one, so that the scores stay finite.
Coord2f IGamepadScreen() {
    Coord2f screen = FrameGetScreenSize();
    return {std::fmax(1.0f, std::round(screen.x)), std::fmax(1.0f, std::round(screen.y))};
}

// The offset counts from the bottom-left corner and is used when either component is non-negative;
// two negative ones mean the centre. For a frame spanning x 100 to 300 and y 50 to 90, offset (-1,
// -1) gives (200, 70), while (10, -5) gives (110, 45).
Coord2f IGamepadFocusPoint(const Frame* frame) {
    const Rect2f& r = frame->rect.m_frame;
    Coord2f offset = frame->gamepad.m_focusOffset;
    if (offset.x >= 0 || offset.y >= 0)
        return {r.x0 + offset.x, r.y0 + offset.y};
    return {(r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f};
}

// Pre-order walk of the frames below `top`; visit returns whether to enter a frame.
template <class Visit> void IGamepadWalk(Frame* top, Visit visit) {
    // Uses no stack or recursion: it finds its way back through parent links. The visitor must
    // therefore leave the visited frame linked in the tree.
    Frame* frame = FrameFirstChild(top);
    while (frame) {
        Frame* child = visit(frame) ? FrameFirstChild(frame) : nullptr;
        if (child) {
            frame = child;
            continue;
        }
        // Nothing to enter, so climb until some ancestor has a next sibling. Stopping at top keeps
        // the walk from leaking into top's own siblings.
        while (frame != top) {
            if (Frame* next = FrameNextChild(frame)) {
                frame = next;
                break;
            }
            frame = frame->relation.GetParent();
        }
        if (frame == top)
            break;
    }
}

// The focusable frame inside `container` whose bottom-left corner is nearest to the
// screen's top-left corner; visibility does not count here.
Frame* IGamepadTopLeft(Frame* container) {
    // Screen y grows upwards, so the top edge lies at y = height. With height 1080, a corner at
    // (30, 1000) has dx 30 and dy 80, giving a squared distance of 7300.
    float height = IGamepadScreen().y;
    Frame* best = nullptr;
    float bestDistance = 0;
    IGamepadWalk(container, [&](Frame* frame) {
        if (!IGamepadFocusable(frame))
            return true;
        float dx = frame->rect.m_frame.x0;
        float dy = height - frame->rect.m_frame.y0;
        float distance = dx * dx + dy * dy;
        // Squared distances order the same as real ones, so no root is taken. The strict
        // comparison keeps the first frame of the walk on a tie.
        if (!best || distance < bestDistance) {
            best = frame;
            bestDistance = distance;
        }
        // Focusable frames nested in this one belong to the next level down and are reached by the
        // enter action.
        return false;
    });
    return best;
}

// A frame counts as visible only if neither it nor any ancestor has the invisible bit.
bool IGamepadVisible(const Frame* frame) {
    for (; frame; frame = frame->relation.GetParent()) {
        if (frame->state.Test(FRAME_STATE_INVISIBLE))
            return false;
    }
    return true;
}

// The best focusable frame in direction `dir` from `from`, within the nearest
// focusable ancestor or the scope.
Frame* IGamepadSearch(Frame* from, Coord2f dir) {
    Frame* scope = IGamepadLive(s_gamepad.scope);
    // The scope has no siblings to move to: going sideways from it would leave the area being
    // navigated.
    if (from == scope)
        return nullptr;
    Frame* container = nullptr;
    for (Frame* p = from->relation.GetParent(); p; p = p->relation.GetParent()) {
        // The scope bounds the search even when it is not focusable itself, as the root may be. If
        // the scope has died and no ancestor is focusable, no container is found and the focus
        // stays put.
        if (IGamepadFocusable(p) || p == scope) {
            container = p;
            break;
        }
    }
    if (!container || !IGamepadVisible(container))
        return nullptr;
    Coord2f origin = IGamepadFocusPoint(from);
    Coord2f screen = IGamepadScreen();
    Frame* best = nullptr;
    float bestScore = -1.0f;
    // The container is visible, so a frame's own bits decide for its subtree.
    IGamepadWalk(container, [&](Frame* frame) {
        // Skipping the current frame also skips its subtree, so a directional move cannot land
        // inside it.
        if (frame == from || frame->state.Test(FRAME_STATE_INVISIBLE))
            return false;
        if (!IGamepadFocusable(frame))
            return true;
        Coord2f point = IGamepadFocusPoint(frame);
        Coord2f v{point.x - origin.x, point.y - origin.y};
        float length = std::sqrt(v.x * v.x + v.y * v.y);
        // Coinciding focus points have no direction, and the division below would be by zero.
        // Written as a negation, the test also rejects NaN.
        if (!(length > 0))
            return false;
        // The cosine of the angle between the wanted direction and the candidate: 1 is straight
        // ahead, and 0 or less is beside or behind and is rejected.
        float s = (v.x * dir.x + v.y * dir.y) / length;
        if (!(s > 0))
            return false;
        // Alignment plus closeness on each axis as a share of the screen, 3 at most. On a 1920 by
        // 1080 screen, moving right, a frame at (192, 0) from the origin scores 1 + 0.9 + 1 = 2.9
        // and beats a nearer one at (96, 54), which scores about 0.87 + 0.95 + 0.95 = 2.77.
        float score = s + (1 - std::fabs(v.x) / screen.x) + (1 - std::fabs(v.y) / screen.y);
        if (score > bestScore) {
            best = frame;
            bestScore = score;
        }
        return false;
    });
    // Covers finding nothing as well as finding only frames far off the screen: one straight ahead
    // at 3.5 screen widths scores 1 - 2.5 + 1 = -0.5, which exceeds the starting -1 but is still
    // refused.
    return bestScore < 0 ? nullptr : best;
}

// The flag travels in the parameter itself, as with the mouse's hover.
void IGamepadSendHover(FrameId frameId, uint32_t entered) {
    if (Frame* frame = IGamepadLive(frameId))
        FrameMsgSendToClasses(frame, FRAME_MSG_HOVER, reinterpret_cast<const void*>(uintptr_t(entered)), nullptr);
}

// Tells the other frames about the change, after the two frames concerned got their own hover
// messages. A zero newId means that the pad no longer hovers anything.
void IGamepadBroadcastHover(FrameId newId, FrameId oldId) {
    FrameHoverChangedMsg msg{newId, oldId};
    FrameMsgBroadcast(FRAME_MSG_HOVER_CHANGED, &msg, nullptr);
}

void IGamepadShowIndicator(bool show) {
    if (IGamepadLive(s_gamepad.indicator))
        FrameShow(s_gamepad.indicator, show);
}

void IGamepadPlaceIndicator(Coord2f point) {
    if (Frame* indicator = IGamepadLive(s_gamepad.indicator)) {
        FrameRectMoveTo(indicator, {point.x + s_gamepad.indicatorOffset.x,
                                    point.y + s_gamepad.indicatorOffset.y});
    }
}

// Ends navigation and may be called at any time. A nested call from one of the handlers returns at
// once, because navigating is already false.
void IGamepadStop() {
    if (!s_gamepad.navigating)
        return;
    FrameId oldId = s_gamepad.focus;
    // Cleared first: the handlers below see navigation off.
    s_gamepad.navigating = false;
    s_gamepad.focus = 0;
    s_gamepad.scope = 0;
    // Zero when IGamepadStart found no target and nothing was focused before; then there is no
    // hover to end.
    if (oldId) {
        IGamepadSendHover(oldId, 0);
        FrameTipSetActive(nullptr);
        IGamepadBroadcastHover(0, oldId);
    }
    IGamepadShowIndicator(false);
}

// Stores the new focus first, then sends leave to the old frame and enter to the new one, and only
// then moves the indicator and the tip. The id is compared after each send, so a nested focus
// change wins and this outer call gives up quietly.
void IGamepadSetFocus(Frame* frame) {
    FrameId newId = FrameGetId(frame);
    FrameId oldId = s_gamepad.focus;
    s_gamepad.focus = newId;
    IGamepadSendHover(oldId, 0);
    // A handler may have moved the focus or ended navigation meanwhile.
    if (s_gamepad.focus != newId)
        return;
    // The new frame died while the old one was leaving. The old id goes back first because
    // IGamepadStop names the stored focus in its closing broadcast, and the old frame is the one
    // last announced.
    if (!IGamepadLive(newId)) {
        s_gamepad.focus = oldId;
        IGamepadStop();
        return;
    }
    IGamepadSendHover(newId, 1);
    if (s_gamepad.focus != newId)
        return;
    // Looked up again by id, since the enter handler may have destroyed the frame and the pointer
    // from before would dangle.
    frame = IGamepadLive(newId);
    if (!frame) {
        IGamepadStop();
        return;
    }
    IGamepadPlaceIndicator(IGamepadFocusPoint(frame));
    FrameTipSetActive(frame);
    IGamepadBroadcastHover(newId, oldId);
}

// Navigation within `scope`, focused on it or on its frame nearest to the top-left.
bool IGamepadStart(Frame* scope) {
    // Set before the focus moves, so that a handler which ends navigation is noticed in the checks
    // below.
    s_gamepad.navigating = true;
    s_gamepad.scope = FrameGetId(scope);
    Frame* target = IGamepadFocusable(scope) ? scope : IGamepadTopLeft(scope);
    // Nothing focusable in the scope: undo the start, which also ends any navigation that was
    // running before.
    if (!target) {
        IGamepadStop();
        return false;
    }
    IGamepadSetFocus(target);
    // Handlers run by IGamepadSetFocus may have stopped navigation, so both the indicator and the
    // result follow the flag as it is now.
    IGamepadShowIndicator(s_gamepad.navigating);
    return s_gamepad.navigating;
}

// The built-in behaviour for an action that the focused frame did not handle itself.
void IGamepadRunAction(uint32_t action) {
    Frame* focus = IGamepadLive(s_gamepad.focus);
    if (!focus)
        return;
    switch (action) {
    case FRAME_GAMEPAD_ACTION_ENTER:
        // With nothing focusable inside, the focus stays where it is.
        if (Frame* target = IGamepadTopLeft(focus))
            IGamepadSetFocus(target);
        break;
    case FRAME_GAMEPAD_ACTION_BACK: {
        Frame* scope = IGamepadLive(s_gamepad.scope);
        Frame* target = nullptr;
        // Going back from the scope itself finds no target and so ends navigation.
        if (focus != scope) {
            for (Frame* p = focus->relation.GetParent(); p; p = p->relation.GetParent()) {
                // Tested before the scope check below, so that a focusable scope can still take
                // the focus; frames above it cannot.
                if (IGamepadFocusable(p)) {
                    target = p;
                    break;
                }
                if (p == scope)
                    break;
            }
        }
        if (target)
            IGamepadSetFocus(target);
        else
            IGamepadStop();
        break;
    }
    default: {
        // Indexed by the action's distance from FRAME_GAMEPAD_ACTION_LEFT, so the action codes
        // must run left, right, up, down without gaps. Up is +1 because y grows upwards.
        static constexpr Coord2f directions[] = {{-1, 0}, {1, 0}, {0, 1}, {0, -1}};
        ASSERT_MSG(action >= FRAME_GAMEPAD_ACTION_LEFT && action <= FRAME_GAMEPAD_ACTION_DOWN,
                   "action");
        if (Frame* target = IGamepadSearch(focus, directions[action - FRAME_GAMEPAD_ACTION_LEFT])) {
            ASSERT_MSG(IGamepadFocusable(target), "target->flags & FRAME_GAMEPAD_ENABLE_FOCUS");
            IGamepadSetFocus(target);
        }
        break;
    }
    }
}

// Keeps an id and not a pointer, because a handler may destroy frames that are still waiting for
// their turn.
struct GamepadDeliveryEntry {
    FrameId id;
    int32_t layer;
};

// The frames with `flags` by descending layer, and within a layer from the list's
// tail (the latest moved to the front) to its head; the first that sets the result
// ends the delivery.
void IGamepadDeliver(uint32_t msgId, const void* param, uint32_t flags) {
    // The order is fixed before anything is sent, so handlers may relink the list or change layers
    // without disturbing this delivery.
    TArray<GamepadDeliveryEntry> order;
    TList<CFrameGamepad>& list = IGamepadList();
    for (CFrameGamepad* part = list.Tail(); part; part = list.Prev(part)) {
        if (!(part->m_flags & flags))
            continue;
        Frame* frame = IGamepadOwner(part);
        GamepadDeliveryEntry entry{FrameGetId(frame), frame->relation.GetLayer()};
        // Stable: equal layers keep the tail-first order.
        uint32_t at = order.Count();
        // Added at the end to make room, then moved forward by insertion. Layers 0, 5, 5 from the
        // tail become 5, 5, 0, with the two fives in their original order.
        order.Add(entry);
        while (at && order[at - 1].layer < entry.layer) {
            order[at] = order[at - 1];
            --at;
        }
        order[at] = entry;
    }
    for (uint32_t index = 0; index < order.Count(); ++index) {
        Frame* frame = IGamepadLive(order[index].id);
        // Checked a second time: an earlier handler may have destroyed this frame or cleared its
        // flag.
        if (!frame || !(frame->gamepad.m_flags & flags))
            continue;
        uint32_t handled = 0;
        FrameMsgSendToClasses(frame, msgId, param, &handled);
        if (handled)
            break;
    }
}

// A record of another size is damaged: ignored.
template <class T> bool IGamepadRead(const EventInfo* info, const void* payload, T* msg) {
    if (info->bytes != sizeof(*msg))
        return false;
    // Copied out rather than cast, so the payload's alignment does not matter.
    MemCopy(msg, payload, sizeof(*msg));
    return true;
}

void IGamepadBroadcastPad(uint32_t msgId, const EventInfo* info, const void* payload) {
    FrameGamepadPadMsg msg;
    if (IGamepadRead(info, payload, &msg))
        FrameMsgBroadcast(msgId, &msg, nullptr);
}

// Must pass before the button indexes the key maps and the press arrays, which have
// GAMEPAD_BUTTON_COUNT entries each.
bool IGamepadCheckButton(const FrameGamepadButtonMsg& msg) {
    if (msg.button < GAMEPAD_BUTTON_COUNT)
        return true;
    // Recorded input may carry any number.
    LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, u"Frame: gamepad button %u ignored", msg.button);
    return false;
}

} // namespace

// Keeps the indicator on the focused frame while navigation runs, and ends navigation when the
// layout under it is lost.
void CFrameGamepad::OnStateChange(Frame* frame, uint32_t newState, uint32_t changed) {
    if (!s_gamepad.navigating || !changed)
        return;
    bool laidOut = newState & FRAME_STATE_LAID_OUT;
    // The laid-out bit has just been cleared, as opposed to having been clear all along, which is
    // ignored below.
    bool relaidOut = !laidOut && (changed & FRAME_STATE_LAID_OUT);
    if (!laidOut && !relaidOut)
        return;
    Frame* focus = IGamepadLive(s_gamepad.focus);
    if (!focus || frame->msg.m_id == s_gamepad.indicator)
        return;
    Frame* p = frame;
    // Climbs from the changed frame, so only changes to the focused frame or to something inside
    // it count.
    while (p && p != focus)
        p = p->relation.GetParent();
    if (!p)
        return;
    if (relaidOut) {
        IGamepadStop();
        return;
    }
    const Rect2f& r = focus->rect.m_frame;
    IGamepadPlaceIndicator({(r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f});
}

// Ends navigation if the dying frame was its focus or scope, and unlinks the part so that later
// deliveries cannot reach it through the list.
void CFrameGamepad::Release(Frame* frame) {
    FrameId frameId = frame->msg.m_id;
    if (frameId == s_gamepad.focus || frameId == s_gamepad.scope)
        IGamepadStop();
    if (frameId == s_gamepad.indicator)
        s_gamepad.indicator = 0;
    m_link.Unlink();
}

bool FrameGamepadIsModeOn() {
    return s_gamepad.mode;
}

// Null when navigation is off, and also when the focused frame no longer exists.
Frame* FrameGamepadGetFocus() {
    return s_gamepad.navigating ? IGamepadLive(s_gamepad.focus) : nullptr;
}

void FrameGamepadInitialize() {
    EventHandlerAdd(EVENT_GAMEPAD_CONNECT, FrameGamepadOnConnect, 0);
    EventHandlerAdd(EVENT_GAMEPAD_DISCONNECT, FrameGamepadOnDisconnect, 0);
    EventHandlerAdd(EVENT_GAMEPAD_AXES, FrameGamepadOnAxes, 0);
    EventHandlerAdd(EVENT_GAMEPAD_BUTTON_DOWN, FrameGamepadOnButtonDown, 0);
    EventHandlerAdd(EVENT_GAMEPAD_BUTTON_UP, FrameGamepadOnButtonUp, 0);
}

// Frames must be released first, since each release unlinks its part from the list. The reset also
// drops the button maps, so they have to be set again afterwards.
void FrameGamepadShutdown() {
    ASSERT_MSG(IGamepadList().IsEmpty(), "s_gamepadList.IsEmpty()");
    s_gamepad = GamepadState();
}

// Both values are read when FrameSetGamepadFocusImage builds an indicator, so a later call does
// not alter one that exists.
void FrameSetImageControl(FrameProc proc, FrameImageSetProc setImage) {
    s_gamepadImageProc = proc;
    s_gamepadImageSet = setImage;
}

void FrameGamepadTestSetKeyFeed(void (*feed)(bool down, uint32_t key)) {
    s_gamepadKeyFeed = feed ? feed : IGamepadFeedKey;
}

// Plugging in or removing a pad does not switch gamepad mode on; only axes and button records do.
void FrameGamepadOnConnect(const EventInfo* info, const void* payload) {
    IGamepadBroadcastPad(FRAME_MSG_GAMEPAD_CONNECTED, info, payload);
}

void FrameGamepadOnDisconnect(const EventInfo* info, const void* payload) {
    IGamepadBroadcastPad(FRAME_MSG_GAMEPAD_DISCONNECTED, info, payload);
}

void FrameGamepadOnAxes(const EventInfo* info, const void* payload) {
    FrameGamepadStateMsg msg;
    if (!IGamepadRead(info, payload, &msg))
        return;
    FrameSetGamepadMode(true);
    IGamepadDeliver(FRAME_MSG_GAMEPAD_STATE, &msg, FRAME_GAMEPAD_ENABLE_STATE);
}

// A press is used once, in this order: the back button toggles navigation, a trigger becomes a
// modifier, a navigation button acts while navigating, and anything else goes to the frames and
// the key maps.
void FrameGamepadOnButtonDown(const EventInfo* info, const void* payload) {
    FrameGamepadButtonMsg msg;
    if (!IGamepadRead(info, payload, &msg))
        return;
    FrameSetGamepadMode(true);
    if (!IGamepadCheckButton(msg))
        return;
    uint32_t button = msg.button;
    if (button == GAMEPAD_BUTTON_BACK) {
        s_gamepad.pressConsumed[button] = true;
        if (s_gamepad.navigating)
            IGamepadStop();
        else
            IGamepadStart(FrameGetRoot());
        return;
    }
    if (button == GAMEPAD_BUTTON_LEFT_TRIGGER || button == GAMEPAD_BUTTON_RIGHT_TRIGGER) {
        s_gamepad.pressConsumed[button] = true;
        // The subtraction relies on the right trigger's number directly following the left one's.
        s_gamepad.modifierHeld[button - GAMEPAD_BUTTON_LEFT_TRIGGER] = true;
        return;
    }
    uint32_t action = GAMEPAD_ACTION_MAPPING[button];
    if (s_gamepad.navigating && action) {
        ASSERT_MSG(s_gamepad.focus, "s_focus != NULL");
        s_gamepad.pressConsumed[button] = true;
        Frame* focus = IGamepadLive(s_gamepad.focus);
        uint32_t handled = 0;
        // A frame that asked for actions hears of them first; setting the result suppresses the
        // built-in behaviour.
        if (focus && (focus->gamepad.m_flags & FRAME_GAMEPAD_ENABLE_ACTIONS)) {
            FrameGamepadActionMsg actionMsg{msg.pad, action};
            FrameMsgSendToClasses(focus, FRAME_MSG_GAMEPAD_ACTION, &actionMsg, &handled);
        }
        if (!handled)
            IGamepadRunAction(action);
        return;
    }
    // The result of this delivery does not hold back the mapped key: a frame that handles the
    // button does not stop the key from being sent.
    IGamepadDeliver(FRAME_MSG_GAMEPAD_BUTTON_DOWN, &msg, FRAME_GAMEPAD_ENABLE_BUTTONS);
    // The right trigger wins when both are held.
    uint32_t map = s_gamepad.modifierHeld[1] ? 2 : s_gamepad.modifierHeld[0] ? 1 : 0;
    uint32_t key = s_gamepad.maps[map][button];
    s_gamepad.pressKey[button] = key;
    if (key)
        s_gamepadKeyFeed(true, key);
}

void FrameGamepadOnButtonUp(const EventInfo* info, const void* payload) {
    FrameGamepadButtonMsg msg;
    if (!IGamepadRead(info, payload, &msg))
        return;
    FrameSetGamepadMode(true);
    if (!IGamepadCheckButton(msg))
        return;
    uint32_t button = msg.button;
    if (button == GAMEPAD_BUTTON_BACK) {
        s_gamepad.pressConsumed[button] = false;
        return;
    }
    // The modifier ends here, before the consumed check below returns for the same button.
    if (button == GAMEPAD_BUTTON_LEFT_TRIGGER || button == GAMEPAD_BUTTON_RIGHT_TRIGGER)
        s_gamepad.modifierHeld[button - GAMEPAD_BUTTON_LEFT_TRIGGER] = false;
    // The press was not delivered, so neither is the release. A press made before navigation began
    // is not marked, and still gets its button-up and key-up here.
    if (s_gamepad.pressConsumed[button]) {
        s_gamepad.pressConsumed[button] = false;
        return;
    }
    IGamepadDeliver(FRAME_MSG_GAMEPAD_BUTTON_UP, &msg, FRAME_GAMEPAD_ENABLE_BUTTONS);
    uint32_t key = s_gamepad.pressKey[button];
    // Cleared before the key is sent, so a second release without a press in between sends no key.
    s_gamepad.pressKey[button] = 0;
    if (key)
        s_gamepadKeyFeed(false, key);
}

// The operations of FrameInput.h.

void FrameSetGamepadMode(bool on) {
    // Pad events call this each time; without a change it does nothing, so the cursor and tip are
    // not touched again.
    if (on == s_gamepad.mode)
        return;
    s_gamepad.mode = on;
    if (on) {
        FrameCursorShow(false);
        FrameMouseSetHoverFrozen(true);
        FrameTipSetActive(nullptr);
    } else {
        FrameCursorShow(true);
        // Navigation ends while the mouse hover is still frozen, so the pad's leave messages are
        // sent before the mouse can hover again.
        IGamepadStop();
        FrameMouseSetHoverFrozen(false);
    }
}

void FrameSetGamepadFlags(FrameId frameId, uint32_t set, uint32_t clear) {
    CFrameGamepad& part = IGamepadById(frameId)->gamepad;
    // Clearing comes last, so a bit named in both arguments ends up off: set 3 with clear 1 leaves
    // bit 2 on and bit 1 off.
    part.m_flags = (part.m_flags | set) & ~clear;
}

// A zero id means the root. Returns false outside gamepad mode, when the frame holds nothing
// focusable, or when a handler ended navigation during the start.
bool FrameSetGamepadFocus(FrameId frameId) {
    Frame* frame = frameId ? FrameFromId(frameId) : FrameGetRoot();
    if (!s_gamepad.mode)
        return false;
    return IGamepadStart(frame);
}

// The tail is the front because IGamepadDeliver starts there; a frame on a higher layer still
// comes first.
void FrameGamepadMoveToFront(FrameId frameId) {
    IGamepadList().LinkTail(&IGamepadById(frameId)->gamepad);
}

// The keys array must hold GAMEPAD_BUTTON_COUNT entries, with 0 for a button that sends no key.
// Buttons already held keep the key they sent, because the release uses pressKey and not the map.
void FrameSetGamepadButtonMap(uint32_t modifier, uint32_t count, const uint32_t* keys) {
    ASSERT_MSG(modifier == 0 || modifier == GAMEPAD_BUTTON_LEFT_TRIGGER ||
                   modifier == GAMEPAD_BUTTON_RIGHT_TRIGGER,
               "IsValidModifier(modifier)");
    ASSERT_MSG(count == GAMEPAD_BUTTON_COUNT, "buttonsCount == GAMEPAD_BUTTON_COUNT");
    ASSERT_MSG(keys, "keys");
    uint32_t map = modifier == 0 ? 0 : modifier == GAMEPAD_BUTTON_LEFT_TRIGGER ? 1 : 2;
    MemCopy(s_gamepad.maps[map], keys, sizeof(s_gamepad.maps[map]));
}

// Stored only: a visible indicator moves at its next placement. Two negative components select the
// frame's centre.
void FrameSetGamepadParams(FrameId frameId, Coord2f focusOffset) {
    IGamepadById(frameId)->gamepad.m_focusOffset = focusOffset;
}

void FrameSetGamepadFocusImage(const char16_t* fileName, Coord2u size, Coord2u hotSpot) {
    // The previous indicator goes in every case, so a null file name simply removes it.
    if (Frame* old = IGamepadLive(s_gamepad.indicator))
        FrameDestroyObject(old);
    s_gamepad.indicator = 0;
    s_gamepad.indicatorOffset = {0.0f, 0.0f};
    if (!fileName)
        return;
    HGrTexture texture = GrTextureCreateFromFile(fileName, GAMEPAD_INDICATOR_TEXTURE_FLAGS);
    HGrMaterial material = GrMaterialCreate(1, &texture, &GAMEPAD_INDICATOR_TEX_OP,
                                            &GAMEPAD_INDICATOR_LAYER_FLAGS, nullptr, nullptr,
                                            GAMEPAD_INDICATOR_MATERIAL_FLAGS, 0);
    HandleClose(texture);
    Coord2f extent{float(size.x), float(size.y)};
    // The hot spot counts from the image's top-left corner, the frame from its
    // bottom-left.
    s_gamepad.indicatorOffset = {-float(hotSpot.x), float(hotSpot.y) - extent.y};
    FrameId frameId = FrameCreate(0, FRAME_STYLE_OVERLAY, 0, s_gamepadImageProc, nullptr, nullptr);
    Frame* frame = IGamepadLive(frameId);
    if (frame && s_gamepadImageSet) {
        s_gamepadImageSet(frameId, material, extent, {1.0f, 1.0f}, {0.0f, 0.0f});
        // Looked up again, since setting the image may have run handlers that destroyed the frame.
        frame = IGamepadLive(frameId);
    }
    // Closed before the check below, so that a failed creation does not leak it.
    HandleClose(material);
    if (!frame)
        return;
    // Stored before the calls below, so that OnStateChange can recognise state changes they cause
    // on the indicator itself.
    s_gamepad.indicator = frameId;
    FrameSetLayer(frameId, GAMEPAD_INDICATOR_LAYER);
    FrameRectSetAnchoredRect(frame, {0.0f, 0.0f}, extent, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    FrameShow(frameId, 0);
    // The new frame starts hidden; if navigation is already running, it has to be placed and shown
    // now rather than at the next focus change.
    if (Frame* focus = FrameGamepadGetFocus()) {
        IGamepadPlaceIndicator(IGamepadFocusPoint(focus));
        IGamepadShowIndicator(true);
    }
}
