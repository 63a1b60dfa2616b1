// A frame's tip part and the active tip, for the frame system's own modules.
#pragma once

#include "Engine/Frame/FrameTipApi.h"

#include <cstdint>

struct Frame;
struct FrameTipRecord;

class CFrameTip {
public:
    CFrameTip() = default;
    ~CFrameTip();
    CFrameTip(const CFrameTip&) = delete;
    CFrameTip& operator=(const CFrameTip&) = delete;

    // The frame whose tip is active, or null (FrameTipSetActive).
    static void SetActiveFrame(Frame* frame);
    // The active tip's frame goes with its owner.
    void Release(Frame* frame);

    FrameTipRecord* m_record = nullptr;
};

// The frame whose tip is active (the one under the pointer or the gamepad focus), or
// null. Pointing into the showing tip frame keeps it.
void FrameTipSetActive(Frame* frame);
// The root's child -1.
bool FrameTipIsTipFrame(const Frame* frame);
