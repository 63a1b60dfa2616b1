// The per-frame parts whose modules are not built yet: each keeps its place and
// width in the frame and the hooks that the frame tree calls, doing nothing so far.
// Their words are public until their modules give them meaning.
#pragma once

#include "Engine/Frame/FrameKeyPart.h"

#include <cstdint>

struct Frame;

struct CFrameCursor {
    void* m_word = nullptr;
};

struct CFrameGamepad {
    void OnStateChange(Frame*, uint32_t, uint32_t) {}

    void* m_words[5] = {};
};

struct CFrameMouse {
    // The hover is found again at the next render turn (the set of drawn frames changed).
    static void RecheckHover() {}
    void OnClassesPushed(Frame*) {}
    void OnStateChange(Frame*, uint32_t, uint32_t) {}
    // Hover, capture and drag end before the frame's other parts.
    void Release(Frame*) {}

    void* m_words[5] = {};
};

struct CFrameTip {
    void* m_record = nullptr;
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
// The mouse part's use of an Escape key down (a drag cancelled, the ephemeral frame
// closed): 1 when consumed, and the keyboard then ignores it.
inline int FrameMouseOnEscape(uint32_t) {
    return 0;
}
