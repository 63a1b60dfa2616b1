// The gamepad part of a frame and the gamepad navigation behind FrameInput.h, for
// the frame system's own modules.
#pragma once

#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Gr/GrMat.h"

#include <cstdint>

class CFrameGamepad {
public:
    CFrameGamepad() = default;
    ~CFrameGamepad() = default; // the link leaves the gamepad frame list
    CFrameGamepad(const CFrameGamepad&) = delete;
    CFrameGamepad& operator=(const CFrameGamepad&) = delete;

    // Moves the indicator with the focus's layout, or ends navigation when a full
    // relayout clears it.
    void OnStateChange(Frame* frame, uint32_t newState, uint32_t changed);
    // Navigation ends with its focus.
    void Release(Frame* frame);

    TLink<CFrameGamepad> m_link; // in the gamepad frame list after a move to the front
    Coord2f m_focusOffset{-1.0f, -1.0f};
    uint32_t m_flags = 0;
};

bool FrameGamepadIsModeOn();
// The gamepad focus; null when navigation is off.
Frame* FrameGamepadGetFocus();
// Registers the gamepad event handlers on the active event context.
void FrameGamepadInitialize();
// Forgets navigation, the maps and the indicator; the frames are gone already.
void FrameGamepadShutdown();

// The image control that shows the focus indicator; the controls library registers
// it, since the frame system cannot link the controls. Until then the indicator is
// a plain frame.
using FrameImageSetProc = int (*)(FrameId frameId, HGrMaterial material, Coord2f size,
                                  Coord2f texExtent, Coord2f texOrigin);
void FrameSetImageControl(FrameProc proc, FrameImageSetProc setImage);

// Test seam: what the button maps feed to the keyboard (null restores the keyboard
// part). The product never arms it.
void FrameGamepadTestSetKeyFeed(void (*feed)(bool down, uint32_t key));

// The event handlers (also for tests that dispatch events themselves).
void FrameGamepadOnConnect(const EventInfo* info, const void* payload);
void FrameGamepadOnDisconnect(const EventInfo* info, const void* payload);
void FrameGamepadOnAxes(const EventInfo* info, const void* payload);
void FrameGamepadOnButtonDown(const EventInfo* info, const void* payload);
void FrameGamepadOnButtonUp(const EventInfo* info, const void* payload);
