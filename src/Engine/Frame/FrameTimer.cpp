// Frame timers: nodes in each frame's list, frames with timers in one program-wide list;
// both walks keep their place with markers, so handlers may set, kill and destroy.
#include "Engine/Frame/FrameObject.h"

#include "Base/Rtl/Mem.h"

#include <cmath>
#include <new>

namespace {

TList<CFrameTimer> s_timerFrames(LinkOffset<CFrameTimer>(&CFrameTimer::m_link));
// Numbers the advances; 0 is never an advance.
uint32_t s_timerPass;
bool s_timerAdvancing;

bool ITimerIsMarker(const FrameTimerNode* node) {
    return std::isinf(node->period);
}

bool ITimerHasNodes(const CFrameTimer& part) {
    for (FrameTimerNode* node = part.m_nodes.Head(); node; node = part.m_nodes.Next(node)) {
        if (!ITimerIsMarker(node))
            return true;
    }
    return false;
}

void ITimerRemove(CFrameTimer& part, FrameTimerNode* node) {
    part.m_nodes.Unlink(node);
    if (!ITimerIsMarker(node)) {
        node->~FrameTimerNode();
        MemFree(node);
    }
    if (!ITimerHasNodes(part))
        s_timerFrames.Unlink(&part);
}

void ITimerCheckSeconds(float seconds) {
    ASSERT_MSG(seconds >= 0, "seconds >= 0");
    ASSERT_MSG(seconds < (float)HUGE_VAL, "seconds < (float)HUGE_VAL");
}

// Advances one frame's timers; the frame may die in a handler.
void ITimerAdvanceFrame(CFrameTimer& part, float dt) {
    FrameTimerNode marker;
    marker.period = INFINITY;
    part.m_nodes.LinkHead(&marker);
    while (FrameTimerNode* node = part.m_nodes.Next(&marker)) {
        part.m_nodes.Link(&marker, LIST_LINK_AFTER, node);
        if (ITimerIsMarker(node) || node->pass == s_timerPass)
            continue;
        node->accumulated += dt;
        if (node->accumulated < node->period)
            continue;
        FrameTimerMsg msg{node->code, node->accumulated};
        Frame* frame = part.m_frame;
        ITimerRemove(part, node);
        FrameMsgSendToClasses(frame, FRAME_MSG_TIMER, &msg, nullptr);
        // The frame's teardown unlinks the marker with the rest of its nodes.
        if (!marker.link.IsLinked())
            return;
    }
    marker.link.Unlink();
}

Frame* ITimerFrame(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    return FrameFromId(frameId);
}

} // namespace

CFrameTimer::CFrameTimer() : m_nodes(LinkOffset<FrameTimerNode>(&FrameTimerNode::link)) {}

CFrameTimer::~CFrameTimer() {
    while (FrameTimerNode* node = m_nodes.Head()) {
        m_nodes.Unlink(node);
        if (!ITimerIsMarker(node)) {
            node->~FrameTimerNode();
            MemFree(node);
        }
    }
    m_link.Unlink();
}

void FrameSetTimer(FrameId frameId, uint32_t code, float seconds) {
    Frame* frame = ITimerFrame(frameId);
    ITimerCheckSeconds(seconds);
    CFrameTimer& part = frame->timer;
    part.m_frame = frame;
    auto node = new (MemAlloc(sizeof(FrameTimerNode))) FrameTimerNode;
    node->code = code;
    node->period = seconds;
    // Set during an advance: waits for the next one, so a timer that sets itself
    // again from its handler cannot keep one advance going for ever.
    node->pass = s_timerAdvancing ? s_timerPass : 0;
    part.m_nodes.LinkTail(node);
    s_timerFrames.LinkTail(&part);
}

void FrameKillTimer(FrameId frameId, uint32_t code) {
    Frame* frame = ITimerFrame(frameId);
    CFrameTimer& part = frame->timer;
    for (FrameTimerNode* node = part.m_nodes.Head(); node;) {
        FrameTimerNode* next = part.m_nodes.Next(node);
        if (!ITimerIsMarker(node) && node->code == code)
            ITimerRemove(part, node);
        node = next;
    }
}

void FrameTimerAdvance(float dt) {
    bool outer = !s_timerAdvancing;
    if (outer) {
        if (!++s_timerPass)
            ++s_timerPass;
        s_timerAdvancing = true;
    }
    CFrameTimer marker;
    s_timerFrames.LinkHead(&marker);
    while (CFrameTimer* part = s_timerFrames.Next(&marker)) {
        s_timerFrames.Link(&marker, LIST_LINK_AFTER, part);
        // A frame that set a timer meanwhile moved behind the walk: once a pass.
        if (!part->m_frame || part->m_pass == s_timerPass)
            continue;
        part->m_pass = s_timerPass;
        ITimerAdvanceFrame(*part, dt);
    }
    marker.m_link.Unlink();
    if (outer)
        s_timerAdvancing = false;
}

uint32_t FrameTimerGetFrameCount() {
    uint32_t count = 0;
    for (CFrameTimer* part = s_timerFrames.Head(); part; part = s_timerFrames.Next(part))
        count += part->m_frame ? 1 : 0;
    return count;
}
