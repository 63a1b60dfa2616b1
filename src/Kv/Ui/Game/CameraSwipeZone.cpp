/*
 * Turns mouse messages into per-button notifications to the parent frame. A press takes its
 * button's tracker from idle to pressed, enough movement or time takes it on to dragging, and the
 * release reports a click or an end by the state reached, then goes back to idle. The SwipeTracker
 * functions make these state changes without touching frames; the zone class feeds them and sends
 * the notifications. Movement and time both require the pressed state, so one press starts at most
 * one drag.
 */
#include "Kv/Ui/Game/CameraSwipeZone.h"

#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameMouseApi.h"

namespace {

constexpr uint32_t SWIPE_ALL_BUTTONS = (1u << SWIPE_TRACKERS) - 1;
constexpr uint32_t SWIPE_MOUSE_INPUT =
    FRAME_MOUSE_MASK_LEFT | FRAME_MOUSE_MASK_MIDDLE | FRAME_MOUSE_MASK_RIGHT;

class CSwipeZone : public CtlInstance<CSwipeZone> {
public:
    // The layout hook does nothing: the zone has no children of its own to arrange.
    void OnLayoutCreated(Ui::CLayout* layout) override { (void)layout; }
    virtual ~CSwipeZone() = default;

    uint32_t m_mask = 0;
    SwipeTracker m_trackers[SWIPE_TRACKERS] = {};

    void OnCreate(const void*) {
        m_mask = SWIPE_ALL_BUTTONS;
        for (uint32_t button = 0; button < SWIPE_TRACKERS; ++button)
            m_trackers[button] = {button, {}, {}, 0, SWIPE_IDLE};
        FrameSetMouseInputMask(m_frameId, SWIPE_MOUSE_INPUT, 0);
        // Hold time is counted from update messages, so a press that stays still needs them to
        // become a drag.
        FrameSubscribe(m_frameId, FRAME_MSG_UPDATE);
    }
    // The zone takes all the room it is offered.
    void OnMeasure(const FrameMeasureMsg& msg) { *msg.desired = {msg.availWidth, msg.availHeight}; }

    void Notify(uint32_t id, uint32_t button, const Coord2f& point) {
        const SwipeZoneNotify record = {button, point};
        FrameNotifyParent(m_frameId, id, &record, nullptr);
    }
    void Dragging(SwipeTracker& tracker, const Coord2f& point) {
        FrameCheckMouseButtonDown(tracker.button);
        Notify(SWIPE_NOTIFY_DRAG, tracker.button, point);
    }
    void OnMessage(const FrameMsgHdr* hdr, const void* param, void* result) {
        (void)result;
        switch (hdr->msgId) {
        case FRAME_MSG_MOUSE_DOWN: {
            const auto& msg = *static_cast<const FrameMouseMsg*>(param);
            const uint32_t button = uint32_t(msg.button);
            // A negative button turns into a huge unsigned value and fails the first test, which
            // also keeps the shift and the array index in range.
            if (button >= SWIPE_TRACKERS || !(m_mask & (1u << button)))
                break;
            SwipeTrackerBegin(&m_trackers[button], button, {msg.x, msg.y});
            Notify(SWIPE_NOTIFY_DOWN, button, {msg.x, msg.y});
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto& msg = *static_cast<const FrameMouseMsg*>(param);
            for (SwipeTracker& tracker : m_trackers)
                if (tracker.state == SWIPE_PRESSED && (msg.buttonState & (1u << tracker.button)) &&
                    SwipeTrackerMove(&tracker, {msg.x, msg.y}))
                    Dragging(tracker, tracker.current);
            break;
        }
        case FRAME_MSG_UPDATE: {
            const float seconds = static_cast<const FrameUpdateMsg*>(param)->elapsed;
            // A held press reports its start point, since any movement so far was too short to
            // start a drag.
            for (SwipeTracker& tracker : m_trackers)
                if (tracker.state == SWIPE_PRESSED && SwipeTrackerTick(&tracker, seconds))
                    Dragging(tracker, tracker.start);
            break;
        }
        case FRAME_MSG_MOUSE_DELTA: {
            const auto& msg = *static_cast<const FrameMouseMsg*>(param);
            // Here x and y are relative motion, passed on unchanged. With two buttons dragging,
            // each sends its own notification.
            for (SwipeTracker& tracker : m_trackers)
                if (tracker.state == SWIPE_DRAGGING && (msg.buttonState & (1u << tracker.button)))
                    Notify(SWIPE_NOTIFY_DELTA, tracker.button, {msg.x, msg.y});
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto& msg = *static_cast<const FrameMouseMsg*>(param);
            if (msg.button < 0 || uint32_t(msg.button) >= SWIPE_TRACKERS)
                break;
            SwipeTracker& tracker = m_trackers[msg.button];
            // A release whose tracker is idle notifies nothing.
            if (tracker.state == SWIPE_PRESSED)
                Notify(SWIPE_NOTIFY_CLICK, tracker.button, tracker.start);
            else if (tracker.state == SWIPE_DRAGGING)
                Notify(SWIPE_NOTIFY_END, tracker.button, tracker.start);
            SwipeTrackerReset(&tracker);
            break;
        }
        default:
            break;
        }
    }
};

} // namespace

// Sets every field whatever the earlier state, so a new press never inherits the time or start
// point of the last one.
void SwipeTrackerBegin(SwipeTracker* tracker, uint32_t button, const Coord2f& point) {
    tracker->button = button;
    tracker->state = SWIPE_PRESSED;
    tracker->start = tracker->current = point;
    tracker->seconds = 0;
}

bool SwipeTrackerMove(SwipeTracker* tracker, const Coord2f& point) {
    tracker->current = point;
    if (tracker->state != SWIPE_PRESSED)
        return false;
    // Comparing squares avoids a root: a move of (2, 2) gives 8 and stays a press, (0, 3) gives 9
    // and starts the drag. Distance is measured from the press point, not summed along the path.
    const float dx = point.x - tracker->start.x, dy = point.y - tracker->start.y;
    if (dx * dx + dy * dy < SWIPE_DRAG_DISTANCE_SQ)
        return false;
    tracker->state = SWIPE_DRAGGING;
    return true;
}

bool SwipeTrackerTick(SwipeTracker* tracker, float seconds) {
    // Time adds up over the updates: with steps of 0.08 seconds the third one reaches 0.24 and
    // starts the drag.
    tracker->seconds += seconds;
    if (tracker->state != SWIPE_PRESSED || tracker->seconds < SWIPE_DRAG_SECONDS)
        return false;
    tracker->state = SWIPE_DRAGGING;
    return true;
}

void SwipeTrackerReset(SwipeTracker* tracker) {
    // The other fields keep their old values until SwipeTrackerBegin sets them again.
    tracker->state = SWIPE_IDLE;
}

int CameraSwipeZoneFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CSwipeZone::Proc(hdr, param, result);
}
