// A frame's one-shot timers, advanced by the render turn with the turn's raw elapsed
// time. For the frame system's own modules; callers use FrameSetTimer/FrameKillTimer.
#pragma once

#include "Base/Rtl/List.h"

#include <cstdint>

struct Frame;

// A node whose period is +infinity is a marker of a walk, never a timer.
struct FrameTimerNode {
    uint32_t code = 0;
    float period = 0;
    float accumulated = 0;
    // The advance during which it was set: that advance leaves it for the next turn.
    uint32_t pass = 0;
    TLink<FrameTimerNode> link;
};

class CFrameTimer {
public:
    CFrameTimer();
    // Removes every node (markers are only unlinked) and leaves the program-wide list.
    ~CFrameTimer();
    CFrameTimer(const CFrameTimer&) = delete;
    CFrameTimer& operator=(const CFrameTimer&) = delete;

    TLink<CFrameTimer> m_link; // in the program-wide list while a timer is set
    TList<FrameTimerNode> m_nodes;
    Frame* m_frame = nullptr; // null for a marker of the program-wide walk
    uint32_t m_pass = 0;      // the last advance that reached this frame
};

// The render turn's advance by dt seconds: due timers send FRAME_MSG_TIMER.
void FrameTimerAdvance(float dt);
// Frames that have timers, for tests.
uint32_t FrameTimerGetFrameCount();
