// Fixture of the geometry tests: a 1024 x 768 screen at one UI unit per pixel, the root
// laid out, and frames of class 'G' that answer insets and measuring from a table
// and record what the layout tells them.
#pragma once

#include "FrameTestLog.h"

#include "Engine/Frame/FrameObject.h"

#include <map>
#include <vector>

struct FrameGeomAnswers {
    FrameInsets insets{};
    Coord2f measure{0, 0};
};

struct FrameGeomSeen {
    std::vector<FrameMovedMsg> moved;
    std::vector<FrameResizedMsg> resized;
    std::vector<FrameMeasureMsg> measured;
};

inline std::map<FrameId, FrameGeomAnswers> g_frameGeom;
inline std::map<FrameId, FrameGeomSeen> g_frameSeen;
// Called after the answers are given; may change them or act.
inline std::function<void(const FrameMsgHdr*, const void*, void*)> g_frameGeomHook;

inline int FrameGeomAnswer(char, const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameGeomAnswers& answers = g_frameGeom[hdr->frameId];
    switch (hdr->msgId) {
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = answers.insets;
        break;
    case FRAME_MSG_MEASURE: {
        auto msg = static_cast<const FrameMeasureMsg*>(param);
        g_frameSeen[hdr->frameId].measured.push_back(*msg);
        *msg->desired = answers.measure;
        break;
    }
    case FRAME_MSG_MOVED:
        g_frameSeen[hdr->frameId].moved.push_back(*static_cast<const FrameMovedMsg*>(param));
        break;
    case FRAME_MSG_RESIZED:
        g_frameSeen[hdr->frameId].resized.push_back(*static_cast<const FrameResizedMsg*>(param));
        break;
    default:
        break;
    }
    if (g_frameGeomHook)
        g_frameGeomHook(hdr, param, result);
    return 0;
}

class FrameGeomTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        g_frameGeom.clear();
        g_frameSeen.clear();
        g_frameGeomHook = nullptr;
        FrameFontSelectScale(0);
        FrameComputeScale(1024, 768);
        FrameLayoutRun();
        g_frameHook = FrameGeomAnswer;
        g_frameLogOnly = {FRAME_MSG_MOVED, FRAME_MSG_RESIZED};
        Log();
    }
    void TearDown() override {
        g_frameGeomHook = nullptr;
        FrameTest::TearDown();
    }
    static FrameId MakeG(FrameId parent, int32_t code = 0, uint32_t style = 0,
                         const char16_t* name = nullptr) {
        return FrameCreate(parent, style, code, FrameTestProc<'G'>, nullptr, name);
    }
    // A child of the root at (x, y) with the size, anchored left and bottom.
    static FrameId MakeAt(FrameId parent, float x, float y, float w, float h, int32_t code = 0,
                          uint32_t style = 0) {
        FrameId id = MakeG(parent, code, style);
        FrameSetRect(id, {x, y}, {w, h});
        return id;
    }
    static Frame* F(FrameId id) { return FrameFromId(id); }
    static Rect2f FrameRectOf(FrameId id) { return F(id)->rect.m_frame; }
    static Rect2f ClientOf(FrameId id) { return F(id)->rect.m_client; }
    static Rect2f ClipOf(FrameId id) { return F(id)->rect.m_clip; }
};

inline bool operator==(const Rect2f& a, const Rect2f& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}
inline std::ostream& operator<<(std::ostream& os, const Rect2f& r) {
    return os << "{" << r.x0 << ", " << r.y0 << ", " << r.x1 << ", " << r.y1 << "}";
}
inline bool operator==(const Coord2f& a, const Coord2f& b) {
    return a.x == b.x && a.y == b.y;
}
inline std::ostream& operator<<(std::ostream& os, const Coord2f& c) {
    return os << "(" << c.x << ", " << c.y << ")";
}
