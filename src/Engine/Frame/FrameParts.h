// The per-frame parts whose modules are not built yet: each keeps its place and
// width in the frame and the hooks that the frame tree calls, doing nothing so far.
#pragma once

#include <cstdint>

struct Frame;

class CFrameCache {
public:
    void OnStateChange(Frame*, uint32_t /*newState*/, uint32_t /*changed*/) {}

private:
    void* m_word = nullptr;
};

class CFrameContent {
public:
    void OnClassesPushed(Frame*) {}
    void OnStateChange(Frame*, uint32_t, uint32_t) {}

private:
    void* m_words[16] = {};
};

class CFrameCursor {
    void* m_word = nullptr;
};

class CFrameForm {
    void* m_words[2] = {};
};

class CFrameGamepad {
public:
    void OnStateChange(Frame*, uint32_t, uint32_t) {}

private:
    void* m_words[5] = {};
};

class CFrameKey {
public:
    void OnClassesPushed(Frame*) {}
    void OnStateChange(Frame*, uint32_t, uint32_t) {}
    // Focus, hotkeys and key hooks leave before the frame's other parts.
    void Release(Frame*) {}

private:
    void* m_words[6] = {};
};

struct FrameLayoutAnchor {
    uint32_t words[6];
};

class CFrameMouse {
public:
    void OnClassesPushed(Frame*) {}
    void OnStateChange(Frame*, uint32_t, uint32_t) {}
    // Hover, capture and drag end before the frame's other parts.
    void Release(Frame*) {}

private:
    void* m_words[5] = {};
};

class CFrameRect {
public:
    void OnClassesPushed(Frame*) {}

private:
    float m_position[5] = {};
    float m_rects[8] = {};
};

class CFrameText {
public:
    explicit CFrameText(const CFrameText* parent) : m_style(parent ? parent->m_style : nullptr) {}
    void OnStateChange(Frame*, uint32_t, uint32_t) {}
    // The text module's per-frame teardown.
    void Release(Frame*) {}

private:
    void* m_style;
};

class CFrameTimer {
    void* m_words[4] = {};
};

class CFrameTip {
    void* m_record = nullptr;
};

// The render cache's drawing order is recomputed after popups or layers move.
inline void FrameCacheInvalidateOrder() {}
