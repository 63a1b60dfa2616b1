// The per-frame parts whose modules are not built yet: each keeps its place and
// width in the frame and the hooks that the frame tree calls, doing nothing so far.
// Their words are public until their modules give them meaning.
#pragma once

#include "Engine/Frame/FrameKeyPart.h"

#include <cstdint>

struct Frame;
struct EventMouseMsg;

struct CFrameCursor {
    void* m_word = nullptr;
};

// The cursor part: the frame under the pointer changed (null = none), the pointer
// moved, a drag ended.
inline void FrameCursorActivate(Frame*) {}
inline void FrameCursorOnMove(const EventMouseMsg*) {}
inline void FrameCursorCloseDragFrame() {}

struct CFrameGamepad {
    void OnStateChange(Frame*, uint32_t, uint32_t) {}
    // Mouse input switches gamepad mode off.
    static void LeaveGamepadMode() {}
    // In gamepad mode: true, with the gamepad focus (or null) as the hover frame.
    static bool GetHoverFrame(Frame**) { return false; }

    void* m_words[5] = {};
};

// The non-client texts hang off Frame::nonclient. Encoded texts are decoded
// asynchronously; the getters give the decoded text, empty until it arrives.
inline void FrameNonClientSetTitle(Frame*, const char16_t*) {}
inline void FrameNonClientSetHotkeyText(Frame*, const char16_t*) {}
inline const char16_t* FrameNonClientGetTitle(const Frame*) {
    return u"";
}
inline const char16_t* FrameNonClientGetHotkeyText(const Frame*) {
    return u"";
}
// Titles (not hotkey texts) are decoded again, for a new language.
inline void FrameNonClientRedecodeTitles() {}
// The non-client part of the non-client focus frame: the pointer entered or left it; a
// press, move or release with the element under the pointer (0 over another frame).
inline void FrameNonClientOnEnter(Frame*) {}
inline void FrameNonClientOnLeave(Frame*) {}
inline void FrameNonClientOnPress(Frame*, const EventMouseMsg*, uint32_t) {}
inline void FrameNonClientOnMove(Frame*, const EventMouseMsg*, uint32_t) {}
inline void FrameNonClientOnRelease(Frame*, const EventMouseMsg*, uint32_t) {}
