// A frame's mouse part and the mouse module's hooks, for the frame system's own
// modules: hit testing, the mouse and non-client focuses, capture by held buttons,
// drag and drop, the ephemeral frame and the hover recompute.
#pragma once

#include "Base/Rtl/List.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/FrameMouseApi.h"

#include <cstdint>

struct Frame;

// A held button and the frame that got its press: in the program-wide press order and
// in the frame's own list.
struct FrameMouseButtonNode {
    uint32_t button;
    Frame* frame;
    TLink<FrameMouseButtonNode> m_pressLink;
    TLink<FrameMouseButtonNode> m_frameLink;
};

class CFrameMouse {
public:
    CFrameMouse();
    // Asserts that the frame holds no role any more.
    ~CFrameMouse();
    CFrameMouse(const CFrameMouse&) = delete;
    CFrameMouse& operator=(const CFrameMouse&) = delete;

    void OnClassesPushed(Frame*) {}
    // The hover is recomputed at the next render turn (the UI was shown or hidden).
    static void RecheckHover();
    void OnStateChange(Frame* frame, uint32_t newState, uint32_t changed);
    // Held buttons are released to the frame (u = 0), and it leaves every role; also on
    // disabling. Its handlers may destroy it.
    void Release(Frame* frame);

    uint32_t m_buttonState = 0;
    uint32_t m_mask = FRAME_MOUSE_MASK_DEFAULT;
    TList<FrameMouseButtonNode> m_dispatchList;
};

// The key-down handler's first step for Escape: 1 when it ended a drag or closed the
// ephemeral frame, and the keyboard then ignores the key.
int FrameMouseOnEscape(uint32_t key);
// While frozen (gamepad mode) the pointer sets no hover.
void FrameMouseSetHoverFrozen(bool frozen);
// After FRAME_STATE_CREATED is set: a style-8 frame becomes the ephemeral frame. May
// destroy other frames.
void FrameMouseOnCreated(Frame* frame);
// The hover is recomputed at the next render turn.
void FrameMouseMarkHoverDirty();
// The render turn's step: runs the move processing again when the hover is dirty.
void FrameMouseUpdateHover();

// Event handlers (EVENT_MOUSE_*).
void FrameOnMouseDown(const EventInfo* info, const void* payload);
void FrameOnMouseUp(const EventInfo* info, const void* payload);
void FrameOnMouseMove(const EventInfo* info, const void* payload);
void FrameOnMouseDelta(const EventInfo* info, const void* payload);
void FrameOnMouseWheel(const EventInfo* info, const void* payload);
void FrameOnMouseLeave(const EventInfo* info, const void* payload);

// For tests and the other input parts.
Frame* FrameMouseGetFocus();
Frame* FrameMouseGetNonClientFocus();
Frame* FrameMouseGetEphemeral();
Frame* FrameMouseGetDragTarget();
