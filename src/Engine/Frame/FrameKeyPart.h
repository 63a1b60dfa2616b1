// The keyboard part of a frame and the keyboard's program-wide state: focus, modal
// stack, hotkey and hook registrations, and which frame got each held key. For the
// frame system's own modules; callers outside use FrameKey.h.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Event/EvtApi.h"

#include <cstdint>

struct Frame;

// The key code of a hook registration.
constexpr uint32_t FRAME_KEY_HOOK = 0xFFFFFFFFu;

// A hotkey or hook of a frame: in its key's list (or the hook list) and in the frame's.
struct FrameKeyRegNode {
    uint32_t key;
    uint32_t flags;
    Frame* frame;
    TLink<FrameKeyRegNode> m_keyLink;
    TLink<FrameKeyRegNode> m_frameLink;
};

// A held key as it was dispatched: in its physical key's record and in the frame's list.
struct FrameKeyDispatchNode {
    uint32_t key;   // as dispatched (possibly remapped)
    uint32_t flags; // of the winning registration, 0 for the focus
    Frame* frame;
    TLink<FrameKeyDispatchNode> m_recordLink;
    TLink<FrameKeyDispatchNode> m_frameLink;
};

class CFrameKey {
public:
    CFrameKey();
    ~CFrameKey();
    CFrameKey(const CFrameKey&) = delete;
    CFrameKey& operator=(const CFrameKey&) = delete;

    // A modal frame goes onto the modal stack here, and takes the focus away once it is
    // created (unless its create handlers moved the focus meanwhile).
    void OnClassesPushed(Frame* frame);
    // Hiding drops the focus; disabling releases the frame's held keys.
    void OnStateChange(Frame* frame, uint32_t newState, uint32_t changed);
    // Focus, hotkeys and key hooks leave before the frame's other parts.
    void Release(Frame* frame);

    // Keys that come from other devices (extra mouse buttons, gamepad buttons) take the
    // keyboard's road; `flags` is the repeat flag of a down, the flags of an up.
    static void RouteKeyDown(uint32_t key, uint32_t flags, uint32_t modifiers);
    static void RouteKeyUp(uint32_t key, uint32_t flags, uint32_t modifiers);

    TList<FrameKeyDispatchNode> m_dispatchList;
    TList<FrameKeyRegNode> m_registerList;
};

// The focus as a frame object (null when none).
Frame* FrameKeyGetFocusFrame();
// Visible, enabled, and inside the top modal frame unless it is the focus.
bool FrameKeyPassesFocusRule(Frame* frame);
// 1 when the focus moved to the frame (null: dropped).
int FrameKeySetFocus(Frame* frame);
// The keyboard's handlers of the event loop, registered by FrameInitialize with a
// device. They take any payload: short or inconsistent ones are dropped.
void FrameKeyRegisterHandlers();
void FrameKeyOnKeyDown(const EventInfo* info, const void* payload);
void FrameKeyOnKeyUp(const EventInfo* info, const void* payload);
void FrameKeyOnChar(const EventInfo* info, const void* payload);
void FrameKeyOnImeChar(const EventInfo* info, const void* payload);
// Events 15-17 and 20-23.
void FrameKeyOnImeEvent(const EventInfo* info, const void* payload);
// From the input-mode relay: FRAME_MSG_IME_STATE to the focus.
void FrameKeyOnInputMode(uint32_t kind, uint32_t mode);
// The remap table's entry for a physical key (the key itself from 117 on).
uint32_t FrameKeyMapLookup(uint32_t key);
