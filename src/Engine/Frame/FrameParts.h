// The per-frame parts whose modules are not built yet: each keeps its place and
// width in the frame and the hooks that the frame tree calls, doing nothing so far.
// Their words are public until their modules give them meaning.
#pragma once

#include "Engine/Frame/FrameKeyPart.h"

#include <cstdint>

struct Frame;
struct EventMouseMsg;

struct CFrameGamepad {
    void OnStateChange(Frame*, uint32_t, uint32_t) {}
    // Mouse input switches gamepad mode off.
    static void LeaveGamepadMode() {}
    // In gamepad mode: true, with the gamepad focus (or null) as the hover frame.
    static bool GetHoverFrame(Frame**) { return false; }

    void* m_words[5] = {};
};

