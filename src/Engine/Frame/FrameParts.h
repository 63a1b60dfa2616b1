// The per-frame parts whose modules are not built yet: each keeps its place and
// width in the frame and the hooks that the frame tree calls, doing nothing so far.
// Their words are public until their modules give them meaning.
#pragma once

#include <cstdint>

struct Frame;

struct CFrameCursor {
    void* m_word = nullptr;
};

struct CFrameGamepad {
    void OnStateChange(Frame*, uint32_t, uint32_t) {}

    void* m_words[5] = {};
};

struct CFrameKey {
    void OnClassesPushed(Frame*) {}
    void OnStateChange(Frame*, uint32_t, uint32_t) {}
    // Focus, hotkeys and key hooks leave before the frame's other parts.
    void Release(Frame*) {}

    void* m_words[6] = {};
};

struct CFrameMouse {
    void OnClassesPushed(Frame*) {}
    void OnStateChange(Frame*, uint32_t, uint32_t) {}
    // Hover, capture and drag end before the frame's other parts.
    void Release(Frame*) {}

    void* m_words[5] = {};
};

struct CFrameText {
    explicit CFrameText(const CFrameText* parent) : m_style(parent ? parent->m_style : nullptr) {}
    void OnStateChange(Frame*, uint32_t, uint32_t) {}
    // The text module's per-frame teardown.
    void Release(Frame*) {}

    void* m_style;
};

struct CFrameTip {
    void* m_record = nullptr;
};
